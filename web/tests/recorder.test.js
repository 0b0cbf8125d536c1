// The page's sample recorder (the audio worklet in host_sound.js), run outside a browser: render
// quanta are fed to it as the browser would, and the blocks it posts must hold every frame
// once, at its place on the audio clock.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const kQuantum = 128;

// The recorder's class, from the worklet source host_sound.js hands the browser.
function loadRecorder() {
  const sound = fs.readFileSync(path.join(__dirname, '..', 'host_sound.js'), 'utf8');
  const source = /const kTapSource = `([\s\S]*?)`;/.exec(sound)[1];
  const scope = {
    currentFrame: 0,
    AudioWorkletProcessor: class { constructor() { this.port = { postMessage: (m) => scope.posted.push(m) }; } },
    registerProcessor: (name, processor) => { scope.Processor = processor; },
    posted: [],
  };
  vm.runInNewContext(source, scope);
  return scope;
}

// Feeds one quantum per stamp (the frame number the browser gives that call); quantum k of the
// sound holds the value k + 1, so what the recorder kept can be traced back to its quantum.
function record(stamps) {
  const scope = loadRecorder();
  const tap = new scope.Processor();
  stamps.forEach((stamp, k) => {
    scope.currentFrame = stamp;
    tap.process([[new Float32Array(kQuantum).fill(k + 1)]], [[new Float32Array(kQuantum)]]);
  });
  tap.process([[new Float32Array(kQuantum)]], [[new Float32Array(kQuantum)]]);  // silence: the last block goes out
  return scope.posted;
}

// Frame -> quantum value, from the posted blocks; fails on a frame recorded twice.
function frames(posted) {
  const seen = new Map();
  for (const block of posted) {
    block.samples.forEach((value, i) => {
      assert.ok(!seen.has(block.frame + i), `frame ${block.frame + i} recorded twice`);
      seen.set(block.frame + i, value);
    });
  }
  return seen;
}

test('every quantum is recorded once at its frame, also when the browser repeats the frame number of the one before', () => {
  const cases = [
    { name: 'steady', stamps: [0, 128, 256, 384, 512] },
    { name: 'one stale number', stamps: [0, 128, 128, 384, 512] },
    { name: 'two stale numbers in a row', stamps: [0, 128, 128, 128, 512] },
  ];
  for (const { name, stamps } of cases) {
    const seen = frames(record(stamps));
    assert.equal(seen.size, stamps.length * kQuantum, name);
    for (let k = 0; k < stamps.length; ++k) {
      assert.equal(seen.get(k * kQuantum), k + 1, `${name}: quantum ${k}`);
      assert.equal(seen.get(k * kQuantum + kQuantum - 1), k + 1, `${name}: quantum ${k}`);
    }
  }
});

test('a jump ahead of the clock (quanta the browser did not render) stays a hole in the recording', () => {
  const posted = record([0, 128, 640, 768]);
  assert.deepEqual(posted.map((b) => [b.frame, b.samples.length]), [[0, 256], [640, 256]]);
});
