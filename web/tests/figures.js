// Measures the pages against the browser targets and prints one table:
//   node web/tests/figures.js      (scripts/web.sh figures builds first)
// Sound figures come from the samples each page played (its recorder, ?capture=1): ten
// fresh pages of TAMSEL11, each with Send then Post (so ten of the twenty sweeps are the first
// after a page load), and five beeps of TAMSEL12. First frames are timed from navigation to
// the first canvas drawn, 11 fresh pages each, interleaved with a near-empty page built with
// the same compiler; each page notes when its start-up steps ended, and the CPU time its
// renderer spent until then is noted too (steadier than the times on a busy machine). Idle
// cost is the CPU time of every chromium process over 3 s, five times, and of the web pages'
// renderers apart; a near-empty page and about:blank, measured the same way, show chromium's
// own share.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const b = require('./browser.js');
const sound = require('./sound.js');

const bench = path.resolve(b.site, '../bench');
const median = (values) => { const v = values.slice().sort((x, y) => x - y); return v[Math.floor(v.length / 2)]; };
const worst = (values, f) => values.reduce((w, x) => (f(x) > f(w) ? x : w), values[0]);
const rows = [];
const notes = [];
const row = (figure, target, med, bad, met) => rows.push({ figure, target, med, bad, met });
const ms = (x) => `${x.toFixed(2)} ms`;

async function sendAndPost(browser, url) {
  const page = await b.open(browser, url, 'tamsel11', 'capture=1&trace=1');
  await b.clickToStart(page);
  await page.keyboard.press('F10');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await b.settle(page, 4);
  await page.keyboard.down('Alt');
  await page.keyboard.press('m');
  await page.keyboard.up('Alt');
  await page.keyboard.press('p');
  await b.settle(page, 8);
  const r = await b.record(page);
  await page.close();
  const heard = sound.sounds(r);
  if (heard.length !== 2) throw new Error(`expected two sweeps, heard ${heard.length}`);
  return {
    lengths: heard.map((s) => (s.end - s.start) * 1000),
    gaps: heard.map((s) => s.gaps.length),
    gapNotes: heard.flatMap((s, k) => s.gaps.map((g) => `${k ? 'posted' : 'sent'} sweep: ${(g.length * 1000).toFixed(1)} ms of silence ${((g.at - s.start) * 1000).toFixed(1)} ms into it`)),
    send: r.titles[0].perf - heard[0].endPerf,
    post: heard[1].startPerf - r.titles[7].perf,
    steps: [1, 2, 3, 5, 6, 7].map((i) => r.titles[i].perf - r.titles[i - 1].perf),
  };
}

// CPU time (ms) of the browser and all its children so far, from every thread's scheduler
// statistics (nanoseconds, where /proc/PID/stat counts in 10 ms ticks), by process.
function cpuByProcess(rootPid) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const text = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(text.slice(text.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const inTree = (pid) => { for (let p = pid; p > 1; p = parents.get(p) || 0) if (p === rootPid) return true; return false; };
  const processes = new Map();
  for (const pid of parents.keys()) {
    if (!inTree(pid)) continue;
    try {
      let ns = 0;
      for (const task of fs.readdirSync(`/proc/${pid}/task`))
        ns += Number(fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
      processes.set(pid, ns / 1e6);
    } catch { /* gone */ }
  }
  return processes;
}
const sum = (processes, only = () => true) => [...processes].reduce((n, [pid, ms]) => n + (only(pid) ? ms : 0), 0);
// The renderers of web pages: not those of chromium's own user interface (--top-chrome-webui);
// in firefox its content processes of tabs.
const pageRenderers = (processes) => new Set([...processes.keys()].filter((pid) => {
  try {
    const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    if (b.name === 'firefox') return /(^|\0)-contentproc\0/.test(command) && /\0tab\0?$/.test(command);
    return /(^|[\0 ])--type=renderer([\0 ]|$)/.test(command) && !/--top-chrome-webui/.test(command);
  } catch { return false; }
}));
// The page's main thread's task time (s), where the browser tells it (chromium).
const taskTime = async (page) => (b.name === 'chromium' ? (await page.metrics()).TaskDuration : NaN);

// Sections to run: all by default, or those named on the command line.
const chosen = process.argv.slice(2);
const want = (section) => chosen.length === 0 || chosen.includes(section);

async function main() {
  const { server, url } = await b.serve();
  const empty = await b.serve(bench);
  const browser = await b.launch();
  try {
    if (want('sound')) await soundFigures(browser, url);
    if (want('idle')) await idleFigures(browser, url, empty.url);
    if (want('first-frame')) await firstFrameFigures(browser, url, empty.url);
    if (want('weight')) weightFigures();
    if (want('lesson')) await lessonFigures(browser, url);
  } finally {
    await browser.close();
    server.close();
    empty.server.close();
  }
  console.log('| Figure | Target | Median | Worst | Met |\n|---|---|---|---|---|');
  for (const r of rows) console.log(`| ${r.figure} | ${r.target} | ${r.med} | ${r.bad} | ${r.met === true ? 'yes' : r.met === false ? '**no**' : r.met} |`);
  for (const note of notes) console.log(`- ${note}`);
}

async function soundFigures(browser, url) {
    const runs = [];
    for (let i = 0; i < 10; ++i) runs.push(await sendAndPost(browser, url));
    const lengths = runs.flatMap((r) => r.lengths);
    for (const [i, r] of runs.entries()) for (const note of r.gapNotes) notes.push(`page ${i + 1}, ${note}`);
    const gapped = runs.reduce((n, r) => n + r.gaps.filter((g) => g > 0).length, 0);
    const firstGapped = runs.filter((r) => r.gaps[0] > 0).length;
    const steps = runs.flatMap((r) => r.steps);
    row('Send/Post: sweep length, ms of audio', '990 ± 1', lengths.length ? median(lengths).toFixed(2) : '-',
        worst(lengths, (x) => Math.abs(x - 990)).toFixed(2), lengths.every((x) => Math.abs(x - 990) <= 1));
    row('Sweeps with gaps (of them first after load)', '0 of 20', `${gapped} of ${lengths.length} (${firstGapped} of ${runs.length})`, '', gapped === 0);
    const sends = runs.map((r) => r.send), posts = runs.map((r) => r.post);
    row('Send: end of last tone -> "This"', '0-10 ms', ms(median(sends)), ms(worst(sends, (x) => Math.max(x - 10, -x))), sends.every((x) => x >= 0 && x <= 10));
    row('Post: "This is a test" -> first tone', '≤ 30 ms', ms(median(posts)), ms(Math.max(...posts)), posts.every((x) => x >= 0 && x <= 30));
    row('Title interval', 'reported', ms(median(steps)), ms(Math.max(...steps)), '—');

    // Beeps.
    const page = await b.open(browser, url, 'tamsel12', 'capture=1');
    await b.clickToStart(page);
    for (let i = 1; i <= 5; ++i) {
      await page.keyboard.down('Alt');
      await page.keyboard.press('s');
      await page.keyboard.up('Alt');
      await page.keyboard.press('1');
      await page.waitForFunction((n) => window.tamselRecord.tones.length >= n, {}, i);
      await page.waitForFunction(() => window.Module.tamselHost.soundEnd() < performance.now() - 200);
    }
    const beeps = sound.sounds(await b.record(page), 0.02).map((s) => (s.end - s.start) * 1000);
    await page.close();
    row('TAMSEL12: beep length, ms of audio', '100 ± 0.5', median(beeps).toFixed(2), worst(beeps, (x) => Math.abs(x - 100)).toFixed(2),
        beeps.length === 5 && beeps.every((x) => Math.abs(x - 100) <= 0.5));
}

async function idleFigures(browser, url, emptyUrl) {
    // Idle: after a sweep, once the audio device rests; a page that has not sounded; and, for
    // comparison, a near-empty page and no page at all (about:blank), measured the same way.
    // Every 3 s counts all of chromium (browser, GPU, network, its own user interface, every
    // renderer), and apart from that the renderers of web pages (the page's, and the spare one
    // chromium keeps), and the page's main thread.
    const pid = browser.process().pid;
    await b.sleep(5000);  // chromium's own start-up work (its user interface) ends first
    const cases = [['tamsel11 after a sweep', 'sweep'], ['tamsel11 before any sound', 'program'],
                   ['near-empty page (yardstick)', 'empty'], ['about:blank (yardstick)', 'blank']];
    for (const [label, kind] of cases) {
      let idle;
      if (kind === 'empty' || kind === 'blank') {
        idle = await browser.newPage();
        await idle.goto(kind === 'empty' ? emptyUrl + 'empty.html' : 'about:blank');
      } else {
        idle = await b.open(browser, url, 'tamsel11', 'capture=0&trace=1');
      }
      if (kind === 'sweep') {
        await b.clickToStart(idle);
        await idle.keyboard.press('F10');
        await idle.keyboard.press('Enter');
        await idle.keyboard.press('Enter');
        await b.settle(idle, 4);
        await idle.waitForFunction(() => window.Module.tamselHost.audio.state === 'suspended', { timeout: 15000 });
      }
      await b.sleep(1000);
      const samples = [];
      for (let i = 0; i < 5; ++i) {
        const start = cpuByProcess(pid), tasks = await taskTime(idle);
        await b.sleep(3000);
        const end = cpuByProcess(pid);
        const delta = new Map([...end].map(([p, ms]) => [p, ms - (start.get(p) || 0)]));
        const pages = pageRenderers(end);
        samples.push({ cpu: sum(delta), page: sum(delta, (p) => pages.has(p)), tasks: (await taskTime(idle) - tasks) * 1000 });
      }
      await idle.close();
      const cpu = samples.map((s) => s.cpu), page = samples.map((s) => s.page), tasks = samples.map((s) => s.tasks);
      const yardstick = kind === 'empty' || kind === 'blank';
      row(`Idle, ${label}: CPU of all ${b.name} per 3 s (pages' renderers; the page's main thread's tasks)`,
          yardstick ? '' : '< 20 ms',
          `${median(cpu).toFixed(1)} ms (${median(page).toFixed(1)} ms; ${median(tasks).toFixed(2)} ms)`,
          `${Math.max(...cpu).toFixed(1)} ms (${Math.max(...page).toFixed(1)} ms)`, yardstick ? '—' : Math.max(...cpu) < 20);
    }
}

async function firstFrameFigures(browser, url, emptyUrl) {
    const empty = { url: emptyUrl };
    const first = { tamsel11: [], tamsel12: [], empty: [] };
    const steps = { tamsel11: [], tamsel12: [] };
    // The CPU time the page's renderer spent until the first frame: on a busy machine the
    // first frames wander by a hundred ms, this much less, so it shows what a change saves.
    const work = { tamsel11: [], tamsel12: [], empty: [] };
    const pid = browser.process().pid;
    for (let i = 0; i < 11; ++i) {
      for (const [name, base, file] of [['empty', empty.url, 'empty.html'], ['tamsel11', url, 'tamsel11.html'], ['tamsel12', url, 'tamsel12.html']]) {
        const context = await browser.createBrowserContext();
        const p = await context.newPage();
        const before = cpuByProcess(pid);
        await p.goto(base + file);
        await p.waitForFunction(() => window.tamselRecord && window.tamselRecord.firstFrame > 0, { timeout: 20000 });
        const after = cpuByProcess(pid);
        const renderers = pageRenderers(after);
        // The page's renderer is the one that worked most meanwhile (a spare one may have
        // been started before the page).
        work[name].push(Math.max(0, ...[...after].filter(([p]) => renderers.has(p)).map(([p, ms]) => ms - (before.get(p) || 0))));
        const r = await p.evaluate(() => {
          const nav = performance.getEntriesByType('navigation')[0];
          const script = performance.getEntriesByType('resource').find((e) => /tamsel1\d\.js$/.test(e.name));
          return { firstFrame: window.tamselRecord.firstFrame, startup: window.tamselRecord.startup,
                   parsed: nav.domInteractive, loaded: script ? script.responseEnd : 0 };
        });
        first[name].push(r.firstFrame);
        if (r.startup) {
          const s = r.startup;
          steps[name].push({ 'page parsed': r.parsed, 'script loaded': r.loaded, 'script runs': s.script, 'code decoded': s.decoded,
                             'code compiled': s.compiled, 'program opens its desktop': s.opened, 'first frame': r.firstFrame });
        }
        await context.close();
      }
    }
    const emptyMedian = median(first.empty);
    row('First frame of a near-empty emscripten page (yardstick)', '', ms(emptyMedian), ms(Math.max(...first.empty)), '—');
    notes.push('CPU of the page\'s renderer until its first frame, median (worst): ' +
               Object.entries(work).map(([name, v]) => `${name} ${median(v).toFixed(0)} ms (${Math.max(...v).toFixed(0)} ms)`).join(', '));
    for (const name of ['tamsel11', 'tamsel12']) {
      const m = median(first[name]);
      row(`First frame of ${name}`, '≤ 1.5 × yardstick', `${ms(m)} (${(m / emptyMedian).toFixed(2)} ×)`, ms(Math.max(...first[name])), m <= 1.5 * emptyMedian);
      if (steps[name].length)
        notes.push(`${name}'s start-up, median ms from navigation: ` +
                   Object.keys(steps[name][0]).map((k) => `${k} ${median(steps[name].map((x) => x[k])).toFixed(0)}`).join(', '));
    }

}

function weightFigures() {
    for (const name of ['tamsel11', 'tamsel12']) {
      const files = [`${name}.html`, 'glyphs-12.js', `${name}.js`];
      const bytes = files.reduce((n, f) => n + zlib.gzipSync(fs.readFileSync(path.join(b.site, f)), { level: 9 }).length, 0);
      const raw = files.reduce((n, f) => n + fs.statSync(path.join(b.site, f)).size, 0);
      row(`Page weight of ${name}, gzipped (raw)`, '≤ 250 KB', `${(bytes / 1024).toFixed(0)} KB (${(raw / 1024).toFixed(0)} KB)`, '', bytes <= 250 * 1024);
    }
}

// What the page teaches: 20 demonstrations, Send and Post in turn, after rests of 0.3, 4 and
// 8 s and with the audio device suspended at once (a rest longer than its 5 s of silence takes
// that path; one real rest of a minute is among them when 'long' is asked for). For each: the
// timeline's order as drawn; during each Send's sweep the Calls show WM_USER+1 inside
// WM_COMMAND, during each Post's titles the Queue shows WM_USER+1. Then Step pressed 20 times,
// WM_USER+1 sent by hand, and the trace of a Send and a Post at 1280 px.
async function lessonFigures(browser, url) {
    const page = await b.open(browser, url, 'tamsel11', 'capture=0');
    await page.setViewport({ width: 1280, height: 800, deviceScaleFactor: 1 });
    await b.clickToStart(page);
    const keys = {
      send: async (p = page) => { await p.keyboard.press('F10'); await p.keyboard.press('Enter'); await p.keyboard.press('Enter'); },
      post: async (p = page) => { await p.keyboard.down('Alt'); await p.keyboard.press('m'); await p.keyboard.up('Alt'); await p.keyboard.press('p'); },
    };
    const rests = [300, 4000, 8000, 'suspended'];
    if (chosen.includes('long')) rests.push(60000);
    const results = [];
    let titles = 0, nested = 0, queued = 0, sends = 0, posts = 0;
    const count = rests.length > 4 ? 21 : 20;
    for (let i = 0; i < count; ++i) {
      // Each rest five times, among them Sends and Posts alike (the minute's once, last).
      const rest = i < 20 ? rests[i % 4] : rests[4];
      const kind = (i + Math.floor(i / 4)) % 2 ? 'post' : 'send';
      if (rest === 'suspended') {
        await page.evaluate(() => window.Module.tamselHost.audio.suspend());
        await page.waitForFunction(() => window.Module.tamselHost.audio.state === 'suspended');
        await b.sleep(300);
      } else {
        await b.sleep(rest);
      }
      const state = await page.evaluate(() => window.Module.tamselHost.audio.state);
      const tonesBefore = await page.evaluate(() => window.tamselRecord.tones.length);
      await keys[kind]();
      if (kind === 'send') {
        ++sends;
        await page.waitForFunction((n) => window.tamselRecord.tones.length >= n + 20, { timeout: 10000 }, tonesBefore);
        await b.sleep(50);  // a frame for the panels
        const calls = await page.$$eval('#calls li', (items) => items.map((item) => item.textContent));
        if (/^WM_USER\+1 to TamselClass \(sent/.test(calls[0] || '') && calls.slice(1).some((c) => /^WM_COMMAND /.test(c))) ++nested;
      } else {
        ++posts;
        await page.waitForFunction((n) => window.tamselRecord.titles.length >= n + 2, {}, titles);
        const queue = await page.$$eval('#queue li', (items) => items.map((item) => item.textContent));
        if (queue.length === 1 && /^WM_USER\+1 to TamselClass/.test(queue[0])) ++queued;
      }
      titles += 4;
      await b.settle(page, titles);
      await b.sleep(100);
      const drawn = await page.evaluate(() => {
        const rows = window.tamselTimeline;
        const index = rows.length - 1;
        const tones = [...document.querySelectorAll(`#timeline rect.tone[data-row="${index}"]`)].map((r) => [Number(r.getAttribute('x')), Number(r.getAttribute('x')) + Number(r.getAttribute('width'))]);
        const marks = [...document.querySelectorAll(`#timeline line.title[data-row="${index}"]`)].map((l) => Number(l.getAttribute('x1')));
        return { label: rows[index].label, tones, marks, width: document.getElementById('timeline').viewBox.baseVal.width };
      });
      const xs = drawn.tones.flat().concat(drawn.marks);
      const inside = xs.every((x) => x >= 0 && x <= drawn.width);
      const lastTone = Math.max(...drawn.tones.map((t) => t[1])), firstTone = Math.min(...drawn.tones.map((t) => t[0]));
      const ordered = kind === 'send' ? lastTone <= Math.min(...drawn.marks) + 0.5 : Math.max(...drawn.marks) <= firstTone + 0.5;
      const right = inside && ordered && drawn.tones.length === 99 && drawn.marks.length === 4 &&
                    drawn.label === (kind === 'send' ? 'Send message' : 'Post message');
      results.push({ right, rest, state });
      if (!right) notes.push(`timeline wrong: ${kind} after a rest of ${rest} (audio ${state}): ${JSON.stringify({ inside, ordered, tones: drawn.tones.length, marks: drawn.marks.length, label: drawn.label })}`);
    }
    for (const rest of rests) {
      const of = results.filter((r) => r.rest === rest);
      row(`Timeline in order after a rest of ${typeof rest === 'number' ? rest / 1000 + ' s' : 'any length, the device suspended at once'}` +
          ` (audio ${[...new Set(of.map((r) => r.state))].join(', ')})`, 'all', `${of.filter((r) => r.right).length} of ${of.length}`, '', of.every((r) => r.right));
    }
    row('Timeline in order, all demonstrations', `${count} of ${count}`, `${results.filter((r) => r.right).length} of ${results.length}`, '', results.every((r) => r.right));
    row('Calls: WM_USER+1 inside WM_COMMAND during a Send\'s sweep', '10 of 10', `${nested} of ${sends}`, '', nested === sends);
    row('Queue: WM_USER+1 waiting during a Post\'s titles', '10 of 10', `${queued} of ${posts}`, '', queued === posts);

    // Step: each press lets one message through (the trace, at "all", tells every one).
    const stepPage = await b.open(browser, url, 'tamsel11', 'capture=0&trace=all');
    await b.clickToStart(stepPage);
    await stepPage.keyboard.press('F8');
    await keys.send(stepPage);
    const received = () => stepPage.$$eval('#trace .line', (r) => r.filter((x) => /^\s*\S+ ms\s*(sent|posted|dispatched) /.test(x.textContent)).length);
    let single = 0;
    await stepPage.waitForFunction(() => window.tamselInspection && window.tamselInspection.held);
    for (let i = 0; i < 20; ++i) {
      const before = await received();
      await stepPage.keyboard.press('F9');
      await b.sleep(200);
      if (await received() - before === 1) ++single;
    }
    await stepPage.close();
    row('Step: one message through per press', '20 of 20', `${single} of 20`, '', single === 20);

    // WM_USER+1 by hand, to the client the form offers first.
    const before = await page.evaluate(() => window.tamselRecord.tones.length);
    await page.$eval('#send-message', (input) => { input.value = 'WM_USER+1'; });
    await page.click('#send-form button[value="send"]');
    await page.waitForFunction(() => /returned/.test(document.getElementById('send-result').textContent), { timeout: 10000 });
    const played = await page.evaluate(() => window.tamselRecord.tones.length) - before;
    row('WM_USER+1 sent by hand: tones played', '99', String(played), '', played === 99);

    // The trace of the last Send and Post, every line whole at 1280 px.
    const lines = await page.$$eval('#trace .line', (rows) => {
      const box = document.getElementById('trace').getBoundingClientRect();
      const start = rows.map((r) => r.textContent).lastIndexOf(rows.map((r) => r.textContent).filter((t) => /command 101 from the menu/.test(t)).pop());
      return rows.slice(Math.max(0, start - 1)).map((row) => Math.max(...[...row.querySelectorAll('span')].map((s) => s.getBoundingClientRect().right)) <= box.right + 0.5);
    });
    row('Trace lines of a Send and a Post whole at 1280 px', 'all', `${lines.filter(Boolean).length} of ${lines.length}`, '', lines.every(Boolean));
    await page.close();
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
