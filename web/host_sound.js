// The web host's sound (host.js's WebHost extends HostSound): a page's AudioContext, and the
// reckoning of its clock against the page's. Tones are scheduled on the audio clock, each at the
// exact end of the one before, and the program is let go a little before a tone ends, so that
// the next one is scheduled in time: a sweep plays without gaps even when the page's thread is a
// little late. Until the user's first click or key press the browser allows no sound: tones then
// keep their time in silence and a notice says why. The audio device rests when nothing has
// sounded for a while and wakes for the next tone.
//
// This script runs just before host.js, in the same script (both are pre-js files of the link):
// the class is the one name it declares. Its methods read and fill the host's `record` and tell
// the page through the host's emit().
/* global Module */
const HostSound = (function () {
  'use strict';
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

  class HostSound {
    constructor() {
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
    }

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
  }

  return HostSound;
})();
