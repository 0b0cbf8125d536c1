// What the page played, judged from its own samples: the page's recorder keeps every block
// with sound in it, stamped with its frame on the audio clock (?capture=1) and with the page
// clock's time at which that frame is heard. Times here are audio-clock seconds (`start`,
// `end`: lengths and gaps) and page-clock milliseconds (`startPerf`, `endPerf`: against the
// titles, which the page stamps on its clock).
'use strict';

const kSilent = 1e-6;  // below this a sample is silence (a tone's samples are ~0.25)

// The recorded blocks as runs of contiguous samples: [{ start (s), samples (Float32Array) }].
function runs(record) {
  const rate = record.sampleRate;
  const blocks = record.captured.slice().sort((a, b) => a.frame - b.frame);
  const out = [];
  let current = null;
  for (const block of blocks) {
    const samples = Float32Array.from(Object.values(block.samples));
    if (current && current.frame + current.parts.reduce((n, p) => n + p.length, 0) === block.frame) {
      current.parts.push(samples);
    } else {
      current = { frame: block.frame, perf: block.perf, parts: [samples] };
      out.push(current);
    }
  }
  return out.map((run) => {
    const length = run.parts.reduce((n, p) => n + p.length, 0);
    const samples = new Float32Array(length);
    let at = 0;
    for (const part of run.parts) { samples.set(part, at); at += part.length; }
    return { frame: run.frame, perf: run.perf, start: run.frame / rate, samples };
  });
}

// Stretches of sound: first to last audible sample, split wherever the sound stops for more
// than `gapLimit` seconds (a gap). Each: { start, end, samples, gaps: [{ at, length }] }.
function sounds(record, joinWithin = 0.25) {
  const rate = record.sampleRate;
  const stretches = [];
  for (const run of runs(record)) {
    const s = run.samples;
    let first = 0;
    while (first < s.length && Math.abs(s[first]) <= kSilent) ++first;
    let last = s.length - 1;
    while (last > first && Math.abs(s[last]) <= kSilent) --last;
    if (first > last) continue;
    stretches.push({ start: (run.frame + first) / rate, end: (run.frame + last + 1) / rate,
                     startPerf: run.perf + first / rate * 1000, endPerf: run.perf + (last + 1) / rate * 1000,
                     frame: run.frame + first, samples: s.subarray(first, last + 1) });
  }
  // Stretches closer than `joinWithin` belong to one sound with a gap between them.
  const merged = [];
  for (const stretch of stretches) {
    const previous = merged[merged.length - 1];
    if (previous && stretch.start - previous.end < joinWithin) {
      previous.gaps.push({ at: previous.end, length: stretch.start - previous.end });
      const samples = new Float32Array(stretch.frame + stretch.samples.length - previous.frame);
      samples.set(previous.samples, 0);
      samples.set(stretch.samples, stretch.frame - previous.frame);
      previous.samples = samples;
      previous.end = stretch.end;
      previous.endPerf = stretch.endPerf;
    } else {
      merged.push(Object.assign(stretch, { gaps: [] }));
    }
  }
  // Silence inside a stretch (a block that had sound, then zeros for more than 0.5 ms).
  for (const sound of merged) {
    const s = sound.samples;
    let quiet = 0;
    for (let i = 0; i < s.length; ++i) {
      if (Math.abs(s[i]) <= kSilent) { ++quiet; continue; }
      if (quiet > rate * 0.0005 && !sound.gaps.some((g) => Math.abs(g.at - (sound.start + (i - quiet) / rate)) < 0.001))
        sound.gaps.push({ at: sound.start + (i - quiet) / rate, length: quiet / rate });
      quiet = 0;
    }
  }
  return merged;
}

// Least-squares fit of a sine of `frequency` (free phase and amplitude) to samples[from, to):
// the share of the energy it leaves unexplained.
function misfit(samples, rate, from, to, frequency) {
  let ss = 0, sc = 0, cc = 0, ys = 0, yc = 0, yy = 0;
  for (let i = from; i < to; ++i) {
    const phase = 2 * Math.PI * frequency * (i - from) / rate;
    const sn = Math.sin(phase), cs = Math.cos(phase), y = samples[i];
    ss += sn * sn; sc += sn * cs; cc += cs * cs; ys += y * sn; yc += y * cs; yy += y * y;
  }
  const det = ss * cc - sc * sc;
  if (yy === 0 || det === 0) return 1;
  const a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  const explained = a * ys + b * yc;
  return Math.max(0, (yy - explained) / yy);
}

// The frequency among `candidates` that fits samples[from, to) best.
function bestFrequency(samples, rate, from, to, candidates) {
  let best = candidates[0], bestMisfit = Infinity;
  for (const frequency of candidates) {
    const m = misfit(samples, rate, from, to, frequency);
    if (m < bestMisfit) { best = frequency; bestMisfit = m; }
  }
  return { frequency: best, misfit: bestMisfit };
}

// The tones of a sound, slot by slot of `ms`: for each, the frequency that fits best among
// the expected one and its neighbours `step` Hz away.
function slots(sound, rate, ms, expected, step) {
  const length = Math.round(rate * ms / 1000);
  const out = [];
  for (let i = 0; i < expected.length; ++i) {
    // Leave out 0.5 ms at each edge: the fades and the frequency step sit there.
    const margin = Math.round(rate * 0.0005);
    const from = i * length + margin, to = Math.min(sound.samples.length, (i + 1) * length - margin);
    if (to - from < length / 2) break;
    const f = expected[i];
    out.push(bestFrequency(sound.samples, rate, from, to, [f - step, f, f + step].filter((x) => x > 0)));
  }
  return out;
}

module.exports = { runs, sounds, misfit, bestFrequency, slots };
