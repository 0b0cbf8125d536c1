// The browser half of the web host (platform/host/web/web_host.cpp calls in here).
//
// Host windows are canvases on the page's desktop element, stacked in the order the window
// system raises them; a top-level window is moved (and, when it may be, resized) by the page
// where the window system says its title bar and border are, and a minimised one waits as a
// button in the task bar below the desktop. Input becomes the window system's host events.
// Its sound (the audio clock, the tones, the device's rest) is host_sound.js's, the class WebHost
// extends, which runs just before this script.
//
// The page (page.js) listens through `Module.tamselHost.listen(fn)` and reads
// `Module.tamselHost.record` (tones, titles and, with ?capture=1, the samples played).
/* global Module, HostSound, ENV, wasmBinaryFile, abort, out, err, HEAPU8, HEAPU32, _fd_write, UTF8ToString, stackSave, stackAlloc, stackRestore */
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

  const settings = Module.tamselSettings || {};
  const kMaxDesktopSide = 8192;  // device pixels of the desktop, a side and in all
  const kMaxDesktopPixels = 7680 * 4320;
  const kDoubleClickMs = 500;  // the second press of a double click comes this soon ...
  const kDoubleClickSlop = 4;  // ... and this near (CSS pixels)
  const kRequestEvent = 100;   // a request of the page among the input (web_host.cpp)

  class WebHost extends HostSound {
    constructor() {
      super();
      this.windows = new Map();
      this.events = [];
      this.waiter = null;
      this.listeners = [];
      this.zCounter = 1;
      this.active = 0;        // the top-level window that has the keyboard
      this.captured = 0;      // window that gets every mouse event (window system's capture)
      this.grab = 0;          // window that got the button press (the page's implicit grab)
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
