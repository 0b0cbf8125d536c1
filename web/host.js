// The browser half of the web host (platform/host/web/web_host.cpp calls in here).
//
// Host windows are canvases on the page's desktop element, stacked in the order the window
// system raises them; a top-level window is moved (and, when it may be, resized) by the page
// where the window system says its title bar and border are, and a minimised one waits as a
// button in the task bar below the desktop. Input becomes the window system's host events.
// Tones are scheduled on the audio clock, each at the exact end of the one before, and the
// program is let go a little before a tone ends, so that the next one is scheduled in time:
// a sweep plays without gaps even when the page's thread is a little late. Until the user's
// first click or key press the browser allows no sound: tones then keep their time in silence
// and a notice says why.
//
// The page (page.js) listens through `Module.tamselHost.listen(fn)` and reads
// `Module.tamselHost.record` (tones, titles and, with ?capture=1, the samples played).
/* global Module, ENV, wasmBinaryFile, abort, out, err, HEAPU8, HEAPU32, _fd_write, UTF8ToString, stackSave, stackAlloc, stackRestore */
(function () {
  'use strict';
  // When each step of the start-up ended, on the page's clock (ms), for the figures: this
  // script began to run, the code was decoded and compiled, the program opened its desktop.
  const startup = { script: performance.now(), decoded: 0, compiled: 0, opened: 0 };

  const EventType = {
    KeyDown: 0, KeyUp: 1, MouseDown: 2, MouseUp: 3, MouseMove: 4, CloseRequested: 5, Moved: 6,
    Resized: 7, Exposed: 8, FocusGained: 9, FocusLost: 10, Minimized: 11, Restored: 12, Maximized: 13,
  };
  const Key = {
    None: 0, Character: 1, Enter: 2, Escape: 3, Tab: 4, Backspace: 5, Space: 6, Left: 7, Right: 8,
    Up: 9, Down: 10, Home: 11, End: 12, PageUp: 13, PageDown: 14, Insert: 15, Delete: 16, F1: 17,
    Alt: 29, Shift: 30, Ctrl: 31,
  };
  const namedKeys = {
    Enter: Key.Enter, Escape: Key.Escape, Tab: Key.Tab, Backspace: Key.Backspace, ' ': Key.Space,
    ArrowLeft: Key.Left, ArrowRight: Key.Right, ArrowUp: Key.Up, ArrowDown: Key.Down, Home: Key.Home,
    End: Key.End, PageUp: Key.PageUp, PageDown: Key.PageDown, Insert: Key.Insert, Delete: Key.Delete,
    Alt: Key.Alt, AltGraph: Key.Alt, Shift: Key.Shift, Control: Key.Ctrl,
  };
  for (let n = 1; n <= 12; ++n) namedKeys['F' + n] = Key.F1 + n - 1;

  // DosBeep returns this long before its tone ends, so that the page's thread may be late by
  // nearly as much (a busy machine, a page still compiling) before the next tone misses its
  // start; nothing is shown meanwhile, because what is shown waits for the tone's end anyway.
  // A new run of tones starts this far ahead of the audio clock (both in ms). In the first half
  // second of a page's sound the browser renders it in bursts, and a tone was seen to be taken up
  // 23 ms after it was scheduled, its start already past and cut off: a run then starts further
  // ahead.
  const settings = Module.tamselSettings || {};
  const kReturnBeforeEnd = settings.lead || 150;
  const kStartAhead = settings.startAhead || 15;
  const kStartAheadAtFirst = 50;
  const kStartAfterBlock = 5;  // ms past the block the browser renders at once (rendered())
  const kBlockReadings = 40;  // ms: readings of the audio clock at most this far apart tell its block
  const kFirstMoments = 0.5;  // s of the audio clock
  const kFade = 0.001;  // s: a run of tones fades in and out over 1 ms, as on the desktop
  const kVolume = 0.25;
  const kRestAfter = 5000;  // ms of silence after which the audio device rests
  const kMaxDesktopSide = 8192;  // device pixels of the desktop, a side and in all
  const kMaxDesktopPixels = 7680 * 4320;
  const kDoubleClickMs = 500;  // the second press of a double click comes this soon ...
  const kDoubleClickSlop = 4;  // ... and this near (CSS pixels)
  const kRequestEvent = 100;   // a request of the page among the input (web_host.cpp)
  const kClockWindow = 1000;  // ms of readings of the audio clock that audioNow() weighs
  const kWakeLimit = 1000;  // ms that a tone waits at most for the audio device to wake

  // The sample recorder: copies what the page played, block by block, with each block's frame
  // on the audio clock; silent blocks are skipped, so an idle page sends nothing. Each call of
  // process() renders the quantum after the one before, but the browser now and then hands it
  // the frame number of the one before again (seen in chromium on a busy machine, about one page
  // in five): such a stale number is taken as the next frame, or the recording would show the
  // same frame twice and a quantum missing after it, where the sound had none.
  const kTapSource = `
    class TamselTap extends AudioWorkletProcessor {
      constructor() { super(); this.buffer = new Float32Array(8192); this.length = 0; this.start = 0; this.next = -1; }
      flush() {
        if (this.length) this.port.postMessage({ frame: this.start, samples: this.buffer.slice(0, this.length) });
        this.length = 0;
      }
      process(inputs, outputs) {
        const input = inputs[0] && inputs[0][0];
        const output = outputs[0] && outputs[0][0];
        if (input && output) output.set(input);
        const frame = currentFrame < this.next ? this.next : currentFrame;
        this.next = frame + 128;
        let loud = false;
        if (input) for (let i = 0; i < input.length; ++i) if (input[i] !== 0) { loud = true; break; }
        if (!loud) { this.flush(); return true; }
        if (this.length && this.start + this.length !== frame) this.flush();
        if (!this.length) this.start = frame;
        this.buffer.set(input, this.length);
        this.length += input.length;
        if (this.length + 128 > this.buffer.length) this.flush();
        return true;
      }
    }
    registerProcessor('tamsel-tap', TamselTap);`;

  class WebHost {
    constructor() {
      this.windows = new Map();
      this.events = [];
      this.waiter = null;
      this.listeners = [];
      this.zCounter = 1;
      this.active = 0;        // the top-level window that has the keyboard
      this.captured = 0;      // window that gets every mouse event (window system's capture)
      this.grab = 0;          // window that got the button press (the page's implicit grab)
      this.audio = null;      // AudioContext, made at the first gesture
      this.master = null;
      this.run = null;        // the oscillator of the tones sounding now, and its end
      this.offsets = [];      // readings of the audio clock against the page's (audioNow)
      this.lastStamp = null;
      this.stampTimed = null;  // whether the output stamp's time is its frame's (audioNow)
      this.latency = 0;        // s from rendered to heard, as last seen (audioNow)
      this.latencyRead = false;
      this.lastRendered = -1;  // the audio clock when last read while running (s),
      this.lastRenderedAt = 0; // the page's clock then (ms), and the
      this.renderStep = 0;     // smallest step it has been seen to take (ms, 0 until seen)
      this.waking = null;     // the audio device's waking, while a tone waits for it
      this.toneWaiting = 0;   // ms of that tone
      this.lastEnd = 0;       // audio clock (s) at which the last tone scheduled ends
      this.runLead = 0;       // ms from scheduling the run's first tone to hearing it
      this.runPerfEnd = 0;    // page clock (ms) at which the run's last tone ends
      this.silentEnd = 0;     // page clock (ms) at which the last silent tone ends
      this.record = { tones: [], titles: [], silentTones: 0, captured: [], sampleRate: 0,
                      audioReady: false, noSound: false, firstFrame: 0, ended: false, startup };
      this.opened = false;
      this.shown = false;     // the first frame is on the screen
      this.waiting = [];      // what waits for that
      this.gateWaiter = null; // resolves the program's wait at the inspector's gate
      this.requests = new Map();  // messages sent or posted by hand, by number, waiting for their result
      this.nextRequest = 1;
      this.lastDown = null;   // the last button press: where, when, which, how many in a row
      this.pageKeys = {};     // keys the page keeps for itself (page.js), by KeyboardEvent.key
    }

    // ---- Desktop ---------------------------------------------------------------------
    open() {
      if (!startup.opened) startup.opened = performance.now();
      this.desktop = document.getElementById('desktop');
      if (!this.desktop) return false;
      this.taskbar = document.getElementById('taskbar');
      this.dpr = settings.scale || window.devicePixelRatio || 1;
      // The desktop fits the page's width (a phone's), up to its usual 760 x 480.
      let [w, h] = settings.desktop || [Math.max(320, Math.min(760, window.innerWidth - 24)), 480];
      // Its pixels, the desktop's size times the scale, are bounded: a maximised window's
      // picture is that big, and the program could not allocate one of 9999 x 9999 at scale 8.
      const fit = Math.min(1, kMaxDesktopSide / (w * this.dpr), kMaxDesktopSide / (h * this.dpr),
                           Math.sqrt(kMaxDesktopPixels / (w * h * this.dpr * this.dpr)));
      if (fit < 1) {
        const askedW = w, askedH = h;
        w = Math.max(1, Math.floor(w * fit)); h = Math.max(1, Math.floor(h * fit));
        if (settings.notes) {
          settings.notes.push('a desktop of ' + askedW + 'x' + askedH + ' at scale ' + this.dpr + ' is more than the page draws (' +
                              kMaxDesktopSide + ' pixels a side, 7680 × 4320 in all): the desktop is ' + w + 'x' + h);
          if (settings.showNotes) settings.showNotes();
        }
      }
      this.cssWidth = w; this.cssHeight = h;
      this.desktop.style.width = w + 'px';
      this.desktop.style.height = h + 'px';
      if (!this.opened) this.installInput();
      this.opened = true;
      return true;
    }
    close() {
      this.record.ended = true;
      this.emit({ kind: 'ended' });
    }
    desktopWidth() { return Math.round(this.cssWidth * this.dpr); }
    desktopHeight() { return Math.round(this.cssHeight * this.dpr); }
    scale() { return this.dpr; }
    listen(fn) { this.listeners.push(fn); }
    emit(what) { for (const fn of this.listeners) { try { fn(what); } catch (e) { console.error(e); } } }

    // ---- Windows ---------------------------------------------------------------------
    createWindow(id, x, y, w, h, popup, taskbar, title) {
      const canvas = document.createElement('canvas');
      canvas.className = popup ? 'tamsel-window popup' : 'tamsel-window';
      canvas.dataset.window = id;
      canvas.style.display = 'none';
      this.desktop.appendChild(canvas);
      const win = { id, canvas, context: canvas.getContext('2d'), x, y, w, h, popup, taskbar, title,
                    visible: false, minimized: false, resizable: false, minW: 0, minH: 0, button: null };
      this.windows.set(id, win);
      this.place(win);
      this.sizeCanvas(win, w, h);
      if (!popup && taskbar) this.addTaskButton(win);
      if (!popup && title) document.title = title;
    }
    destroyWindow(id) {
      const win = this.windows.get(id);
      if (!win) return;
      win.canvas.remove();
      if (win.button) win.button.remove();
      this.windows.delete(id);
      if (this.active === id) this.active = 0;
      if (this.captured === id) this.captured = 0;
      if (this.grab === id) this.grab = 0;
    }
    showWindow(id, visible) {
      const win = this.windows.get(id);
      if (!win) return;
      win.visible = visible;
      if (visible) this.stack(win);
      this.updateVisibility(win);
    }
    updateVisibility(win) {
      win.canvas.style.display = win.visible && !win.minimized ? 'block' : 'none';
      if (win.button) win.button.classList.toggle('minimized', win.minimized);
    }
    setTitle(id, title) {
      const win = this.windows.get(id);
      if (!win) return;
      win.title = title;
      if (win.button) win.button.textContent = title;
      if (!win.popup) document.title = title;
      const now = performance.now();
      // Every title waits until the sound before it has been heard (set_title), so on the
      // timeline it comes after the last run of tones as drawn, however the reckoning between
      // the clocks moved since that run began: a run's first readings after the device woke
      // may be a block of output late, and the later ones, which the wait went by, earlier.
      const entry = { text: title, window: id, perf: now, audio: this.audioNow(),
                      timeline: this.runPerfEnd > 0 ? Math.max(now, this.runPerfEnd + 1) : now };
      this.record.titles.push(entry);
      this.emit(Object.assign({ kind: 'title' }, entry));
    }
    // The page's icon is the window's, as a PNG: made after the first frame has been shown
    // (encoding it took some 5 ms of TAMSEL12's start-up), from the pixels as they are now.
    setIcon(id, pointer, w, h) {
      const image = this.imageData(pointer, w, 0, 0, w, h, true);
      this.afterFirstFrame(() => {
        const canvas = document.createElement('canvas');
        canvas.width = w; canvas.height = h;
        canvas.getContext('2d').putImageData(image, 0, 0);
        let link = document.querySelector('link[rel="icon"]');
        if (!link) {
          link = document.createElement('link');
          link.rel = 'icon';
          document.head.appendChild(link);
        }
        link.href = canvas.toDataURL('image/png');
      });
    }
    afterFirstFrame(task) {
      if (this.shown) task();
      else this.waiting.push(task);
    }
    moveResize(id, x, y, w, h) {
      const win = this.windows.get(id);
      if (!win) return;
      win.x = x; win.y = y;
      this.place(win);
      if (w !== win.w || h !== win.h) this.sizeCanvas(win, w, h);
    }
    minimize(id) {
      const win = this.windows.get(id);
      if (!win) return;
      win.minimized = true;
      this.updateVisibility(win);
    }
    restore(id) {
      const win = this.windows.get(id);
      if (!win) return;
      win.minimized = false;
      this.updateVisibility(win);
    }
    raise(id) {
      const win = this.windows.get(id);
      if (!win) return;
      this.stack(win);
      if (!win.popup) this.active = id;
    }
    setSizeLimits(id, resizable, minW, minH) {
      const win = this.windows.get(id);
      if (win) Object.assign(win, { resizable, minW, minH });
    }
    captureMouse(id, on) {
      if (on) this.captured = id;
      else if (this.captured === id) this.captured = 0;
    }
    // `rgba` holds the changed area (cw × ch at x, y of a w × h window) in the canvas's own
    // byte order, made so by web_host.cpp: the canvas copies it as it stands.
    present(id, rgba, w, h, x, y, cw, ch) {
      const win = this.windows.get(id);
      if (!win) return;
      if (win.canvas.width !== w || win.canvas.height !== h) this.sizeCanvas(win, w, h);
      const bytes = new Uint8ClampedArray(HEAPU8.buffer, rgba, cw * ch * 4);
      win.context.putImageData(new ImageData(bytes, cw, ch), x, y);
      if (!this.record.firstFrame) {
        this.record.firstFrame = performance.now();
        this.emit({ kind: 'first-frame', perf: this.record.firstFrame });
        requestAnimationFrame(() => setTimeout(() => {
          this.shown = true;
          for (const task of this.waiting.splice(0)) task();
        }, 0));
      }
    }
    // 0xAARRGGBB words of an icon (in memory B, G, R, A) as the canvas's R, G, B, A.
    imageData(pointer, stride, x, y, w, h, keepAlpha) {
      const image = new ImageData(w, h);
      const out = new Uint32Array(image.data.buffer);
      const heap = HEAPU32;
      const base = pointer >> 2;
      for (let row = 0; row < h; ++row) {
        let from = base + (y + row) * stride + x;
        let to = row * w;
        for (let column = 0; column < w; ++column) {
          const p = heap[from++];
          const alpha = keepAlpha ? (p >>> 24) << 24 : 0xFF000000;
          out[to++] = (alpha | ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >>> 16) & 0xFF)) >>> 0;
        }
      }
      return image;
    }
    sizeCanvas(win, w, h) {
      win.w = w; win.h = h;
      win.canvas.width = w; win.canvas.height = h;
      win.canvas.style.width = (w / this.dpr) + 'px';
      win.canvas.style.height = (h / this.dpr) + 'px';
    }
    place(win) {
      win.canvas.style.left = (win.x / this.dpr) + 'px';
      win.canvas.style.top = (win.y / this.dpr) + 'px';
    }
    stack(win) {
      win.canvas.style.zIndex = String((win.popup ? 1000000 : 0) + this.zCounter++);
    }
    addTaskButton(win) {
      if (!this.taskbar) return;
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = win.title;
      button.title = 'Show this window';
      button.addEventListener('click', () => {
        if (win.minimized) {
          win.minimized = false;
          this.updateVisibility(win);
          this.push({ type: EventType.Restored, window: win.id });
        }
        this.push({ type: EventType.FocusGained, window: win.id });
        this.desktop.focus({ preventScroll: true });  // the keys are the program's again
      });
      this.taskbar.appendChild(button);
      win.button = button;
    }

    // ---- Input -----------------------------------------------------------------------
    push(event) {
      const last = this.events[this.events.length - 1];
      if (event.type === EventType.MouseMove && last && last.type === EventType.MouseMove && last.window === event.window) {
        this.events[this.events.length - 1] = event;  // only the latest position matters
      } else {
        this.events.push(event);
      }
      if (this.waiter) {
        const wake = this.waiter;
        this.waiter = null;
        wake();
      }
    }
    nextEvent(pointer) {
      const event = this.events.shift();
      if (!event) return false;
      const fields = event.type === kRequestEvent
        ? [kRequestEvent, event.op, event.hwnd, event.msg, event.mp1, event.mp2, event.id, 0, 0, 0, 0, 0]
        : [event.type, event.window || 0, event.key || 0, event.character || 0, event.modifiers || 0,
           event.button || 0, event.clicks || 1, event.x || 0, event.y || 0, event.width || 0,
           event.height || 0, 0];
      HEAP32.set(fields, pointer >> 2);
      return true;
    }
    // Until an event comes, or the page's clock reaches `until` (a timer of the program's).
    waitForEvent(until) {
      if (this.events.length) return Promise.resolve();
      return new Promise((resolve) => {
        let timer = null;
        const wake = () => {
          if (timer !== null) clearTimeout(timer);
          resolve();
        };
        this.waiter = wake;
        if (until !== undefined) {
          timer = setTimeout(() => {
            if (this.waiter === wake) this.waiter = null;
            resolve();
          }, Math.max(0, until - performance.now()));
        }
      });
    }
    sleepUntil(when) {
      const delay = when - performance.now();
      if (delay <= 0) return Promise.resolve();
      return new Promise((resolve) => setTimeout(resolve, delay));
    }
    modifiers(e) { return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0); }
    windowAt(clientX, clientY) {
      const element = document.elementFromPoint(clientX, clientY);
      if (element && element.classList.contains('tamsel-window')) return Number(element.dataset.window);
      return 0;
    }
    local(id, clientX, clientY) {
      const win = this.windows.get(id);
      const box = win.canvas.getBoundingClientRect();
      return [Math.floor((clientX - box.left) * this.dpr), Math.floor((clientY - box.top) * this.dpr)];
    }
    mouse(type, id, e, clicks) {
      if (!this.windows.has(id)) return;
      const [x, y] = this.local(id, e.clientX, e.clientY);
      const button = e.button === 2 ? 2 : e.button === 1 ? 3 : 1;
      this.push({ type, window: id, button, clicks: clicks || 1, x, y, modifiers: this.modifiers(e) });
    }
    // Whether a press is the second of a double click: the same button again, soon and near.
    // Counted here, as pointerdown's own count (detail) is 0 in some browsers.
    clickCount(e) {
      const now = performance.now();
      const last = this.lastDown;
      const twice = last && last.button === e.button && last.clicks === 1 && now - last.time <= kDoubleClickMs &&
                    Math.abs(e.clientX - last.x) <= kDoubleClickSlop && Math.abs(e.clientY - last.y) <= kDoubleClickSlop;
      this.lastDown = { time: now, x: e.clientX, y: e.clientY, button: e.button, clicks: twice ? 2 : 1 };
      return twice ? 2 : 1;
    }
    installInput() {
      const desktop = this.desktop;
      const gesture = (e) => { if (e.isTrusted) this.startAudio(); };
      window.addEventListener('pointerdown', gesture, true);
      window.addEventListener('keydown', gesture, true);
      desktop.addEventListener('contextmenu', (e) => e.preventDefault());
      desktop.addEventListener('pointerdown', (e) => {
        const id = this.windowAt(e.clientX, e.clientY);
        if (!id) return;
        e.preventDefault();
        desktop.focus({ preventScroll: true });
        this.grab = id;
        desktop.setPointerCapture(e.pointerId);
        this.mouse(EventType.MouseDown, id, e, this.clickCount(e));
      });
      desktop.addEventListener('pointermove', (e) => {
        const id = this.captured || this.grab || this.windowAt(e.clientX, e.clientY);
        if (id) this.mouse(EventType.MouseMove, id, e);
      });
      const release = (e) => {
        const id = this.captured || this.grab || this.windowAt(e.clientX, e.clientY);
        this.grab = 0;
        if (id) this.mouse(EventType.MouseUp, id, e);
      };
      desktop.addEventListener('pointerup', release);
      desktop.addEventListener('pointercancel', release);
      const key = (type) => (e) => {
        const target = e.target;
        const own = !e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey && this.pageKeys[e.key];
        if (own) {
          e.preventDefault();
          if (type === EventType.KeyDown) own(e);
          return;
        }
        // A control of the page (a button, a field of the send form) keeps its keys; the program
        // has them when the desktop or nothing in particular has the focus.
        if (target && target !== desktop && target !== document.body && target.tagName &&
            target.tagName !== 'HTML' && !desktop.contains(target) && !(this.taskbar && this.taskbar.contains(target))) return;
        let code = namedKeys[e.key];
        let character = 0;
        if (code === undefined) {
          if ([...e.key].length !== 1) return;  // dead keys, media keys and the like
          code = Key.Character;
          character = e.key.codePointAt(0);
          // With Alt some layouts give another character; the window system wants the letter.
          if (e.altKey && /^Key[A-Z]$/.test(e.code) && (character < 0x20 || character > 0x7E))
            character = e.code.charCodeAt(3) + (e.shiftKey ? 0 : 32);
        }
        if (code === Key.Space) character = 32;
        if (!e.ctrlKey && !e.metaKey) e.preventDefault();
        this.push({ type, window: this.active, key: code, character, modifiers: this.modifiers(e) });
      };
      window.addEventListener('keydown', key(EventType.KeyDown));
      window.addEventListener('keyup', key(EventType.KeyUp));
    }
    // ---- Sound -----------------------------------------------------------------------
    startAudio() {
      if (this.audio) return;
      const AudioContextClass = window.AudioContext || window.webkitAudioContext;
      if (!AudioContextClass) return;
      // The lowest latency the device allows: a tone that follows a title is heard soonest.
      const audio = new AudioContextClass({ latencyHint: 0 });
      this.audio = audio;
      this.master = audio.createGain();
      this.master.gain.value = kVolume;
      this.record.sampleRate = audio.sampleRate;
      audio.addEventListener('statechange', () => {
        this.offsets = [];
        this.latencyRead = false;
        if (audio.state === 'running' && this.record.noSound) {
          this.record.noSound = false;
          this.emit({ kind: 'sound' });
        }
      });
      const ready = () => {
        this.record.audioReady = true;
        this.emit({ kind: 'audio' });
      };
      if (settings.capture && audio.audioWorklet) {
        const url = URL.createObjectURL(new Blob([kTapSource], { type: 'text/javascript' }));
        audio.audioWorklet.addModule(url).then(() => {
          const tap = new AudioWorkletNode(audio, 'tamsel-tap', { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
          tap.port.onmessage = (m) => {
            // Where the block sits on the page's clock too, while the mapping is current.
            m.data.perf = this.audioToPage(m.data.frame / audio.sampleRate);
            this.record.captured.push(m.data);
          };
          this.master.connect(tap);
          tap.connect(audio.destination);
          ready();
        }, (error) => {
          console.error('The sound recorder could not start:', error);
          this.master.connect(audio.destination);
          ready();
        });
      } else {
        this.master.connect(audio.destination);
        ready();
      }
      if (audio.state !== 'running') audio.resume();
    }
    audible() { return this.audio && this.audio.state === 'running' && this.record.audioReady; }
    // The audio clock's time (s) of what is being heard now. The browser's output stamp pairs a
    // frame of the audio clock with the page's time at which it is heard, but it is renewed once
    // a block of output (about 9 ms in chromium, 19 ms in firefox), and firefox stamps it with
    // the time of asking less the output latency, not the time of its frame: read as it stands
    // there, the clock stood still for a block and then jumped, a latency early. Each reading
    // gives the offset of the two clocks, never ahead of the true one by more than a step of the
    // page's clock (where the stamp's time is not its frame's, the time of asking is used), and
    // the furthest ahead of the last second's readings is taken; they are dropped when the
    // audio clock stops or starts. While the device rests its clock stands still, and a stamp
    // from before would carry the rest into the reckoning: nothing is heard later than it has
    // been rendered, less the latency last seen. That is taken from the stamp where there is one,
    // not asked of the browser (outputLatency), which may wait on its audio thread: firefox's page
    // was seen to lock up, its thread waiting, where the latency was asked while the device started.
    audioNow() {
      if (!this.audio) return 0;
      const audio = this.audio;
      const rendered = this.rendered();
      if (audio.state !== 'running') return rendered - this.latency;
      const now = performance.now();
      let offset;  // ms: the audio clock less the page clock, for what is heard now
      // Where the stamp is the rendered clock less the latency at the time of asking (firefox),
      // it tells nothing more once the latency is known, and each asking is a call to the sound
      // server's side, which was seen to lock up now and then: the latency is asked once a
      // running period.
      const stamp = this.stampTimed === false && this.latencyRead ? null
                                                                   : audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
      if (!stamp && this.stampTimed === false && this.latencyRead) {
        offset = (rendered - this.latency) * 1000 - now;
      } else if (stamp && stamp.performanceTime > 0 && rendered - stamp.contextTime <= 0.5) {
        // (A stamp half a second behind what is rendered is not yet, or no longer, the device's.)
        // Whether the stamp's time is its frame's is seen when two readings of one frame come at
        // different times: the same time then (chromium), or each the time of asking (firefox).
        // Until that is known the time of asking is used, which is never ahead.
        const last = this.lastStamp;
        if (this.stampTimed === null && last && last.contextTime === stamp.contextTime && last.now !== now)
          this.stampTimed = last.performanceTime === stamp.performanceTime;
        this.lastStamp = { contextTime: stamp.contextTime, performanceTime: stamp.performanceTime, now };
        offset = stamp.contextTime * 1000 - (this.stampTimed ? stamp.performanceTime : now);
        this.latency = Math.max(0, rendered - stamp.contextTime);
        this.latencyRead = this.stampTimed === false;
      } else {
        this.latency = audio.outputLatency || 0;
        offset = (rendered - this.latency) * 1000 - now;
      }
      // The readings of the last kClockWindow ms that no later one is ahead of, oldest first:
      // the first is the furthest ahead.
      const offsets = this.offsets;
      while (offsets.length && offsets[offsets.length - 1].offset <= offset) offsets.pop();
      offsets.push({ at: now, offset });
      while (offsets[0].at < now - kClockWindow) offsets.shift();
      return Math.min(rendered, (now + offsets[0].offset) / 1000);
    }
    // The audio clock's time (s) of what has been rendered. Noted on the way: the smallest step
    // it has taken while running, the block the browser renders at once (ms; 19 in firefox, a few
    // in chromium). What is rendered may already be a block ahead of what the clock says, so a
    // new run of tones starts more than a block ahead: firefox cut 4 ms off a run that started
    // 15 ms ahead.
    rendered() {
      const audio = this.audio;
      const t = audio.currentTime;
      if (audio.state !== 'running') {
        this.lastRendered = -1;
      } else {
        // Only readings close together tell the block: two half a second apart step by half a
        // second whatever the block (the first Post of a page was started that far ahead).
        const now = performance.now();
        const step = (t - this.lastRendered) * 1000;
        if (this.lastRendered >= 0 && step > 0 && now - this.lastRenderedAt < kBlockReadings)
          this.renderStep = this.renderStep ? Math.min(this.renderStep, step) : step;
        this.lastRendered = t;
        this.lastRenderedAt = now;
      }
      return t;
    }
    // The page's clock (ms) at which audio time `t` is heard.
    audioToPage(t) { return performance.now() + (t - this.audioNow()) * 1000; }
    // The page's clock (ms) at which what happens now is heard: after the sound scheduled, and a
    // new tone would start a little ahead of the audio clock. The trace's clock (heard_us).
    // The page's clock (ms), less the lead with which the page starts a run of tones (a little
    // ahead of the audio clock, and the device's latency after that): the trace's clock
    // (heard_us). On it a message that plays a sweep and returns is done after the sweep's
    // length, as where DosBeep returns when its tone has been heard.
    heardNow() {
      const now = performance.now();
      const heard = this.audible() && this.lastEnd ? this.runPerfEnd - this.runLead : 0;
      return Math.max(now, this.silentEnd, heard);
    }
    // Page time (ms) at which everything scheduled has been heard.
    soundEnd() {
      // A tone waiting for the resting device to wake (some 25 ms in firefox) is still to be
      // heard, after the wait.
      if (this.toneWaiting) return performance.now() + this.toneWaiting;
      const silent = this.silentEnd;
      if (!this.audible() || this.lastEnd === 0) return silent;
      return Math.max(silent, this.audioToPage(this.lastEnd));
    }
    // Wakes the resting audio device, waiting for it kWakeLimit ms at most: a browser that has no
    // device to open (firefox with no sound server) never wakes it, and the tones then keep their
    // time in silence, and the page says why, rather than the program waiting for ever. Later
    // tones do not wait again until the browser has answered.
    wake() {
      if (this.waking) return this.waking;
      let answered = false;
      const resumed = this.audio.resume().then(() => {}, (error) => console.error('The sound could not start:', error))
        .then(() => {
          answered = true;
          this.waking = null;
        });
      const limit = new Promise((resolve) => setTimeout(resolve, kWakeLimit)).then(() => {
        if (answered) return;
        this.waking = Promise.resolve();
        if (!this.record.noSound) {
          this.record.noSound = true;
          this.emit({ kind: 'no-sound' });
        }
      });
      this.waking = Promise.race([resumed, limit]);
      return this.waking;
    }
    // Lets the audio device rest once nothing has sounded for a while: an idle page then
    // costs nothing, not even the rendering of silence.
    restLater() {
      clearTimeout(this.restTimer);
      const idle = Math.max(0, this.soundEnd() - performance.now()) + kRestAfter;
      this.restTimer = setTimeout(() => {
        if (this.audio && this.audio.state === 'running' && this.soundEnd() <= performance.now()) {
          this.run = null;
          this.audio.suspend();
        }
      }, idle);
    }
    async playTone(frequency, ms) {
      if (this.audio && this.audio.state === 'suspended' && this.record.audioReady) {
        this.toneWaiting = ms;
        try {
          await this.wake();
        } finally {
          this.toneWaiting = 0;
        }
      }
      const returnAt = this.scheduleTone(frequency, ms);
      if (this.audible()) this.restLater();
      return returnAt;
    }
    scheduleTone(frequency, ms) {
      if (!this.audible()) {
        const end = Math.max(performance.now(), this.silentEnd) + ms;
        this.silentEnd = end;
        this.record.silentTones++;
        this.emit({ kind: 'silent-tone', frequency, ms });
        return end;
      }
      const audio = this.audio;
      const seconds = ms / 1000;
      let start;
      const run = this.run;
      if (run && this.lastEnd >= audio.currentTime + 0.003) {
        // Joins the tone before: its end fade is taken back, the oscillator carries on.
        start = this.lastEnd;
        run.gain.gain.cancelScheduledValues(start - kFade);
        run.gain.gain.setValueAtTime(1, start - kFade);
        run.oscillator.frequency.setValueAtTime(frequency, start);
      } else {
        const rendered = this.rendered();
        const ahead = rendered < kFirstMoments || !this.renderStep ? kStartAheadAtFirst
                                                                   : Math.max(kStartAhead, this.renderStep + kStartAfterBlock);
        start = Math.max(this.lastEnd, rendered + ahead / 1000);
        const oscillator = audio.createOscillator();
        const gain = audio.createGain();
        oscillator.type = 'sine';
        oscillator.frequency.value = frequency;  // else its first moment is at the default pitch
        oscillator.frequency.setValueAtTime(frequency, start);
        gain.gain.value = 0;
        gain.gain.setValueAtTime(0, start);
        gain.gain.linearRampToValueAtTime(1, start + kFade);
        oscillator.connect(gain);
        gain.connect(this.master);
        oscillator.start(start);
        this.run = { oscillator, gain };
        this.runLead = Math.max(0, this.audioToPage(start) - performance.now());
      }
      const end = start + seconds;
      this.run.gain.gain.setValueAtTime(1, end - kFade);
      this.run.gain.gain.linearRampToValueAtTime(0, end);
      try {
        this.run.oscillator.stop(end + 0.05);  // a later call replaces the stop time
      } catch (error) {
        console.error(error);
      }
      this.lastEnd = end;
      // On the page's clock too, a run read once at its start: its tones follow each other
      // there as on the audio clock, however the reckoning between the clocks wanders.
      const perfStart = run === this.run ? this.runPerfEnd : this.audioToPage(start);
      this.runPerfEnd = perfStart + ms;
      const tone = { frequency, ms, start, end, perfStart, perfEnd: this.runPerfEnd };
      this.record.tones.push(tone);
      this.emit(Object.assign({ kind: 'tone' }, tone));
      return this.audioToPage(end) - kReturnBeforeEnd;
    }

    // ---- Inspector (platform/host/web/web_inspector.cpp) ------------------------------
    inspectorChanged() { this.emit({ kind: 'inspector' }); }
    // From now on the window services tell the page what changes (web_inspector.cpp).
    startInspecting() { if (Module['_tamsel_inspect_start']) Module['_tamsel_inspect_start'](); }
    commandStarted(label) { this.emit({ kind: 'command', label, perf: performance.now() }); }
    // The window services' state now, read between two steps of the program (never while it
    // runs: the page's one thread is the program's).
    inspect() {
      const inspect = Module['_tamsel_inspect'];
      return inspect ? JSON.parse(UTF8ToString(inspect())) : null;
    }
    waitAtGate() { return new Promise((resolve) => { this.gateWaiter = resolve; }); }
    releaseGate() {
      const wake = this.gateWaiter;
      this.gateWaiter = null;
      if (wake) wake();
    }
    pause(paused) {
      if (!Module['_tamsel_pause']) return;
      Module['_tamsel_pause'](paused ? 1 : 0);
      if (!paused) this.releaseGate();
    }
    step() {
      if (!Module['_tamsel_step']) return;
      Module['_tamsel_step']();
      this.releaseGate();
    }
    // The number of a message's name ("WM_USER+1") or number ("0x1001"), or -1.
    messageNumber(text) {
      const toNumber = Module['_tamsel_message_number'];
      if (!toNumber) return -1;
      const bytes = new TextEncoder().encode(String(text).slice(0, 60));
      const at = stackSave();
      const pointer = stackAlloc(bytes.length + 1);
      HEAPU8.set(bytes, pointer);
      HEAPU8[pointer + bytes.length] = 0;
      const msg = toNumber(pointer);
      stackRestore(at);
      return msg;
    }
    // Sends (op 'send') or posts a message by hand; resolves with { ok, result, error } once
    // the program has handled it (a send) or queued it (a post).
    request(op, hwnd, msg, mp1, mp2) {
      const id = this.nextRequest++;
      const done = new Promise((resolve) => this.requests.set(id, resolve));
      this.push({ type: kRequestEvent, op: op === 'send' ? 1 : 2, hwnd: hwnd | 0, msg: msg | 0, mp1: mp1 | 0, mp2: mp2 | 0, id });
      return done;
    }
    requestDone(id, ok, result, error) {
      const resolve = this.requests.get(id);
      this.requests.delete(id);
      if (resolve) resolve({ ok, result, error });
    }
  }

  // Bytes from base64, natively where the browser can (Uint8Array.fromBase64), else through
  // atob and a loop, which a browser runs slowly the first time: tens of milliseconds for the
  // program's code.
  const fromBase64 = (text) => {
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  };
  Module.tamselFromBase64 = fromBase64;

  // Standard output and error (the trace) reach the page a line at a time, decoded at once:
  // the runtime's own writer calls into the page's script once per byte, which cost the start-up
  // a few milliseconds of its first frame. Other files go to the runtime's writer.
  const decoders = new Map();
  const partial = new Map();
  function writeLines(fd, iov, count, written) {
    if (fd !== 1 && fd !== 2) return _fd_write(fd, iov, count, written);
    if (!decoders.has(fd)) decoders.set(fd, new TextDecoder());
    let text = partial.get(fd) || '';
    let total = 0;
    for (let i = 0; i < count; ++i, iov += 8) {
      const start = HEAPU32[iov >> 2];
      const length = HEAPU32[(iov + 4) >> 2];
      text += decoders.get(fd).decode(HEAPU8.subarray(start, start + length), { stream: true });
      total += length;
    }
    const lines = text.split('\n');
    partial.set(fd, lines.pop());
    for (const line of lines) (fd === 1 ? out : err)(line);
    HEAPU32[written >> 2] = total;
    return 0;
  }

  // The code is inside this script, in base64 (so that a page opened from the disk works),
  // decoded here: quicker than a fetch of its data: address, which goes through the browser's
  // loader and took more than the rest of the start-up. It is decoded at once, so that its
  // compilation (on another thread) starts before the rest of this script runs.
  Module.instantiateWasm = (imports, receive) => {
    // The code writes its standard output and error through writeLines (above).
    for (const functions of Object.values(imports)) {
      for (const name of Object.keys(functions)) if (functions[name] === _fd_write) functions[name] = writeLines;
    }
    let compiling;
    try {
      const bytes = fromBase64(wasmBinaryFile.slice(wasmBinaryFile.indexOf(',') + 1));
      startup.decoded = performance.now();
      compiling = WebAssembly.instantiate(bytes, imports);
    } catch (error) {
      compiling = Promise.reject(error);
    }
    compiling.then((result) => {
      startup.compiled = performance.now();
      receive(result.instance, result.module);
    }, (error) => abort('the program could not start: ' + error));
    return {};
  };

  Module.tamselHost = new WebHost();
  Module.preRun = [].concat(Module.preRun || [], () => {
    const environment = settings.environment || {};
    for (const name of Object.keys(environment)) ENV[name] = environment[name];
  });
})();
