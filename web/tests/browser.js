// Helpers of the browser tests: the site served on a local port, Debian's chromium through
// puppeteer-core (never a downloaded browser), and what the page recorded.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const site = process.env.TAMSEL_SITE || path.resolve(__dirname, '../../build-web/site');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };

// Serves the site folder, as any static server would (no special headers).
function serve(root = site) {
  return new Promise((resolve) => {
    const server = http.createServer((request, response) => {
      const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
      const file = path.join(root, path.normalize(name === '/' ? '/index.html' : name));
      if (!file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
        response.writeHead(404);
        return response.end();
      }
      response.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
      response.end(fs.readFileSync(file));
    });
    server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           `--user-data-dir=${profile}`],
    userDataDir: profile,
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Opens a program's page and waits for its first frame.
async function open(browser, base, program, query = 'capture=1') {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 900, deviceScaleFactor: 1 });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('response', (response) => { if (response.status() >= 400) errors.push(`${response.status()} ${response.url()}`); });
  await page.goto(`${base}${program}.html?${query}`);
  await page.waitForFunction(() => window.tamselRecord && window.tamselRecord.firstFrame > 0, { timeout: 20000 });
  page.tamselErrors = errors;
  return page;
}

// The top-level window's canvas (the frame or dialog), in page coordinates.
async function topWindowBox(page) {
  return page.evaluate(() => {
    const canvases = [...document.querySelectorAll('canvas.tamsel-window:not(.popup)')].filter((c) => c.style.display !== 'none');
    const box = canvases[0].getBoundingClientRect();
    return { x: box.left, y: box.top, width: box.width, height: box.height };
  });
}

// A click on the window's client area: the user's first gesture, which lets the page sound.
async function clickToStart(page) {
  const box = await topWindowBox(page);
  await page.mouse.click(box.x + box.width / 2, box.y + box.height - 20);
  await page.waitForFunction(() => window.tamselRecord.audioReady, { timeout: 10000 });
}

module.exports = { site, serve, launch, open, topWindowBox, clickToStart };

// What the page recorded so far, in plain data (typed arrays as arrays).
async function record(page) {
  return page.evaluate(() => {
    const r = window.tamselRecord;
    return {
      sampleRate: r.sampleRate, audioReady: r.audioReady, silentTones: r.silentTones, firstFrame: r.firstFrame,
      tones: r.tones.slice(), titles: r.titles.slice(),
      captured: r.captured.map((c) => ({ frame: c.frame, perf: c.perf, samples: Array.from(c.samples) })),
      audioState: window.Module.tamselHost.audio ? window.Module.tamselHost.audio.state : 'none',
    };
  });
}

const titlesOf = (r) => r.titles.map((t) => t.text);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until the page has shown `count` titles and every tone scheduled has been heard.
async function settle(page, count) {
  await page.waitForFunction((n) => window.tamselRecord.titles.length >= n, { timeout: 20000 }, count);
  await page.waitForFunction(() => window.Module.tamselHost.soundEnd() < performance.now() - 200, { timeout: 20000 });
}

module.exports.record = record;
module.exports.titlesOf = titlesOf;
module.exports.sleep = sleep;
module.exports.settle = settle;
