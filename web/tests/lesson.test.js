// What the page teaches around TAMSEL11, tried as a learner would: the Queue and the Calls
// during a Send and a Post, Pause and Step, a message sent by hand, the timeline after rests of
// any length, the trace read whole, the layout at three sizes, double clicks and the keyboard.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const b = require('./browser.js');
const sound = require('./sound.js');

const suite = b.suite();

async function send(page) {
  await page.keyboard.press('F10');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');  // ~Send message, the first item
}
async function post(page) {
  await page.keyboard.down('Alt');
  await page.keyboard.press('m');
  await page.keyboard.up('Alt');
  await page.keyboard.press('p');  // ~Post message
}
const titleCount = (page) => page.evaluate(() => window.tamselRecord.titles.length);
const inspection = (page) => page.evaluate(() => window.tamselInspection);
const listed = (page, id) => page.$$eval(`#${id} li`, (items) => items.map((item) => item.textContent));

// The timeline's rows as drawn: each tone's and title's x in the picture, by row.
async function drawnRows(page) {
  return page.evaluate(() => {
    const rows = window.tamselTimeline.map((row) => ({ label: row.label, tones: [], titles: [] }));
    for (const rect of document.querySelectorAll('#timeline rect.tone')) {
      const x = Number(rect.getAttribute('x'));
      rows[Number(rect.dataset.row)].tones.push([x, x + Number(rect.getAttribute('width'))]);
    }
    for (const line of document.querySelectorAll('#timeline line.title')) rows[Number(line.dataset.row)].titles.push(Number(line.getAttribute('x1')));
    const box = document.getElementById('timeline').viewBox.baseVal;
    return { rows, width: box.width };
  });
}

// Sent: every tone before the first title; posted: every title before the first tone; all
// of it inside the picture.
function checkOrder(drawn, row, kind, label) {
  assert.equal(row.tones.length, 99, `${label}: ${row.tones.length} tones drawn`);
  assert.equal(row.titles.length, 4, `${label}: ${row.titles.length} titles drawn`);
  const xs = row.tones.flat().concat(row.titles);
  assert.ok(Math.min(...xs) >= 0 && Math.max(...xs) <= drawn.width, `${label}: drawn outside the picture: ${Math.min(...xs)} .. ${Math.max(...xs)}`);
  const lastTone = Math.max(...row.tones.map((t) => t[1])), firstTone = Math.min(...row.tones.map((t) => t[0]));
  if (kind === 'send') assert.ok(lastTone <= Math.min(...row.titles) + 0.5, `${label}: a tone after the first title`);
  else assert.ok(Math.max(...row.titles) <= firstTone + 0.5, `${label}: a title after the first tone`);
}

test('the queue holds the posted message during a Post\'s titles; the calls show a sent one inside WM_COMMAND', async () => {
  const page = await b.open(suite.browser, suite.url, 'tamsel11', 'capture=0');
  await b.clickToStart(page);
  for (let round = 0; round < 2; ++round) {
    const titles = await titleCount(page);
    await send(page);
    // During the sweep: WM_USER+1 sent, inside the client's WM_COMMAND, inside the frame's.
    await page.waitForFunction(() => (window.tamselInspection || { calls: [] }).calls.some((c) => c.msg === 'WM_USER+1'), { timeout: 5000 });
    const calls = await listed(page, 'calls');
    assert.match(calls[0], /^WM_USER\+1 to TamselClass \(sent/, calls.join('\n'));
    assert.ok(calls.slice(1).some((c) => /^WM_COMMAND to TamselClass: command 101 from the menu \(sent/.test(c)), calls.join('\n'));
    assert.deepEqual(await listed(page, 'queue'), ['empty: nothing waits']);
    await b.settle(page, titles + 4);

    await post(page);
    await page.waitForFunction((n) => window.tamselRecord.titles.length >= n + 1, {}, titles + 4);
    await b.sleep(100);
    // During the titles: WM_USER+1 waits in the queue; the calls know nothing of it.
    const queue = await listed(page, 'queue');
    assert.deepEqual(queue, ['WM_USER+1 to TamselClass (posted)']);
    assert.ok(!(await listed(page, 'calls')).some((c) => c.startsWith('WM_USER+1')));
    // Fetched by the loop, it leaves the queue and runs alone.
    await page.waitForFunction(() => window.tamselInspection.calls.length === 1 && window.tamselInspection.calls[0].msg === 'WM_USER+1', { timeout: 5000 });
    assert.deepEqual(await listed(page, 'queue'), ['empty: nothing waits']);
    await b.settle(page, titles + 8);
  }
  assert.deepEqual(page.tamselErrors, []);
  await page.close();
});

test('Pause holds the next message, each Step lets exactly one through, Resume lets the rest go', async () => {
  const page = await b.open(suite.browser, suite.url, 'tamsel11', 'capture=0&trace=all');
  await b.clickToStart(page);
  await b.sleep(300);
  await page.keyboard.press('F8');
  await page.waitForFunction(() => document.body.classList.contains('paused'));
  assert.equal(await page.$eval('#step', (button) => button.disabled), false);
  await send(page);  // the keys wait as input; the first message they make is held
  await page.waitForFunction(() => window.tamselInspection && window.tamselInspection.held);
  const received = () => page.$$eval('#trace .line', (rows) => rows.filter((row) => /^\s*\S+ ms\s*(sent|posted|dispatched) /.test(row.textContent)).length);
  for (let press = 0; press < 12; ++press) {
    const before = await received();
    const held = JSON.stringify((await inspection(page)).held);
    if (press % 2) await page.keyboard.press('F9');
    else await page.click('#step');
    // The next message is held again, and the trace has told one more received.
    await page.waitForFunction((h) => window.tamselInspection.held && JSON.stringify(window.tamselInspection.held) !== h ||
                               window.tamselInspection.held === null, { timeout: 5000 }, held);
    await b.sleep(150);
    assert.equal(await received() - before, 1, `press ${press + 1}: one message through`);
  }
  assert.match(await page.$eval('#run-state', (s) => s.textContent), /^Paused: /);
  await b.sleep(4000);  // a long pause: the demonstration's row runs long
  await page.click('#pause');  // Resume
  await b.settle(page, 4);
  await b.sleep(100);
  // However long the row, the timeline's texts do not pile up: no two overlap.
  const overlaps = await page.evaluate(() => {
    const boxes = [...document.querySelectorAll('#timeline text')].map((t) => t.getBBox());
    let count = 0;
    for (let i = 0; i < boxes.length; ++i) for (let j = i + 1; j < boxes.length; ++j) {
      const a = boxes[i], c = boxes[j];
      if (a.x < c.x + c.width - 0.5 && c.x < a.x + a.width - 0.5 && a.y < c.y + c.height - 0.5 && c.y < a.y + a.height - 0.5) ++count;
    }
    return count;
  });
  assert.equal(overlaps, 0, 'texts of the timeline overlap');
  assert.deepEqual((await b.record(page)).titles.map((t) => t.text), ['This', 'This is', 'This is a', 'This is a test']);
  assert.equal(await page.$eval('#run-state', (s) => s.textContent), 'Running');
  assert.deepEqual(page.tamselErrors, []);
  await page.close();
});

test('WM_USER+1 sent by hand to the client plays the whole sweep, and the page says what it returned', async () => {
  const page = await b.open(suite.browser, suite.url, 'tamsel11');
  await b.clickToStart(page);
  await page.waitForFunction(() => document.querySelectorAll('#send-window option').length > 3);
  assert.match(await page.$eval('#send-window', (s) => s.options[s.selectedIndex].textContent), /TamselClass/);
  await page.$eval('#send-message', (input) => { input.value = 'WM_USER+1'; });
  await page.click('#send-form button[value="send"]');
  await page.waitForFunction(() => /returned/.test(document.getElementById('send-result').textContent), { timeout: 10000 });
  assert.equal(await page.$eval('#send-result', (o) => o.textContent), 'Sent WM_USER+1 to TamselClass: its window procedure returned 0x0');
  await b.settle(page, 0);
  const r = await b.record(page);
  assert.equal(r.tones.length, 99);
  const [sweep] = sound.sounds(r);
  assert.deepEqual(sweep.gaps, []);
  assert.ok(Math.abs((sweep.end - sweep.start) * 1000 - 990) <= 1);
  const rows = await page.evaluate(() => window.tamselTimeline.map((row) => row.label));
  assert.equal(rows[rows.length - 1], 'WM_USER+1 sent by hand');
  // Posted by hand it waits its turn; a name that is no message's is refused with a reason.
  await page.click('#send-form button[value="post"]');
  await page.waitForFunction(() => /^Posted WM_USER\+1/.test(document.getElementById('send-result').textContent));
  await page.$eval('#send-message', (input) => { input.value = 'WM_NOTHING'; });
  await page.click('#send-form button[value="send"]');
  assert.match(await page.$eval('#send-result', (o) => o.textContent), /no message's name or number/);
  assert.deepEqual(page.tamselErrors, []);
  await page.close();
});

test('the timeline keeps Send above Post in order after rests of 0.3 s, 4 s, 8 s and with the audio device suspended', async () => {
  const page = await b.open(suite.browser, suite.url, 'tamsel11', 'capture=0');
  await b.clickToStart(page);
  const host = 'window.Module.tamselHost';
  // After 5 s of silence the device rests (suspended, its clock stands still); a rest of a
  // minute takes that same path, here started at once.
  // (Twenty demonstrations after each kind of rest are measured by figures.js.)
  const rests = [300, 4000, 8000, 'suspend'];
  let titles = 0;
  for (const [index, rest] of rests.entries()) {
    for (const kind of [index % 2 ? 'post' : 'send']) {
      if (rest === 'suspend') {
        await page.evaluate(`${host}.audio.suspend()`);
        await page.waitForFunction(`${host}.audio.state === 'suspended'`);
        await b.sleep(1500);
      } else {
        await b.sleep(rest);
      }
      if (rest === 8000) assert.equal(await page.evaluate(`${host}.audio.state`), 'suspended');
      await (kind === 'send' ? send(page) : post(page));
      titles += 4;
      await b.settle(page, titles);
      await b.sleep(100);
      const drawn = await drawnRows(page);
      const row = drawn.rows[drawn.rows.length - 1];
      assert.equal(row.label, kind === 'send' ? 'Send message' : 'Post message');
      checkOrder(drawn, row, kind, `${kind} after ${rest}`);
    }
  }
  // The last few demonstrations are kept, a row each, labelled.
  assert.deepEqual((await drawnRows(page)).rows.map((row) => row.label), ['Send message', 'Post message', 'Send message', 'Post message']);
  assert.deepEqual(page.tamselErrors, []);
  await page.close();
});

// Open in firefox (marked to do there): the trace's clock tells a sweep done a few ms, now and
// then some 30 ms, off the 990 ms heard (seen: 994, 959.7, 1020).
test('the trace reads whole at 1280 px: wrapped lines, done lines that name their window, a sweep done after 990 ms; filter and download', {
  todo: b.name === 'firefox' && 'firefox: a sweep told done a few ms, now and then some 30 ms, off 990 ms',
}, async () => {
  const page = await b.open(suite.browser, suite.url, 'tamsel11', 'capture=0');
  await page.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1 });
  await b.clickToStart(page);
  await send(page);
  await b.settle(page, 4);
  await post(page);
  await b.settle(page, 8);
  await b.sleep(200);
  const lines = await page.$$eval('#trace .line', (rows) => {
    const box = document.getElementById('trace').getBoundingClientRect();
    return rows.map((row) => ({ text: row.textContent, right: Math.max(...[...row.querySelectorAll('span')].map((s) => s.getBoundingClientRect().right)), box: box.right }));
  });
  assert.equal(await page.$eval('#trace', (t) => t.scrollWidth <= t.clientWidth), true, 'the trace scrolls sideways');
  for (const line of lines) assert.ok(line.right <= line.box + 0.5, `cut: ${line.text}`);
  const text = lines.map((l) => l.text);
  const done = text.filter((l) => / done after /.test(l));
  for (const line of done) assert.match(line, / to .+ done after /, line);
  const sweeps = done.filter((l) => /WM_USER\+1 to TamselClass done after/.test(l)).map((l) => Number(/after ([\d.]+) ms/.exec(l)[1]));
  assert.equal(sweeps.length, 2);
  for (const ms of sweeps) assert.ok(Math.abs(ms - 990) <= 3, `a sweep done after ${ms} ms`);
  assert.ok(text.some((l) => /key Alt pressed/.test(l)) && !text.some((l) => /Alt\+Alt/.test(l)));
  assert.ok(text.some((l) => /new text "This is a test"/.test(l)));

  await page.type('#trace-filter', 'WM_USER');
  const shown = await page.$$eval('#trace .line', (rows) => rows.filter((row) => row.getClientRects().length).map((row) => row.textContent));
  assert.ok(shown.length >= 4 && shown.every((l) => l.includes('WM_USER')), shown.join('\n'));
  const downloaded = await page.evaluate(() => new Promise((resolve) => {
    URL.createObjectURL = (blob) => { blob.text().then(resolve); return 'about:blank'; };
    HTMLAnchorElement.prototype.click = () => {};  // no file saved
    document.getElementById('trace-download').click();
  }));
  // The file has the lines as TAMSEL_TRACE writes them, those the filter shows.
  const words = (l) => l.replace(/\s+/g, ' ').trim();
  assert.deepEqual(downloaded.trim().split('\n').map(words), shown.map((l) => words(l.replace(/^([\d.]+ ms)/, '$1 '))));
  assert.deepEqual(page.tamselErrors, []);
  await page.close();
});

// Opens the page at a size, as a phone does when `touch`.
async function openAt(width, height, scale, touch, query = 'capture=0') {
  const page = await suite.browser.newPage();
  try {
    await page.setViewport({ width, height, deviceScaleFactor: scale, isMobile: touch, hasTouch: touch });
  } catch (error) {
    await page.setViewport({ width, height, deviceScaleFactor: scale });  // a browser without touch emulation
  }
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(`${suite.url}tamsel11.html?${query}`);
  await page.waitForFunction(() => window.tamselRecord && window.tamselRecord.firstFrame > 0 && !document.body.classList.contains('starting'), { timeout: 20000 });
  page.tamselErrors = errors;
  return page;
}
const inView = (page, selector) => page.$eval(selector, (element) => {
  const box = element.getBoundingClientRect();
  return box.width > 0 && box.height > 0 && box.left >= -0.5 && box.top >= -0.5 &&
         box.right <= innerWidth + 0.5 && box.bottom <= innerHeight + 0.5;
});

test('at 1280 x 800 the window, the panels and the timeline are all in view; smaller, the panels are one tap or key away', async () => {
  const wide = await openAt(1280, 800, 1, false);
  for (const part of ['#desktop', '#queue', '#calls', '#trace', '#timeline', '#pause', '#step', '#send-form', '#notice'])
    assert.equal(await inView(wide, part), true, `${part} at 1280 x 800`);
  assert.equal(await wide.evaluate(() => document.documentElement.scrollHeight <= innerHeight && document.documentElement.scrollWidth <= innerWidth), true);
  assert.equal(await wide.$eval('#notice', (n) => n.getClientRects().length), 1, 'the line of help is one line');
  await wide.close();

  for (const [width, height, scale, touch, query] of [[800, 600, 1, false], [390, 844, 3, true], [1280, 800, 1, false, 'capture=0&desktop=1024x768']]) {
    const page = await openAt(width, height, scale, touch, query);
    const label = `${width} x ${height}${query ? ' with ' + query : ''}`;
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true, `${label}: wider than the page`);
    assert.equal(await inView(page, '#panel-tabs'), true, `${label}: the panels' bar`);
    // The window's buttons are on the screen, its pixels the device's own.
    const canvas = await page.evaluate(() => {
      const c = document.querySelector('canvas.tamsel-window:not(.popup)');
      const box = c.getBoundingClientRect();
      return { right: box.right, width: c.width, css: box.width, dpr: devicePixelRatio };
    });
    assert.ok(canvas.right <= width, `${label}: the window ends at ${canvas.right}`);
    assert.equal(canvas.width, Math.round(canvas.css * canvas.dpr), `${label}: canvas ${canvas.width} for ${canvas.css} CSS px`);
    // A tap where the browser can make one, else a click.
    if (touch) await page.tap('#panel-tabs button[data-panel="lesson"]').catch(() => page.click('#panel-tabs button[data-panel="lesson"]'));
    else await page.click('#panel-tabs button[data-panel="lesson"]');
    for (const part of ['#queue', '#calls']) assert.equal(await inView(page, part), true, `${label}: ${part} after one tap`);
    await page.click('#panel-tabs button[data-panel="lesson"]');  // and away again
    await page.focus('#desktop');
    await page.keyboard.press('F7');  // the key does the same
    assert.equal(await inView(page, '#queue'), true, `${label}: the queue after F7`);
    await page.keyboard.press('F7');
    assert.equal(await inView(page, '#trace'), true, `${label}: the trace after F7 again`);
    assert.deepEqual(page.tamselErrors, []);
    await page.close();
  }
  // At a pixel ratio of 3 the text is drawn from the glyphs of its size, 36 pixels.
  const phone = await openAt(390, 844, 3, true);
  assert.equal(await phone.evaluate(() => [...document.scripts].some((s) => /glyphs-36\.js$/.test(s.src))), true);
  await phone.close();
});

test('a double click on the title bar maximises the window; F6 and Tab reach the page\'s controls, a click goes back', async () => {
  const page = await b.open(suite.browser, suite.url, 'tamsel11', 'capture=0');
  const box = await b.topWindowBox(page);
  const desktop = await page.$eval('#desktop', (d) => ({ width: d.clientWidth, height: d.clientHeight }));
  await page.mouse.click(box.x + box.width / 2, box.y + 10, { clickCount: 1 });
  await page.mouse.click(box.x + box.width / 2, box.y + 10, { clickCount: 2 });
  await page.waitForFunction((w) => document.querySelector('canvas.tamsel-window:not(.popup)').getBoundingClientRect().width >= w, { timeout: 5000 }, desktop.width);
  const big = await b.topWindowBox(page);
  assert.equal(Math.round(big.width), desktop.width);

  await page.keyboard.press('F6');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'pause');
  await page.keyboard.press('Tab');
  const next = await page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
  assert.notEqual(next, 'desktop');
  // A key on the page's control is not the program's: Enter on Pause pauses.
  await page.focus('#pause');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.body.classList.contains('paused'));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.body.classList.contains('paused'));
  // Back in the program, its keys work again.
  await page.mouse.click(big.x + big.width / 2, big.y + big.height / 2);
  await send(page);
  await b.settle(page, 4);
  assert.deepEqual(page.tamselErrors, []);
  await page.close();
});
