// The page's settings from its address, each within its bounds: one the page cannot honour is
// said on the page, in one line, with what it used instead, and the program still starts.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const b = require('./browser.js');

const suite = b.suite();

const cases = [
  { query: 'desktop=9999x9999&scale=3', desktop: [1920, 1920],
    notes: [/a desktop of 9999x9999 at scale 3 is more than the page draws \(8192 pixels a side, 7680 × 4320 in all\): the desktop is 1920x1920/] },
  { query: 'desktop=9999x9999&scale=8', desktop: [1920, 1920],
    notes: [/scale=8 is outside 0\.5 to 3: the scale is 3/, /a desktop of 9999x9999 at scale 3 .*the desktop is 1920x1920/] },
  { query: 'desktop=9000x300&scale=1', desktop: [8192, 273], notes: [/the desktop is 8192x273/] },
  { query: 'scale=20&desktop=100x50&trace=loud&capture=yes', desktop: [320, 240],
    notes: [/trace=loud is not 1, all or 0: the trace shows the program's messages \(1\)/, /scale=20 is outside 0\.5 to 3: the scale is 3/,
            /desktop=100x50 is smaller than 320x240: the desktop is 320x240/, /capture=yes is not 1 or 0/] },
  { query: 'scale=big&desktop=wide', desktop: null, notes: [/scale=big is not a number/, /desktop=wide is not WIDTHxHEIGHT/] },
  { query: 'desktop=800x600&scale=1&trace=all', desktop: [800, 600], notes: [] },
];

test('each setting within its bounds; what the page cannot honour it says in one line, and the program starts', async () => {
  for (const c of cases) {
    const page = await b.open(suite.browser, suite.url, 'tamsel11', c.query);
    await page.waitForFunction(() => !document.body.classList.contains('starting'));
    const seen = await page.evaluate(() => {
      const note = document.getElementById('settings-note');
      const desktop = document.getElementById('desktop').getBoundingClientRect();
      const lineHeight = parseFloat(getComputedStyle(note).lineHeight) || 20;
      return { shown: note.getClientRects().length > 0, text: note.textContent,
               lines: Math.round(note.clientHeight / lineHeight - 0.4), desktop: [desktop.width, desktop.height] };
    });
    assert.equal(seen.shown, c.notes.length > 0, `${c.query}: the line ${seen.shown ? 'shown' : 'hidden'}: ${seen.text}`);
    for (const note of c.notes) assert.match(seen.text, note, c.query);
    if (c.notes.length === 1) assert.equal(seen.lines, 1, `${c.query}: one line`);
    if (c.desktop) assert.deepEqual(seen.desktop, c.desktop, c.query);
    assert.deepEqual(page.tamselErrors, [], c.query);
    await page.close();
  }
});
