// The page around a program: its settings from the address, the message trace as it
// happens, and a timeline of the tones and title changes.
//
// Settings (in the address, e.g. tamsel11.html?trace=all):
//   trace=1 (the default) | all | 0     what the trace beside the window shows
//   scale=N                             the display scale (else the screen's pixel ratio)
//   desktop=WxH                         the desktop's size in CSS pixels (760x480)
//   capture=1                           keep the samples played, for tests (window.tamselRecord)
/* exported Module */
'use strict';

var Module = (function () {
  const query = new URLSearchParams(location.search);
  const settings = { environment: {} };
  const trace = query.get('trace') || '1';
  if (trace === 'all' || trace === '1') settings.environment.TAMSEL_TRACE = trace;
  const scale = Number(query.get('scale'));
  if (scale >= 0.5 && scale <= 8) {
    settings.scale = scale;
    settings.environment.TAMSEL_SCALE = String(scale);
  }
  const desktop = /^(\d{3,4})x(\d{3,4})$/.exec(query.get('desktop') || '');
  if (desktop) settings.desktop = [Number(desktop[1]), Number(desktop[2])];
  if (query.get('capture') === '1') settings.capture = true;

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

  // Trace lines: "   200.0 ms    sent       WM_COMMAND to ...", indented by nesting. They are
  // kept as text and laid out once a frame, so that a program that prints many lines between two
  // frames (its start-up) does not wait on the page.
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
      time.textContent = ms.padStart(9) + ' ms  ';
      const body = document.createElement('span');
      body.className = 'body';
      body.style.paddingLeft = (indent.length / 2) + 'em';
      const kind = document.createElement('b');
      kind.textContent = word;
      body.append(kind, rest);
      row.append(time, body);
    } else {
      row.textContent = text;
      row.classList.add('note');
    }
    return row;
  }
  function flushTrace() {
    flushQueued = false;
    // Until the page shows its panel, nothing is scrolled, and asking would lay the page out.
    const shown = !document.body.classList.contains('starting');
    const follow = shown && traceBox.scrollTop + traceBox.clientHeight >= traceBox.scrollHeight - 4;
    traceBox.append(...pending.slice(-kMaxLines).map(traceRow));
    pending = [];
    while (traceBox.childElementCount > kMaxLines) traceBox.firstElementChild.remove();
    if (follow) traceBox.scrollTop = traceBox.scrollHeight;
  }
  function addTraceLine(text) {
    if (!traceBox) return;
    pending.push(text);
    if (!flushQueued) {
      flushQueued = true;
      requestAnimationFrame(flushTrace);
    }
  }

  // ---- Timeline: the latest episode of tones and titles on the audio clock --------------
  const timeline = { tones: [], titles: [], origin: null, last: 0 };
  const svg = $('timeline');
  let drawQueued = false;
  function noteEvent(kind, time, data) {
    // An episode ends after two quiet seconds; the next one starts a new picture.
    if (timeline.origin === null || time - timeline.last > 2) {
      timeline.tones = [];
      timeline.titles = [];
      timeline.origin = time;
    }
    timeline.last = Math.max(timeline.last, time);
    if (kind === 'tone') timeline.tones.push(data);
    else timeline.titles.push(data);
    if (!drawQueued && svg) {
      drawQueued = true;
      requestAnimationFrame(drawTimeline);
    }
  }
  function drawTimeline() {
    drawQueued = false;
    const width = 600, height = 150, left = 10, right = 10, top = 12, toneBand = 70;
    const origin = timeline.origin;
    const end = Math.max(timeline.last, origin + 2.5);
    const x = (t) => left + (t - origin) / (end - origin) * (width - left - right);
    const parts = [];
    for (const tone of timeline.tones) {
      const h = Math.max(2, Math.min(1, Math.log10(tone.frequency) / Math.log10(4000)) * toneBand);
      parts.push(`<rect class="tone${tone.silent ? ' silent' : ''}" x="${x(tone.start).toFixed(2)}" y="${(top + toneBand - h).toFixed(1)}" ` +
                 `width="${Math.max(0.5, x(tone.end) - x(tone.start)).toFixed(2)}" height="${h.toFixed(1)}"><title>${tone.frequency} Hz, ${tone.ms} ms</title></rect>`);
    }
    timeline.titles.forEach((title, index) => {
      const at = x(title.time);
      const y = top + toneBand + 16 + (index % 4) * 13;
      parts.push(`<line class="title" x1="${at.toFixed(2)}" x2="${at.toFixed(2)}" y1="${top}" y2="${y - 9}"/>`);
      parts.push(`<text class="title" x="${(at + 3).toFixed(2)}" y="${y}">${escape(title.text)}</text>`);
    });
    const seconds = [];
    for (let s = 0; s <= end - origin; s += 0.5) {
      seconds.push(`<text class="tick" x="${x(origin + s).toFixed(1)}" y="${height - 2}">${(s * 1000).toFixed(0)} ms</text>`);
    }
    svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
    svg.innerHTML = parts.concat(seconds).join('');
  }
  function escape(text) {
    return text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));
  }

  // The page's own text waits for the program's first frame (page.css): it appears in the frame
  // after the one that shows the window, or after three seconds if no window comes.
  let revealed = false;
  function reveal() {
    if (revealed) return;
    revealed = true;
    document.body.classList.remove('starting');
    if (traceBox) traceBox.scrollTop = traceBox.scrollHeight;  // the latest lines, as the trace follows
  }
  setTimeout(reveal, 3000);

  function onHost(event) {
    const host = Module.tamselHost;
    switch (event.kind) {
      case 'first-frame': requestAnimationFrame(() => setTimeout(reveal, 0)); break;
      case 'tone': noteEvent('tone', event.start, event); break;
      case 'silent-tone': {
        const now = performance.now() / 1000;
        noteEvent('tone', now, { frequency: event.frequency, ms: event.ms, start: now, end: now + event.ms / 1000, silent: true });
        break;
      }
      case 'title': noteEvent('title', host.audio ? event.audio : event.perf / 1000, { text: event.text, time: host.audio ? event.audio : event.perf / 1000 }); break;
      // The notice keeps its room, so that nothing moves under the pointer that started the sound.
      case 'audio': { const notice = $('notice'); if (notice) notice.style.visibility = 'hidden'; break; }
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

  // With the trace off, the panel keeps only the timeline, unless the program reports an error.
  const traceParts = traceBox ? [traceBox, traceBox.previousElementSibling] : [];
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
    }],
  };
  document.addEventListener('DOMContentLoaded', () => {
    const off = $('trace-setting');
    if (off) off.value = trace === 'all' || trace === '0' ? trace : '1';
  });
  return module;
})();
