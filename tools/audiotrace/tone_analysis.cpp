// Runs, slices and sinusoid fits; see tone_analysis.h.
#include "tone_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>

namespace audiotrace {

namespace {

// Cuts the samples into runs of sound, cuts each run into tones, and fits a sinusoid to each tone
// by trying whole frequencies and keeping the one with the least squared error. The analysis
// passes over a run's tones twice: the first pass fits them, the second rates their steps, which
// needs the frequencies of both neighbours. Positions are frame numbers from the start of the
// capture, with ends one past the last frame; they become milliseconds only when the trace is
// formatted.
constexpr int kMinimumFitFrames = 16;

struct Sinusoid {
    double frequency_hz = 0.0;
    double cosine_weight = 0.0;
    double sine_weight = 0.0;
    // Infinity lets the first usable candidate win the search, and keeps a frequency that could
    // not be solved from replacing a real fit.
    double residue_energy = std::numeric_limits<double>::infinity();
};

// Least-squares fit of a·cos(ωn) + b·sin(ωn) at one frequency; n counts from `samples[0]`.
Sinusoid fit_at(std::span<const double> samples, double frequency_hz, int sample_rate) {
    const double omega = 2.0 * std::numbers::pi * frequency_hz / sample_rate;
    // Multiplying by this rotation steps the angle by omega per sample, so the loop needs no sine
    // or cosine call; the real part is the cosine and the imaginary part the sine.
    const std::complex<double> rotation = std::polar(1.0, omega);
    std::complex<double> phasor = 1.0;
    double sc = 0, ss = 0, cc = 0, nn = 0, cs = 0, energy = 0;
    for (double sample : samples) {
        const double c = phasor.real(), s = phasor.imag();
        sc += sample * c;
        ss += sample * s;
        cc += c * c;
        nn += s * s;
        cs += c * s;
        energy += sample * sample;
        phasor *= rotation;
    }
    // The weights a and b solve cc*a + cs*b = sc and cs*a + nn*b = ss by Cramer's rule. The
    // determinant nears zero when the sampled cosine and sine are almost proportional, or one of
    // them vanishes, and then the weights are not determined.
    const double determinant = cc * nn - cs * cs;
    Sinusoid fit;
    fit.frequency_hz = frequency_hz;
    if (std::abs(determinant) < 1e-12) {
        return fit;
    }
    fit.cosine_weight = (sc * nn - ss * cs) / determinant;
    fit.sine_weight = (ss * cc - sc * cs) / determinant;
    // For the least-squares weights, the squared error equals the signal's energy minus this
    // projection, so no second pass over the samples is needed.
    fit.residue_energy = energy - (fit.cosine_weight * sc + fit.sine_weight * ss);
    return fit;
}

int count_zero_crossings(std::span<const double> samples) {
    int crossings = 0;
    int previous_sign = 0;
    for (double sample : samples) {
        const int sign = (sample > 0) - (sample < 0);
        if (sign != 0 && previous_sign != 0 && sign != previous_sign) {
            ++crossings;
        }
        // Zeros keep the previous sign, so 3, 0, -2 counts as one crossing and 3, 0, 2 as none.
        previous_sign = sign != 0 ? sign : previous_sign;
    }
    return crossings;
}

// A sinusoid of f Hz crosses zero between 2fT - 1 and 2fT + 1 times in T seconds, so the
// crossings bound the search; 10 Hz of margin on each side covers rounding.
Sinusoid best_fit(std::span<const double> samples, int sample_rate) {
    const double seconds = static_cast<double>(samples.size()) / sample_rate;
    const int crossings = count_zero_crossings(samples);
    // A 10 ms tone at 48000 Hz reaches this point as 384 samples, or 0.008 s. With no crossings
    // the bounds come to -72 and 72, and the lower one is raised to 1, so 1 to 72 Hz are tried.
    const int lowest = std::max(1, static_cast<int>((crossings - 1) / (2 * seconds)) - 10);
    // The cap stays below half the sample rate, where the sine would be zero at every sample and
    // could not be fitted.
    const int highest = std::min(sample_rate / 2 - 1, static_cast<int>((crossings + 1) / (2 * seconds)) + 10);
    Sinusoid best;
    for (int frequency = lowest; frequency <= highest; ++frequency) {
        const Sinusoid candidate = fit_at(samples, frequency, sample_rate);
        if (candidate.residue_energy < best.residue_energy) {
            best = candidate;
        }
    }
    return best;
}

double model_value(const Sinusoid& fit, int sample_rate, double n) {
    const double angle = 2.0 * std::numbers::pi * fit.frequency_hz * n / sample_rate;
    return fit.cosine_weight * std::cos(angle) + fit.sine_weight * std::sin(angle);
}

std::vector<Run> find_runs(std::span<const double> samples, int sample_rate) {
    // At 48000 Hz this is 12 frames. After sound at frame 100, sound at 112 has 11 zeros before it
    // and continues the run; at 113 it has 12 and opens a new one.
    const int64_t silence_frames = sample_rate / 4000;
    std::vector<Run> runs;
    const int64_t count = static_cast<int64_t>(samples.size());
    int64_t last_sound = -1;
    for (int64_t i = 0; i < count; ++i) {
        if (samples[i] == 0.0) {
            continue;
        }
        if (runs.empty() || i - last_sound > silence_frames) {
            runs.push_back({i, i + 1});
        }
        // The end moves only on non-zero samples, so the silence after a run is not counted in it.
        runs.back().end_frame = i + 1;
        last_sound = i;
    }
    return runs;
}

double largest_step(std::span<const double> samples, int64_t start, int64_t end) {
    double largest = 0.0;
    for (int64_t i = start; i < end; ++i) {
        // This may read the sample before start, so samples must be the whole capture: a click
        // right at a tone's boundary is then counted. The time before the capture counts as
        // silence.
        const double previous = i > 0 ? samples[i - 1] : 0.0;
        largest = std::max(largest, std::abs(samples[i] - previous));
    }
    return largest;
}

// The bound for a tone's steps takes the higher frequency of it and its neighbours in the run:
// a slice whose start is found a sample off holds one sample of the next or previous tone.
void add_tones_of_run(std::span<const double> samples, const Run& run, const AnalysisOptions& options,
                      std::vector<Tone>& tones) {
    // Widening to 64 bits comes before the multiplication, which could overflow an int for a long
    // tone. Without a tone length the slice is the whole run, and the loop below runs once.
    const int64_t slice = options.tone_ms > 0 ? int64_t{options.tone_ms} * options.sample_rate / 1000
                                              : run.end_frame - run.start_frame;
    // The vector already holds the tones of earlier runs; this index keeps the neighbour lookup
    // below from reaching back across a silence.
    const size_t first = tones.size();
    for (int64_t start = run.start_frame; start < run.end_frame; start += slice) {
        const int64_t end = std::min(run.end_frame, start + slice);
        Tone tone = fit_tone(samples.subspan(start, end - start), options.sample_rate);
        tone.start_frame = start;
        tone.end_frame = end;
        tones.push_back(tone);
    }
    for (size_t i = first; i < tones.size(); ++i) {
        Tone& tone = tones[i];
        int step_hz = tone.frequency_hz;
        step_hz = std::max(step_hz, i > first ? tones[i - 1].frequency_hz : 0);
        step_hz = std::max(step_hz, i + 1 < tones.size() ? tones[i + 1].frequency_hz : 0);
        // Neighbouring samples of a sinusoid with amplitude A differ by at most 2A*sin(pi*f/rate):
        // level 0.5 at 1000 Hz and 48000 samples a second allows about 0.065. A tone too short to
        // fit has level 0, so its ratio is set to 0 instead of dividing by zero.
        const double allowed = 2.0 * tone.level * std::sin(std::numbers::pi * step_hz / options.sample_rate);
        tone.step_ratio = allowed > 0 ? largest_step(samples, tone.start_frame, tone.end_frame) / allowed
                                      : 0.0;
    }
}

}  // namespace

std::optional<std::vector<double>> decode_samples(std::span<const uint8_t> bytes, SampleFormat format,
                                                  std::string& error) {
    const size_t width = format == SampleFormat::Signed16 ? 2 : 4;
    if (bytes.size() % width != 0) {
        error = "the capture holds " + std::to_string(bytes.size()) + " bytes, not a whole number of " +
                std::to_string(width) + "-byte samples";
        return std::nullopt;
    }
    std::vector<double> samples(bytes.size() / width);
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint8_t* at = bytes.data() + i * width;
        if (format == SampleFormat::Signed16) {
            // Building the value from bytes gives the same result on any host byte order. The cast
            // restores the sign: FF FF is 65535 as an int and becomes -1.
            const auto value = static_cast<int16_t>(at[0] | (at[1] << 8));
            samples[i] = value / 32768.0;
        } else {
            // The top byte is widened to unsigned first, because shifting it as an int could reach
            // the sign bit.
            const uint32_t bits = at[0] | (at[1] << 8) | (at[2] << 16) | (uint32_t{at[3]} << 24);
            float value = 0;
            std::memcpy(&value, &bits, sizeof value);
            // A single NaN or infinity would spoil every sum of a fit, so such samples count as
            // silence. Finite values are not clamped, so a float capture can give levels above 1.
            samples[i] = std::isfinite(value) ? value : 0.0;
        }
    }
    return samples;
}

Tone fit_tone(std::span<const double> samples, int sample_rate) {
    Tone tone;
    if (samples.size() < kMinimumFitFrames) {
        return tone;
    }
    // Leave out the first and last millisecond of a longer tone (fades, boundary slack).
    const size_t edge = samples.size() > size_t(4 * sample_rate / 1000) ? size_t(sample_rate / 1000) : 0;
    const auto interior = samples.subspan(edge, samples.size() - 2 * edge);
    const Sinusoid fit = best_fit(interior, sample_rate);
    tone.frequency_hz = static_cast<int>(fit.frequency_hz);
    tone.level = std::hypot(fit.cosine_weight, fit.sine_weight);
    double misfit = 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        // The fit counts from the first interior sample, so the samples left out in front get
        // negative positions: with an edge of 48, sample 0 is at -48. Converting before
        // subtracting avoids unsigned wraparound. The misfit covers the edges too, so a fade
        // raises the residue without shifting the frequency.
        const double n = static_cast<double>(i) - static_cast<double>(edge);
        const double difference = samples[i] - model_value(fit, sample_rate, n);
        misfit += difference * difference;
    }
    const double rms = std::sqrt(misfit / static_cast<double>(samples.size()));
    tone.residue = tone.level > 0 ? rms / tone.level : 0.0;
    return tone;
}

Trace analyse(std::span<const double> samples, const AnalysisOptions& options) {
    Trace trace;
    trace.runs = find_runs(samples, options.sample_rate);
    for (const Run& run : trace.runs) {
        add_tones_of_run(samples, run, options, trace.tones);
    }
    return trace;
}

std::string format_trace(const Trace& trace, int sample_rate) {
    const auto ms = [&](int64_t frames) { return 1000.0 * static_cast<double>(frames) / sample_rate; };
    std::string text;
    char line[160];
    for (const Tone& tone : trace.tones) {
        std::snprintf(line, sizeof line, "%.3f %.3f %d %.4f %.4f %.2f\n", ms(tone.start_frame),
                      ms(tone.end_frame), tone.frequency_hz, tone.level, tone.residue, tone.step_ratio);
        text += line;
    }
    int64_t audible = 0, longest_gap = 0;
    for (size_t i = 0; i < trace.runs.size(); ++i) {
        audible += trace.runs[i].end_frame - trace.runs[i].start_frame;
        if (i > 0) {
            longest_gap = std::max(longest_gap, trace.runs[i].start_frame - trace.runs[i - 1].end_frame);
        }
    }
    const int64_t span = trace.runs.empty() ? 0
                                            : trace.runs.back().end_frame - trace.runs.front().start_frame;
    // Without the test for no runs, the unsigned subtraction would wrap to a huge count.
    const size_t gaps = trace.runs.empty() ? 0 : trace.runs.size() - 1;
    std::snprintf(line, sizeof line,
                  "summary tones %zu runs %zu span_ms %.3f audible_ms %.3f gaps %zu longest_gap_ms %.3f\n",
                  trace.tones.size(), trace.runs.size(), ms(span), ms(audible), gaps, ms(longest_gap));
    text += line;
    return text;
}

}  // namespace audiotrace
