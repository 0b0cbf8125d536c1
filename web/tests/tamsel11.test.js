// TAMSEL11 in the browser, driven as a user drives it: sent, the sweep is heard before the
// titles change; posted, after them. Judged from the samples the page played.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const b = require('./browser.js');
const sound = require('./sound.js');

const kTitles = ['This', 'This is', 'This is a', 'This is a test'];
const kSweep = Array.from({ length: 99 }, (_, i) => 10 * (i + 1));
const suite = b.suite();

// The sweep: one sound of 990 ms without gaps, its 10 ms slots at 10, 20, ... 990 Hz.
function checkSweep(sweep, rate, label) {
  assert.deepEqual(sweep.gaps, [], `${label}: gaps in the sweep`);
  const length = (sweep.end - sweep.start) * 1000;
  assert.ok(Math.abs(length - 990) <= 1, `${label}: the sweep lasts ${length.toFixed(2)} ms, not 990 ± 1`);
  const fitted = sound.slots(sweep, rate, 10, kSweep, 10);
  assert.equal(fitted.length, 99, `${label}: ${fitted.length} tones`);
  fitted.forEach((slot, i) => {
    // Below 100 Hz a 10 ms slot holds less than a cycle: its neighbours fit nearly as well,
    // so only the fit itself is asked for there.
    if (kSweep[i] >= 100) assert.equal(slot.frequency, kSweep[i], `${label}: tone ${i + 1}`);
    assert.ok(slot.misfit < 0.05, `${label}: tone ${i + 1} (${kSweep[i]} Hz) is not a clean sine: ${slot.misfit}`);
  });
}

test('before the first click or key press the sweep keeps its time in silence, and the page says why', async () => {
  const page = await b.open(suite.browser, suite.url, 'tamsel11');
  assert.equal(await page.$eval('#notice', (n) => getComputedStyle(n).visibility === 'visible' && n.offsetHeight > 0), true);
  assert.match(await page.$eval('#sound-note', (n) => n.textContent), /sound needs a click or key/);
  // Keys made by a script are not a user's gesture: the browser allows no sound for them.
  await page.evaluate(() => {
    for (const key of ['F10', 'Enter', 'Enter']) {
      window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
      window.dispatchEvent(new KeyboardEvent('keyup', { key, bubbles: true }));
    }
  });
  await b.settle(page, 4);
  const r = await b.record(page);
  assert.deepEqual(b.titlesOf(r), kTitles);
  assert.equal(r.silentTones, 99);
  assert.equal(r.audioState, 'none');
  assert.equal(r.captured.length, 0);
  assert.match(await page.$eval('#sound-note', (n) => n.textContent), /sound needs a click or key/);
  assert.deepEqual(page.tamselErrors, []);
  await page.close();
});

test('with no sound device to open the program goes on, its tones in silence, and the page says why', {
  skip: b.name !== 'firefox' && 'chromium always has a sound device of its own',
}, async () => {
  const quiet = await b.launch({ sound: false });
  try {
    const page = await b.open(quiet, suite.url, 'tamsel11');
    const box = await b.topWindowBox(page);
    await page.mouse.click(box.x + box.width / 2, box.y + box.height - 20);
    await page.waitForFunction(() => window.tamselRecord.audioReady, { timeout: 10000 });
    await page.keyboard.down('Alt');
    await page.keyboard.press('m');
    await page.keyboard.up('Alt');
    await page.keyboard.press('s');
    await b.settle(page, 4);
    const r = await b.record(page);
    assert.deepEqual(b.titlesOf(r), kTitles);
    assert.equal(r.silentTones, 99);
    assert.equal(r.captured.length, 0);
    const note = await page.$eval('#sound-note', (n) => ({ shown: n.getClientRects().length > 0 && getComputedStyle(n).visibility === 'visible', text: n.textContent }));
    assert.ok(note.shown && /^No sound: the browser could not open a sound device/.test(note.text), JSON.stringify(note));
    assert.deepEqual(page.tamselErrors, []);
  } finally {
    await quiet.close();
  }
});

// A Post first, as a learner may start: the page's first run of tones is started as close as
// any other (it was once started half a second ahead, the audio clock's block not yet known).
test('Post: the titles, then the tones, also as the page\'s first sound; Send: the 99 tones without a gap, then the four titles', async () => {
  const page = await b.open(suite.browser, suite.url, 'tamsel11');
  await b.clickToStart(page);
  assert.equal(await page.$eval('#sound-note', (n) => n.textContent), 'Sound is on.');

  await page.keyboard.down('Alt');
  await page.keyboard.press('m');
  await page.keyboard.up('Alt');
  await page.keyboard.press('p');  // ~Post message
  await page.waitForFunction(() => window.tamselRecord.tones.length >= 99, { timeout: 20000 });
  await b.settle(page, 4);
  await b.sleep(300);  // the two sweeps heard as two sounds (sound.sounds joins closer ones)

  await page.keyboard.press('F10');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');  // ~Send message, the first item
  await b.settle(page, 8);
  const r = await b.record(page);
  assert.deepEqual(b.titlesOf(r), kTitles.concat(kTitles));
  assert.equal(r.silentTones, 0);

  const heard = sound.sounds(r);
  assert.equal(heard.length, 2, `expected two sweeps, heard ${heard.length} sounds`);
  const [posted, sent] = heard;
  checkSweep(posted, r.sampleRate, 'posted');
  checkSweep(sent, r.sampleRate, 'sent');

  // On the page's clock: when each title was shown, when the sound was heard. The order is
  // asserted here, with room for a busy machine; how close they come is measured by
  // figures.js (targets: at most 30 ms before a posted sweep, 0 to 10 ms after a sent one).
  const titleAt = (i) => r.titles[i].perf;
  // Posted: the four titles first, then the sweep.
  const postGap = posted.startPerf - titleAt(3);
  assert.ok(postGap >= -2 * b.clockStep && postGap <= 100, `posted: "This is a test" -> first tone ${postGap.toFixed(2)} ms`);
  // Sent: the sweep ends, then "This" comes at once; every title after the sweep.
  assert.ok(sent.startPerf > titleAt(3));
  const sendGap = titleAt(4) - sent.endPerf;
  assert.ok(sendGap >= -0.5 - 2 * b.clockStep && sendGap <= 100, `sent: last tone -> "This" ${sendGap.toFixed(2)} ms`);
  for (let i = 1; i < 4; ++i) {
    for (const base of [0, 4]) {
      const step = titleAt(base + i) - titleAt(base + i - 1);
      assert.ok(step >= 499, `title step ${base + i}: ${step.toFixed(1)} ms`);
    }
  }
  assert.deepEqual(page.tamselErrors, []);
  await page.close();
});

test('the trace beside the window shows the send nested and the post queued', async () => {
  const page = await b.open(suite.browser, suite.url, 'tamsel11');
  await b.clickToStart(page);
  await page.keyboard.down('Alt');
  await page.keyboard.press('m');
  await page.keyboard.up('Alt');
  await page.keyboard.press('s');
  await b.settle(page, 4);
  await b.sleep(100);
  const lines = await page.$$eval('#trace .line', (rows) => rows.map((row) => row.textContent));
  const at = (pattern) => lines.findIndex((line) => pattern.test(line));
  const command = at(/sent\s+WM_COMMAND to TamselClass: command 101/);
  const beep = at(/sent\s+WM_USER\+1 to TamselClass/);
  // One run of tones, 10 Hz to 990 Hz; a busy machine may hold the page's thread back long
  // enough between two tones that the trace tells the run in more than one line.
  const tones = at(/DosBeep x\d+: 10 Hz \.\. /);
  const lastTone = at(/DosBeep (x\d+: \d+ Hz \.\. )?990 Hz/);
  const title = at(/WM_SETWINDOWPARAMS .*new text "This"/);
  assert.ok(command >= 0 && beep > command && tones > beep && lastTone >= tones && title > lastTone, lines.slice(-30).join('\n'));
  await page.close();
});

test('with the trace off (?trace=0) the panel shows only the timeline', async () => {
  const page = await b.open(suite.browser, suite.url, 'tamsel11', 'capture=0&trace=0');
  await page.waitForFunction(() => !document.body.classList.contains('starting'));
  const shown = (selector) => page.$eval(selector, (element) => element.getClientRects().length > 0);
  assert.equal(await shown('#trace'), false);
  assert.equal(await shown('#timeline'), true);
  assert.equal(await page.$eval('#trace-setting', (select) => select.value), '0');
  assert.deepEqual(page.tamselErrors, []);
  await page.close();
});

test('an idle page does no work: no timer, animation frame or change to the page for 3 s, and the audio device rests', async () => {
  const page = await b.open(suite.browser, suite.url, 'tamsel11');
  await b.clickToStart(page);
  await page.keyboard.press('F10');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await b.settle(page, 4);
  await page.waitForFunction(() => window.Module.tamselHost.audio.state === 'suspended', { timeout: 10000 });
  // What the page's script asks of the browser meanwhile, counted in both browsers; chromium
  // also counts the layout and style work it did (firefox tells no such figures).
  await page.evaluate(() => {
    const work = window.tamselIdleWork = { timers: 0, frames: 0, changes: 0 };
    for (const [name, kind] of [['setTimeout', 'timers'], ['setInterval', 'timers'], ['requestAnimationFrame', 'frames']]) {
      const original = window[name].bind(window);
      window[name] = (...args) => { work[kind]++; return original(...args); };
    }
    new MutationObserver((changes) => { work.changes += changes.length; })
      .observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  const metrics = async () => (b.name === 'chromium' ? page.metrics() : {});
  const before = await metrics();
  await b.sleep(3000);
  const later = await metrics();
  assert.deepEqual(await page.evaluate(() => window.tamselIdleWork), { timers: 0, frames: 0, changes: 0 });
  if (b.name === 'chromium') {
    assert.equal(later.LayoutCount - before.LayoutCount, 0);
    assert.equal(later.RecalcStyleCount - before.RecalcStyleCount, 0);
  }
  await page.close();
});

test('the frame minimises into the task bar below the desktop and comes back from it; its title bar moves it', async () => {
  const page = await b.open(suite.browser, suite.url, 'tamsel11', 'capture=0');
  let box = await b.topWindowBox(page);
  // Dragged by its title bar, the window follows the pointer.
  await page.mouse.move(box.x + 150, box.y + 10);
  await page.mouse.down();
  await page.mouse.move(box.x + 180, box.y + 40, { steps: 4 });
  await page.mouse.up();
  const moved = await b.topWindowBox(page);
  assert.deepEqual([moved.x - box.x, moved.y - box.y], [30, 30]);
  box = moved;
  // The minimise button is the left one of the two at the title bar's right end.
  await page.mouse.click(box.x + box.width - 35, box.y + 12);
  await page.waitForFunction(() => !document.querySelector('canvas.tamsel-window:not(.popup)[style*="display: block"]'), { timeout: 5000 });
  assert.equal(await page.$eval('#taskbar button', (button) => button.classList.contains('minimized')), true);
  await page.click('#taskbar button');
  await page.waitForFunction(() => document.querySelector('canvas.tamsel-window:not(.popup)[style*="display: block"]'), { timeout: 5000 });
  // Restored, it takes keys again: Alt+M, S plays the sweep (silently here) and sets the titles.
  await page.keyboard.down('Alt');
  await page.keyboard.press('m');
  await page.keyboard.up('Alt');
  await page.keyboard.press('s');
  await b.settle(page, 4);
  assert.deepEqual(b.titlesOf(await b.record(page)), kTitles);
  assert.deepEqual(page.tamselErrors, []);
  await page.close();
});
