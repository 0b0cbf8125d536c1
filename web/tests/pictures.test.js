// The pages draw exactly what the desktop build draws: each window's canvas, pixel for
// pixel, against the native program's picture on the headless host in the same state (the
// same desktop size, the same font, the same keys).
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const b = require('./browser.js');
const { readPng } = require('./png.js');

const native = process.env.TAMSEL_NATIVE_BUILD || path.resolve(__dirname, '../../build-web-native');
const font = process.env.TAMSEL_WEB_FONT || '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
const suite = b.suite();

// The native program's top-level window after the script's keys, as the headless host has it.
function nativePicture(program, keys, scale = 1) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-web-picture-'));
  try {
    const script = path.join(dir, 'script.txt');
    fs.writeFileSync(script, keys.map((key) => `key ${key}\n`).join('') + 'wait 5000\nsnapshot picture window\n');
    execFileSync(path.join(native, program, program), [], {
      env: Object.assign({}, process.env, {
        TAMSEL_HOST: 'headless', TAMSEL_DESKTOP: `${760 * scale}x${480 * scale}`, TAMSEL_FONT: font, TAMSEL_SCALE: String(scale),
        TAMSEL_SCRIPT: script, TAMSEL_RECORD: dir, TAMSEL_TRACE: '',
      }),
      stdio: ['ignore', 'ignore', 'pipe'],
      timeout: 30000,
    });
    return readPng(path.join(dir, 'picture.png'));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The page's top-level window canvas, as RGBA bytes.
async function pagePicture(page) {
  const { width, height, bytes } = await page.evaluate(() => {
    const canvas = [...document.querySelectorAll('canvas.tamsel-window:not(.popup)')].find((c) => c.style.display !== 'none');
    const image = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    return { width: image.width, height: image.height, bytes: Array.from(image.data) };
  });
  return { width, height, pixels: Buffer.from(bytes) };
}

function assertSamePicture(actual, expected, label) {
  assert.deepEqual([actual.width, actual.height], [expected.width, expected.height], `${label}: size`);
  let differing = 0, first = null;
  for (let i = 0; i < expected.pixels.length; i += 4) {
    if (actual.pixels.readUInt32BE(i) >>> 8 !== expected.pixels.readUInt32BE(i) >>> 8) {
      if (!first) first = { x: (i / 4) % expected.width, y: Math.floor(i / 4 / expected.width) };
      ++differing;
    }
  }
  assert.equal(differing, 0, `${label}: ${differing} pixels differ, the first at ${JSON.stringify(first)}`);
}

const cases = [
  { name: 'TAMSEL11 as it starts', program: 'tamsel11', keys: [], titles: 0 },
  { name: 'TAMSEL11 after Send message', program: 'tamsel11', keys: ['F10', 'Enter', 'Enter'], titles: 4 },
  { name: 'TAMSEL12 as it starts', program: 'tamsel12', keys: [], titles: 0 },
  { name: 'TAMSEL12 at scale 2', program: 'tamsel12', keys: [], titles: 0, scale: 2 },
];

for (const c of cases) {
  test(`${c.name}: the page's canvas equals the native picture`, async () => {
    const expected = nativePicture(c.program, c.keys.map((k) => k.toLowerCase()), c.scale || 1);
    const page = await b.open(suite.browser, suite.url, c.program, `capture=0&trace=0${c.scale ? `&scale=${c.scale}` : ''}`);
    for (const key of c.keys) await page.keyboard.press(key);
    if (c.titles) await b.settle(page, c.titles);
    await b.sleep(300);
    assertSamePicture(await pagePicture(page), expected, c.name);
    await page.close();
  });
}

test('the page works opened from the disk (file://), as from a server', async () => {
  const page = await suite.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(`file://${b.site}/tamsel11.html?trace=1`);
  await page.waitForFunction(() => window.tamselRecord && window.tamselRecord.firstFrame > 0, { timeout: 20000 });
  assert.equal(await page.evaluate(() => document.title), 'Tamsel 11 for Quarlow!');
  assert.ok(await page.$eval('#trace', (t) => /WM_CREATE/.test(t.textContent)));
  assert.deepEqual(errors, []);
  await page.close();
});
