// Helpers of the browser tests: the site served on a local port, Debian's chromium or
// firefox-esr through puppeteer-core (never a downloaded browser), and what the page recorded.
//
// TAMSEL_BROWSER names the browser a run of the tests drives: chromium (the default) or
// firefox; scripts/web.sh runs them once in each. Chromium is driven through its DevTools
// protocol, firefox through WebDriver BiDi, which lacks some of puppeteer's calls (page.metrics
// among them, and touches): a test that needs one asks `b.name` which browser it has.
// TAMSEL_FIREFOX_PREFS (JSON) adds preferences to firefox's, for trying one out.
'use strict';
const fs = require('node:fs');
const { spawn } = require('node:child_process');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const site = process.env.TAMSEL_SITE || path.resolve(__dirname, '../../build-web/site');
const name = process.env.TAMSEL_BROWSER || 'chromium';
if (name !== 'chromium' && name !== 'firefox') throw new Error(`TAMSEL_BROWSER is chromium or firefox, not ${name}`);
const executables = { chromium: process.env.CHROMIUM || '/usr/bin/chromium', firefox: process.env.FIREFOX || '/usr/bin/firefox-esr' };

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

// A sound server of the run's own (PulseAudio, a sink that plays nowhere): firefox starts no
// audio without a sound server (its AudioContext stays suspended), where chromium falls back to
// a device of its own. Resolves with the server's address and a function that ends it.
async function soundServer() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-sound-'));
  const socket = path.join(dir, 'native');
  const server = spawn('pulseaudio', [
    '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--disallow-exit', '--log-target=stderr',
    '-L', 'module-null-sink sink_name=tamsel rate=48000 channels=1 norewinds=1',
    '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
  ], { stdio: ['ignore', 'ignore', 'pipe'], env: Object.assign({}, process.env, { HOME: dir, XDG_RUNTIME_DIR: dir }) });
  let log = '';
  server.stderr.on('data', (data) => { log += data; });
  const failed = new Promise((resolve) => { server.on('error', resolve); server.on('exit', resolve); });
  for (let waited = 0; !fs.existsSync(socket); waited += 50) {
    const why = await Promise.race([failed, sleep(50).then(() => null)]);
    if (why || waited > 10000) {
      server.kill();
      fs.rmSync(dir, { recursive: true, force: true });
      throw new Error(`the tests' sound server (pulseaudio) did not start: ${why || 'no socket after 10 s'}\n${log}`);
    }
  }
  const end = () => {
    server.kill();
    fs.rmSync(dir, { recursive: true, force: true });
  };
  return { address: `unix:${socket}`, end };
}

// The browser, with a sound server of its own (firefox) unless `sound` is false: firefox has then
// none it can open (chromium always has its own).
async function launch({ sound: withSound = true } = {}) {
  if (name === 'firefox') {
    const sound = withSound ? await soundServer() : { address: 'unix:/nonexistent/tamsel-no-sound', end: () => {} };
    let browser;
    try {
      // puppeteer makes the profile (and removes it) itself; these preferences keep firefox
      // from calling home or updating while it is tested.
      browser = await puppeteer.launch({
        browser: 'firefox', executablePath: executables.firefox, headless: true,
        // Seen now and then: firefox's sound (the page's thread and the sound server's client)
        // locks up, and with it the page. A call then fails in 30 s, not in three minutes (the
        // longest wait of a test is 20 s).
        protocolTimeout: 30000,
        env: Object.assign({}, process.env, { PULSE_SERVER: sound.address }),
        extraPrefsFirefox: {
          'app.update.enabled': false, 'browser.shell.checkDefaultBrowser': false,
          'datareporting.policy.dataSubmissionEnabled': false, 'toolkit.telemetry.enabled': false,
          'browser.safebrowsing.malware.enabled': false, 'browser.safebrowsing.phishing.enabled': false,
          'network.captive-portal-service.enabled': false, 'network.connectivity-service.enabled': false,
          'media.cubeb.backend': 'pulse',  // the sound server above, never the machine's own device
          ...(process.env.TAMSEL_FIREFOX_PREFS ? JSON.parse(process.env.TAMSEL_FIREFOX_PREFS) : {}),
        },
      });
    } catch (error) {
      sound.end();
      throw error;
    }
    const close = browser.close.bind(browser);
    browser.close = async () => {
      try {
        await close();
      } finally {
        sound.end();
      }
    };
    return browser;
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tamsel-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: executables.chromium,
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
  // Firefox starts its audio device some 20 to 60 ms after the click (chromium at once): a test
  // that times the first sound waits for it, or the first tone waits for the device.
  await page.waitForFunction(() => window.Module.tamselHost.audio.state === 'running', { timeout: 10000 });
}

// The before and after of a file of browser tests: the site served and the browser launched
// once for all its tests, both ended after them. The object returned has the site's `url` and
// the `browser` from the first test on.
function suite() {
  const { before, after } = require('node:test');
  const shared = { url: null, browser: null };
  let server = null;
  before(async () => {
    ({ server, url: shared.url } = await serve());
    shared.browser = await launch();
  });
  after(async () => {
    if (shared.browser) await shared.browser.close();
    if (server) server.close();
  });
  return shared;
}

// The page's clock (performance.now()) counts in steps of this many ms: whole milliseconds in
// firefox, a tenth of one in chromium (for a page that is not cross-origin isolated). Times taken
// on it are that much uncertain.
const clockStep = name === 'firefox' ? 1 : 0.1;

module.exports = { name, clockStep, site, serve, launch, suite, open, topWindowBox, clickToStart };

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
