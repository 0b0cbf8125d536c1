// The program's standard output and error (the trace) as the page gets them, run outside a
// browser: host.js replaces the runtime's writer, and the page must still get whole lines,
// each from its own file, however the program splits its writes.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

// host.js (after host_sound.js, as the link puts them) with the runtime around it reduced to what
// its writer touches; returns the writer the code would import and what reached the page and the
// runtime's own writer.
function loadWriter() {
  const memory = new ArrayBuffer(1 << 16);
  const got = { out: [], err: [], runtime: [] };
  const scope = {
    Module: { tamselSettings: {} },
    performance, TextDecoder, Uint8Array, Uint32Array, console, atob,
    HEAPU8: new Uint8Array(memory),
    HEAPU32: new Uint32Array(memory),
    out: (line) => got.out.push(line),
    err: (line) => got.err.push(line),
    _fd_write: (fd) => { got.runtime.push(fd); return 0; },
    wasmBinaryFile: 'data:application/octet-stream;base64,AA==',
    WebAssembly: { instantiate: () => new Promise(() => {}) },
    abort: (what) => { throw new Error(what); },
  };
  const script = ['host_sound.js', 'host.js'].map((file) => fs.readFileSync(path.join(__dirname, '..', file), 'utf8'));
  vm.runInNewContext(script.join('\n'), scope);
  const imports = { a: { h: scope._fd_write, other: () => 0 } };
  scope.Module.instantiateWasm(imports, () => {});
  assert.notEqual(imports.a.h, scope._fd_write, 'the runtime\'s writer is replaced');
  // One write of the given pieces (each an entry of the write's list), as the program's
  // standard library makes it.
  let next = 4096;
  const write = (fd, ...pieces) => {
    const list = 1024, written = 1020;
    pieces.forEach((piece, i) => {
      const bytes = typeof piece === 'string' ? Buffer.from(piece, 'utf8') : Buffer.from(piece);
      scope.HEAPU8.set(bytes, next);
      scope.HEAPU32[(list >> 2) + 2 * i] = next;
      scope.HEAPU32[(list >> 2) + 2 * i + 1] = bytes.length;
      next += bytes.length;
    });
    assert.equal(imports.a.h(fd, list, pieces.length, written), 0);
    return scope.HEAPU32[written >> 2];
  };
  return { write, got };
}

test('the page gets whole lines from each file, however the writes split them', () => {
  const { write, got } = loadWriter();
  const first = ['WinCreateWindow frame', ' "Tamsel"\n   3.9 ms  sent'];
  assert.equal(write(1, ...first), Buffer.byteLength(first.join('')), 'every byte is taken');
  assert.deepEqual(got.out, ['WinCreateWindow frame "Tamsel"']);
  write(2, 'an err');                         // a line of the other file in between
  write(1, ' WM_CREATE\n', '\n');
  write(2, 'or\n');
  assert.deepEqual(got.out, ['WinCreateWindow frame "Tamsel"', '   3.9 ms  sent WM_CREATE', '']);
  assert.deepEqual(got.err, ['an error']);
  // A character of several bytes split between two writes.
  write(1, [0x4e, 0x6f, 0xc3]);
  write(1, [0xa9, 0x6c, 0x0a]);
  assert.equal(got.out.at(-1), 'Noél');
  // Other files are the runtime's.
  write(3, 'x\n');
  assert.deepEqual(got.runtime, [3]);
  assert.equal(got.out.length, 4);
});
