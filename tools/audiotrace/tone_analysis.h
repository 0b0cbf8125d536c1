// Finding tones in a raw capture of mono audio.
//
// The capture is cut into runs of sound at silences (at least a quarter of a millisecond of
// samples that are exactly zero; a sinusoid of 1 Hz or more at a level of 1/16 or more
// rounds to zero for only a sample or two as it crosses), and each run into tones: either the whole run is
// one tone, or it is cut into slices of a known length from the run's first sample. Each tone's frequency is
// the one whose best-fitting sinusoid (amplitude and phase free) leaves the least residue, searched in 1 Hz
// steps. Zero crossings only narrow that search: a tone of 10 ms at 10 Hz is a tenth of a cycle and has none,
// yet its curvature still tells 10 Hz from 9 or 11. The first and last millisecond of a tone longer than 4 ms
// are left out of the fit, so a fade or a boundary a sample or two off does not bias it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace audiotrace {

enum class SampleFormat { Signed16, Float32 };

// Samples scaled to -1..1, decoded from little-endian bytes; nullopt (and a reason) when the
// byte count is not a whole number of samples.
std::optional<std::vector<double>> decode_samples(std::span<const uint8_t> bytes, SampleFormat format,
                                                  std::string& error);

struct Tone {
    int64_t start_frame = 0;
    int64_t end_frame = 0;  // one past the last frame
    int frequency_hz = 0;   // 0 when the tone is too short to judge
    double level = 0.0;     // amplitude of the fitted sinusoid, full scale = 1
    double residue = 0.0;   // root-mean-square misfit, relative to `level`
    // Largest sample-to-sample step (the one into the tone's first sample included), relative
    // to the largest step a sinusoid of this level can make at the highest frequency of this
    // tone and its neighbours in the run. Around 1 for clean audio; a click shows as a much larger value.
    double step_ratio = 0.0;
};

struct Run {
    int64_t start_frame = 0;
    int64_t end_frame = 0;
};

struct Trace {
    std::vector<Run> runs;
    std::vector<Tone> tones;
};

struct AnalysisOptions {
    int sample_rate = 48000;
    int tone_ms = 0;  // 0: each run is one tone
};

Trace analyse(std::span<const double> samples, const AnalysisOptions& options);

// Frequency and fit of one stretch of samples; exposed for tests.
Tone fit_tone(std::span<const double> samples, int sample_rate);

// One line per tone, "start_ms end_ms frequency_hz level residue step_ratio", then
// "summary tones N runs R span_ms S audible_ms A gaps G longest_gap_ms L".
std::string format_trace(const Trace& trace, int sample_rate);

}  // namespace audiotrace
