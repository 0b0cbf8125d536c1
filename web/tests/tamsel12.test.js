// TAMSEL12 in the browser: every command chosen sounds one beep of 3000 Hz for 100 ms.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const b = require('./browser.js');
const sound = require('./sound.js');

const suite = b.suite();

async function beeps(page, count) {
  await page.waitForFunction((n) => window.tamselRecord.tones.length >= n, { timeout: 10000 }, count);
  await page.waitForFunction(() => window.Module.tamselHost.soundEnd() < performance.now() - 200, { timeout: 10000 });
  return b.record(page);
}

function checkBeep(beep, rate, label) {
  assert.deepEqual(beep.gaps, [], `${label}: gaps`);
  const length = (beep.end - beep.start) * 1000;
  assert.ok(Math.abs(length - 100) <= 0.5, `${label}: the beep lasts ${length.toFixed(2)} ms, not 100 ± 0.5`);
  const fit = sound.bestFrequency(beep.samples, rate, Math.round(rate * 0.002), beep.samples.length - Math.round(rate * 0.002),
                                  [2900, 2990, 3000, 3010, 3100]);
  assert.equal(fit.frequency, 3000, `${label}: frequency`);
  assert.ok(fit.misfit < 0.01, `${label}: not a clean sine (${fit.misfit})`);
}

test('a command chosen with the keyboard, then one with the mouse, each sounds one beep of 3000 Hz for 100 ms', async () => {
  const page = await b.open(suite.browser, suite.url, 'tamsel12');
  await b.clickToStart(page);
  assert.equal(await page.evaluate(() => document.title), 'Tamsel 12 (Oct 97) For Quarlow!');

  await page.keyboard.down('Alt');
  await page.keyboard.press('s');  // ~Separators
  await page.keyboard.up('Alt');
  await page.keyboard.press('1');  // Item ~1
  let r = await beeps(page, 1);
  let heard = sound.sounds(r);
  assert.equal(heard.length, 1);
  checkBeep(heard[0], r.sampleRate, 'keyboard');

  // With the mouse: the menu bar's first item, then the first item of its pull-down.
  const box = await b.topWindowBox(page);
  await page.mouse.click(box.x + 30, box.y + 34);
  await page.waitForSelector('canvas.popup[style*="display: block"]', { timeout: 5000 });
  const popup = await page.$eval('canvas.popup[style*="display: block"]', (c) => {
    const r = c.getBoundingClientRect();
    return { x: r.left, y: r.top };
  });
  await page.mouse.click(popup.x + 25, popup.y + 10);
  r = await beeps(page, 2);
  heard = sound.sounds(r);
  assert.equal(heard.length, 2);
  checkBeep(heard[1], r.sampleRate, 'mouse');
  assert.deepEqual(page.tamselErrors, []);
  await page.close();
});

test('the page takes the program\'s icon once its first frame is shown', async () => {
  const page = await b.open(suite.browser, suite.url, 'tamsel12');
  await page.waitForFunction(() => /^data:image\/png;base64,/.test(document.querySelector('link[rel="icon"]').href), { timeout: 5000 });
  const icon = await page.evaluate(async () => {
    const image = new Image();
    image.src = document.querySelector('link[rel="icon"]').href;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width; canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const alpha = context.getImageData(0, 0, image.width, image.height).data.filter((_, i) => i % 4 === 3);
    return { width: image.width, height: image.height, opaque: alpha.filter((a) => a === 255).length, clear: alpha.filter((a) => a === 0).length };
  });
  assert.ok(icon.width >= 16 && icon.width === icon.height, `icon of ${icon.width} × ${icon.height}`);
  assert.ok(icon.opaque > 0 && icon.clear > 0, 'the icon has both drawn and transparent pixels');
  assert.deepEqual(page.tamselErrors, []);
  await page.close();
});
