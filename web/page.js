// The page around a program: its settings from the address, the message trace as it
// happens, a timeline of the tones and title changes (a row per demonstration), the thread's
// queue and the window procedures running (read from the window services), Pause and Step,
// and a form that sends or posts a message by hand.
//
// Settings (in the address, e.g. tamsel11.html?trace=all):
//   trace=1 (the default) | all | 0     what the trace beside the window shows
//   scale=N                             the display scale, 0.5 to 3 (else the screen's pixel ratio)
//   desktop=WxH                         the desktop's size in CSS pixels (760x480), at least 320x240,
//                                       and at most 7680 x 4320 pixels times the scale
//   capture=1                           keep the samples played, for tests (window.tamselRecord)
/* exported Module */
'use strict';

var Module = (function () {
  const query = new URLSearchParams(location.search);
  // Each setting is taken within its bounds; one the page cannot honour is said on the page
  // (#settings-note), with what it used instead. The desktop's size times the scale is bounded
  // by host.js, which knows the scale the screen gives.
  const settings = { environment: {}, notes: [] };
  const asked = (name) => query.get(name);
  const told = (name) => { const v = asked(name); return v.length > 24 ? v.slice(0, 24) + '…' : v; };
  let trace = asked('trace') || '1';
  if (!['1', 'all', '0'].includes(trace)) {
    settings.notes.push(`trace=${told('trace')} is not 1, all or 0: the trace shows the program's messages (1)`);
    trace = '1';
  }
  if (trace !== '0') settings.environment.TAMSEL_TRACE = trace;
  if (asked('scale') !== null) {
    const wanted = Number(asked('scale'));
    if (!Number.isFinite(wanted) || asked('scale').trim() === '') {
      settings.notes.push(`scale=${told('scale')} is not a number: the scale is the screen's`);
    } else {
      // Above the scale of the largest glyphs the site has (36 pixels: 3) the window system's text
      // would be drawn smaller than its windows.
      const largest = Math.max(...document.currentScript.dataset.glyphSizes.split(' ').map(Number)) / 12;
      const scale = Math.min(largest, Math.max(0.5, wanted));
      if (scale !== wanted) settings.notes.push(`scale=${told('scale')} is outside 0.5 to ${largest}: the scale is ${scale}`);
      settings.scale = scale;
      settings.environment.TAMSEL_SCALE = String(scale);
    }
  }
  if (asked('desktop') !== null) {
    const desktop = /^(\d{1,6})x(\d{1,6})$/.exec(asked('desktop'));
    if (!desktop) {
      settings.notes.push(`desktop=${told('desktop')} is not WIDTHxHEIGHT (for instance 1024x768): the desktop has its usual size`);
    } else {
      const [w, h] = [Math.max(320, Number(desktop[1])), Math.max(240, Number(desktop[2]))];
      if (w !== Number(desktop[1]) || h !== Number(desktop[2]))
        settings.notes.push(`desktop=${told('desktop')} is smaller than 320x240: the desktop is ${w}x${h}`);
      settings.desktop = [w, h];
    }
  }
  if (asked('capture') === '1') settings.capture = true;
  else if (asked('capture') !== null && asked('capture') !== '0') settings.notes.push(`capture=${told('capture')} is not 1 or 0: no samples are kept`);
  // The notes, in one line; host.js adds its own as the program opens its desktop.
  settings.showNotes = () => {
    const line = document.getElementById('settings-note');
    if (!line || !settings.notes.length) return;
    line.textContent = 'Not as asked: ' + settings.notes.join('; ') + '.';
    line.hidden = false;
  };
  document.addEventListener('DOMContentLoaded', settings.showNotes);

  // The program's script, after the glyphs of the size its text will be drawn at (12 pixels
  // at scale 1; the nearest smaller size the site has). Both load at once and run in order.
  const script = document.currentScript;
  const program = script.dataset.program;
  const sizes = script.dataset.glyphSizes.split(' ').map(Number).sort((a, b) => a - b);
  const wanted = Math.max(6, Math.round(12 * (settings.scale || window.devicePixelRatio || 1)));
  const size = sizes.filter((s) => s <= wanted).pop() || sizes[0];
  for (const src of [`glyphs-${size}.js`, `${program}.js`]) {
    const element = document.createElement('script');
    element.src = src;
    element.async = false;
    document.body.appendChild(element);
  }

  const $ = (id) => document.getElementById(id);
  const traceBox = $('trace');
  const kMaxLines = 3000;
  let pending = [];
  let flushQueued = false;
  const lines = [];  // the trace's text, for Copy and Download
  let filter = '';
  // The trace follows the latest line unless the learner has scrolled back to read.
  let following = true;
  if (traceBox) {
    traceBox.addEventListener('scroll', () => {
      following = traceBox.scrollTop + traceBox.clientHeight >= traceBox.scrollHeight - 4;
    }, { passive: true });
  }

  // Trace lines: "   200.0 ms    sent       WM_COMMAND to ...", indented by nesting. They are
  // kept as text and laid out once a frame, so that a program that prints many lines between two
  // frames (its start-up) does not wait on the page. Each is whole: a long one wraps under its
  // text, never hidden past the panel's edge.
  const linePattern = /^\s*(\d+\.\d) ms  ( *)(\S+)(.*)$/;
  function traceRow(text) {
    const match = linePattern.exec(text);
    const row = document.createElement('div');
    row.className = 'line';
    if (match) {
      const [, ms, indent, word, rest] = match;
      row.classList.add('kind-' + word.replace(/[^a-zA-Z]/g, '').toLowerCase());
      const time = document.createElement('span');
      time.className = 'time';
      time.textContent = ms + ' ms';
      const body = document.createElement('span');
      body.className = 'body';
      body.style.paddingLeft = (indent.length / 2) + 'em';
      const kind = document.createElement('b');
      kind.textContent = word;
      body.append(kind, rest.replace(/^ +/, ' '));
      row.append(time, body);
    } else {
      row.textContent = text;
      row.classList.add('note');
    }
    if (filter && !text.toLowerCase().includes(filter)) row.classList.add('hidden');
    return row;
  }
  function flushTrace() {
    flushQueued = false;
    // Until the page shows its panel, nothing is scrolled, and asking would lay the page out.
    const shown = !document.body.classList.contains('starting');
    traceBox.append(...pending.slice(-kMaxLines).map(traceRow));
    pending = [];
    while (traceBox.childElementCount > kMaxLines) traceBox.firstElementChild.remove();
    if (shown && following) traceBox.scrollTop = traceBox.scrollHeight;
  }
  function addTraceLine(text) {
    if (!traceBox) return;
    lines.push(text);
    if (lines.length > kMaxLines) lines.splice(0, lines.length - kMaxLines);
    pending.push(text);
    if (!flushQueued) {
      flushQueued = true;
      requestAnimationFrame(flushTrace);
    }
  }
  function applyFilter() {
    filter = $('trace-filter').value.trim().toLowerCase();
    for (const row of traceBox.children) row.classList.toggle('hidden', !!filter && !row.textContent.toLowerCase().includes(filter));
  }
  function traceText() {
    const shown = filter ? lines.filter((line) => line.toLowerCase().includes(filter)) : lines;
    return shown.join('\n') + '\n';
  }
  async function copyTrace() {
    const text = traceText();
    const button = $('trace-copy');
    try {
      await navigator.clipboard.writeText(text);
    } catch (error) {
      // Without the clipboard's interface (a page from the disk, an older browser): a selection.
      const area = document.createElement('textarea');
      area.value = text;
      document.body.appendChild(area);
      area.select();
      document.execCommand('copy');
      area.remove();
    }
    button.textContent = 'Copied';
    setTimeout(() => { button.textContent = 'Copy'; }, 1500);
  }
  function downloadTrace() {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([traceText()], { type: 'text/plain' }));
    link.download = `${program}-trace.txt`;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  }

  // ---- Timeline: one row per demonstration, on the page's clock -------------------------
  // Tones (the page's clock at which each is heard), titles (when shown) and the command that
  // began each demonstration share one clock, whatever the audio device did meanwhile (it
  // rests after a quiet while, and its own clock stands still then). A row begins with a menu
  // choice or a message by hand (the window system names it), or after two quiet seconds.
  const kRows = 4;
  const kQuietMs = 2000;
  const rows = [];
  window.tamselTimeline = rows;
  const svg = $('timeline');
  let drawQueued = false;
  function newRow(label, time) {
    const row = { label, origin: time, last: time, tones: [], titles: [] };
    rows.push(row);
    if (rows.length > kRows) rows.shift();
    return row;
  }
  function rowAt(time) {
    const row = rows[rows.length - 1];
    if (row && time - row.last <= kQuietMs) return row;
    return newRow('', time);
  }
  function noteTone(start, end, frequency, silent) {
    const row = rowAt(start);
    row.tones.push({ start, end, frequency, silent });
    row.last = Math.max(row.last, end);
    queueDraw();
  }
  function noteTitle(time, text) {
    const row = rowAt(time);
    row.titles.push({ time, text });
    row.last = Math.max(row.last, time);
    queueDraw();
  }
  function noteCommand(label, time) {
    const row = rows[rows.length - 1];
    // A second command before anything was heard or shown names the same row anew.
    if (row && !row.tones.length && !row.titles.length && time - row.origin < kQuietMs) {
      row.label = label;
      row.origin = row.last = time;
    } else {
      newRow(label, time);
    }
    queueDraw();
  }
  function queueDraw() {
    if (!drawQueued && svg) {
      drawQueued = true;
      requestAnimationFrame(drawTimeline);
    }
  }
  function drawTimeline() {
    drawQueued = false;
    // Drawn at the size it is shown, so that its text keeps its size on a narrow page.
    const width = Math.max(320, Math.round(svg.clientWidth) || 760), left = 104, right = 8, top = 16, rowHeight = 30, axis = 16;
    const height = top + kRows * rowHeight + axis;
    const span = Math.max(2600, ...rows.map((row) => row.last - row.origin + 100));
    const x = (row, t) => left + (t - row.origin) / span * (width - left - right);
    const parts = [];
    parts.push(`<text class="legend" x="4" y="11"><tspan fill="#c36">&#9646;</tspan> a tone (taller: higher)` +
               `   <tspan fill="#246">|</tspan> the title changes` +
               `   time from the choice &#8594;</text>`);
    if (!rows.length) {
      parts.push(`<text class="legend" x="${left}" y="${top + 18}">No demonstration yet: make one in the program (see the line above).</text>`);
    }
    rows.forEach((row, index) => {
      const y0 = top + index * rowHeight;
      parts.push(`<line class="axis" x1="${left}" x2="${width - right}" y1="${y0 + rowHeight - 2}" y2="${y0 + rowHeight - 2}"/>`);
      parts.push(`<text class="label" x="4" y="${y0 + 18}">${escape(clip(row.label || 'other', 17))}</text>`);
      for (const tone of row.tones) {
        const h = Math.max(1.5, Math.min(1, Math.log10(tone.frequency) / Math.log10(4000)) * 12);
        const x1 = x(row, tone.start);
        parts.push(`<rect class="tone${tone.silent ? ' silent' : ''}" data-row="${index}" x="${x1.toFixed(2)}" y="${(y0 + 14 - h).toFixed(1)}" ` +
                   `width="${Math.max(0.5, x(row, tone.end) - x1).toFixed(2)}" height="${h.toFixed(1)}"><title>${tone.frequency} Hz</title></rect>`);
      }
      // Each title's line; its text only where the one before leaves room (else in its tooltip).
      let free = -Infinity;
      for (const title of row.titles) {
        const at = x(row, title.time);
        parts.push(`<line class="title" data-row="${index}" x1="${at.toFixed(2)}" x2="${at.toFixed(2)}" y1="${y0 + 2}" y2="${y0 + rowHeight - 4}"><title>${escape(title.text)}</title></line>`);
        const text = clip(title.text, 18);
        if (at + 2 >= free) {
          parts.push(`<text class="title" x="${(at + 2).toFixed(2)}" y="${y0 + 24}">${escape(text)}</text>`);
          free = at + 8 + text.length * 5.2;
        }
      }
    });
    // Ticks at least 60 pixels apart, however long a row (a paused demonstration) runs.
    const perPixel = span / (width - left - right);
    const step = [250, 500, 1000, 2000, 5000, 10000, 20000, 30000, 60000, 120000].find((t) => t / perPixel >= 60) || 300000;
    for (let ms = 0; ms <= span; ms += step) {
      const at = left + ms / span * (width - left - right);
      const anchor = ms === 0 ? 'start' : at > width - right - 20 ? 'end' : 'middle';
      parts.push(`<text class="tick" text-anchor="${anchor}" x="${at.toFixed(1)}" y="${height - 3}">${ms} ms</text>`);
    }
    svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
    svg.innerHTML = parts.join('');
  }
  function clip(text, length) { return text.length > length ? text.slice(0, length - 1) + '\u2026' : text; }
  function escape(text) {
    return text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));
  }

  // ---- Queue and Calls, Pause and Step, messages by hand ---------------------------------
  // The window services' own state (web_inspector.cpp), read once a frame after it changed.
  let inspectQueued = false;
  let windowsSeen = '';
  function queueInspect() {
    if (!inspectQueued && revealed) {
      inspectQueued = true;
      requestAnimationFrame(showInspection);
    }
  }
  function messageItem(m, extra) {
    const item = document.createElement('li');
    item.className = extra || m.how;
    const name = document.createElement('span');
    name.className = 'msg';
    name.textContent = m.msg;
    const how = document.createElement('span');
    how.className = 'how';
    how.textContent = extra === 'held' ? ` (${m.how}): held at the gate` : ` (${m.how})`;
    item.append(name, ' to ' + m.window + (m.what ? ': ' + m.what : ''), how);
    item.dataset.msg = m.msg;
    return item;
  }
  function fill(list, items, empty) {
    list.replaceChildren(...(items.length ? items : [Object.assign(document.createElement('li'), { className: 'empty', textContent: empty })]));
  }
  function showInspection() {
    inspectQueued = false;
    const host = Module.tamselHost;
    const state = host.inspect();
    if (!state) return;
    window.tamselInspection = state;
    fill($('queue'), state.queue.map((m) => messageItem(m)), 'empty: nothing waits');
    const calls = state.calls.slice().reverse().map((m, i, all) => {
      const item = messageItem(m);
      if (i < all.length - 1) item.lastChild.textContent += ', inside the one below';
      return item;
    });
    if (state.held) calls.unshift(messageItem(state.held, 'held'));
    fill($('calls'), calls, state.paused ? 'none: the program waits for its next message' : 'none: the program waits for a message');
    document.body.classList.toggle('paused', state.paused);
    $('pause').firstChild.textContent = state.paused ? 'Resume ' : 'Pause ';
    $('step').disabled = !state.paused;
    $('run-state').textContent = !state.paused ? 'Running'
      : state.held ? `Paused: ${state.held.msg} waits to be received` : 'Paused: the next message will wait';
    const windows = JSON.stringify(state.windows);
    if (windows !== windowsSeen) {
      windowsSeen = windows;
      const select = $('send-window');
      const chosen = select.value;
      select.replaceChildren(...state.windows.map((w) => {
        const option = document.createElement('option');
        option.value = String(w.hwnd);
        option.textContent = '\u00a0\u00a0'.repeat(w.depth) + w.window;
        return option;
      }));
      // The first window of a class of the program's own (a client), unless one was chosen.
      const own = state.windows.find((w) => w.own);
      if (state.windows.some((w) => String(w.hwnd) === chosen)) select.value = chosen;
      else if (own) select.value = String(own.hwnd);
    }
  }
  function pause(paused) {
    Module.tamselHost.pause(paused);
    queueInspect();
  }
  function step() {
    Module.tamselHost.step();
    queueInspect();
  }
  const hex = (n) => '0x' + (n >>> 0).toString(16).toUpperCase();
  function parseNumber(text) {
    const t = String(text).trim();
    if (!/^[-+]?(0x[0-9a-f]+|\d+)$/i.test(t)) return null;
    const value = t.replace(/^[-+]/, '').toLowerCase().startsWith('0x') ? parseInt(t.replace(/^([-+]?)0x/i, '$1'), 16) : parseInt(t, 10);
    return Number.isFinite(value) ? value | 0 : null;
  }
  async function sendByHand(op) {
    const host = Module.tamselHost;
    const out = $('send-result');
    const name = $('send-message').value;
    const msg = host.messageNumber(name);
    const mp1 = parseNumber($('send-mp1').value), mp2 = parseNumber($('send-mp2').value);
    const select = $('send-window');
    out.classList.remove('failed');
    if (msg < 0 || mp1 === null || mp2 === null || !select.value) {
      out.classList.add('failed');
      out.textContent = msg < 0 ? `"${name}" is no message's name or number (say WM_USER+1, WM_COMMAND or 0x1001)`
        : !select.value ? 'No window to send to yet' : 'mp1 and mp2 are numbers (12, -3 or 0x1F)';
      return;
    }
    const target = select.options[select.selectedIndex].textContent.trim();
    out.textContent = `${op === 'send' ? 'Sending' : 'Posting'} ${name.trim()} to ${target}\u2026` +
                      (document.body.classList.contains('paused') ? ' (paused: Step or Resume lets it through)' : '');
    const { ok, result, error } = await host.request(op, Number(select.value), msg, mp1, mp2);
    out.classList.toggle('failed', !ok);
    out.textContent = op === 'send'
      ? (ok ? `Sent ${name.trim()} to ${target}: its window procedure returned ${hex(result)}` : `The send failed: error ${hex(error & 0xFFFF)}`)
      : (ok ? `Posted ${name.trim()} to ${target}: it waits in the queue until the loop fetches it` : `The post failed: error ${hex(error & 0xFFFF)}`);
  }

  // ---- Narrow pages: the panels over the page, one tap (or F7) away ------------------------
  // Wide when the desktop and a panel of 440 pixels fit side by side (1280 x 800 with the usual
  // desktop); else the panels go below it, and a bar at the bottom shows them over the page.
  function chooseLayout() {
    const desktopWidth = settings.desktop ? settings.desktop[0] : Math.min(760, window.innerWidth - 24);
    const wide = window.innerWidth >= desktopWidth + 36 + 440;
    document.body.classList.toggle('wide', wide);
    document.body.classList.toggle('narrow', !wide);
  }
  chooseLayout();
  window.addEventListener('resize', chooseLayout);
  const panelOrder = ['lesson', 'trace-panel', 'timeline-panel'];
  function showPanel(id) {
    for (const name of panelOrder) $(name).classList.toggle('open', name === id);
    for (const button of document.querySelectorAll('#panel-tabs button')) button.classList.toggle('open', !!id && button.dataset.panel === id);
    document.body.classList.toggle('drawer', !!id);
  }
  function nextPanel() {
    const open = panelOrder.findIndex((name) => $(name).classList.contains('open'));
    showPanel(open === panelOrder.length - 1 ? '' : panelOrder[open + 1]);
  }

  // The page's own text waits for the program's first frame (page.css): it appears in the frame
  // after the one that shows the window, or after three seconds if no window comes.
  let revealed = false;
  function reveal() {
    if (revealed) return;
    revealed = true;
    document.body.classList.remove('starting');
    if (traceBox) traceBox.scrollTop = traceBox.scrollHeight;  // the latest lines, as the trace follows
    drawTimeline();
    Module.tamselHost.startInspecting();
    queueInspect();
  }
  setTimeout(reveal, 3000);

  function onHost(event) {
    switch (event.kind) {
      case 'first-frame': requestAnimationFrame(() => setTimeout(reveal, 0)); break;
      case 'tone': noteTone(event.perfStart, event.perfEnd, event.frequency, false); break;
      case 'silent-tone': {
        const now = performance.now();
        noteTone(now, now + event.ms, event.frequency, true);
        break;
      }
      case 'title': noteTitle(event.timeline || event.perf, event.text); break;
      case 'command': noteCommand(event.label, event.perf); break;
      case 'inspector': queueInspect(); break;
      // The note keeps its room, so that nothing moves under the pointer that started the sound.
      case 'audio': case 'sound': {
        const note = $('sound-note');
        if (note) {
          note.style.minWidth = note.getBoundingClientRect().width + 'px';
          note.textContent = 'Sound is on.';
        }
        document.body.classList.add('sound-on');
        break;
      }
      // The browser never woke its sound device: the tones go on in silence.
      case 'no-sound': {
        const note = $('sound-note');
        if (note) note.textContent = 'No sound: the browser could not open a sound device.';
        break;
      }
      case 'ended': {
        reveal();
        const status = $('status');
        if (status) {
          status.hidden = false;
          status.textContent = 'The program has ended. Reload the page to start it again.';
        }
        break;
      }
    }
  }

  function installControls(host) {
    host.pageKeys = {
      F8: () => pause(!document.body.classList.contains('paused')),
      F9: () => { if (document.body.classList.contains('paused')) step(); },
      F6: () => $('pause').focus(),
      F7: () => nextPanel(),
    };
    $('pause').addEventListener('click', () => pause(!document.body.classList.contains('paused')));
    $('step').addEventListener('click', step);
    $('send-form').addEventListener('submit', (e) => {
      e.preventDefault();
      sendByHand(e.submitter && e.submitter.value === 'post' ? 'post' : 'send');
    });
    $('trace-filter').addEventListener('input', applyFilter);
    $('trace-copy').addEventListener('click', copyTrace);
    $('trace-download').addEventListener('click', downloadTrace);
    for (const button of document.querySelectorAll('#panel-tabs button')) {
      button.addEventListener('click', () => showPanel(button.classList.contains('open') ? '' : button.dataset.panel));
    }
  }

  // With the trace off, the panel keeps only the timeline, unless the program reports an error.
  const traceParts = traceBox ? [$('trace-panel')] : [];
  const showTrace = (shown) => { for (const part of traceParts) if (part) part.hidden = !shown; };
  if (trace === '0') showTrace(false);

  const module = {
    tamselSettings: settings,
    print: (text) => addTraceLine(text),
    printErr: (text) => {
      showTrace(true);
      addTraceLine(text);
    },
    preRun: [() => {
      module.tamselHost.listen(onHost);
      window.tamselRecord = module.tamselHost.record;
      installControls(module.tamselHost);
    }],
  };
  document.addEventListener('DOMContentLoaded', () => {
    const off = $('trace-setting');
    if (off) off.value = trace === 'all' || trace === '0' ? trace : '1';
  });
  return module;
})();
