// The tones' sound: a sine at a quarter of full scale, 48000 signed 16-bit mono frames a
// second, fading in and out over a millisecond.
//
// One voice for both places that make it: the tone device renders it live for the sound
// output (sdl/tone_device.cpp), the headless host for its recording (headless/headless_host.cpp),
// so a recording holds exactly the samples the program played. A run of gapless tones is one
// Sine whose phase carries on from tone to tone, so a change of pitch does not click; the fade
// in at a run's first frames and the fade out at its last are the caller's to apply, since only
// the caller knows where a run ends.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace pm::host::sine {

constexpr int kSampleRate = 48000;
constexpr int kFadeFrames = kSampleRate / 1000;  // one millisecond
constexpr int16_t kAmplitude = 8192;             // a quarter of full scale

// At or above half the sample rate a tone would alias to a different, wrong pitch: it is silent.
constexpr bool is_audible(uint32_t frequency_hz) {
    return frequency_hz > 0 && frequency_hz < kSampleRate / 2;
}

// The level of a run's frame `frames_in` frames after its start: rising over the first
// millisecond, full after it.
inline double fade_in(uint64_t frames_in) {
    return std::min(1.0, (double(frames_in) + 0.5) / kFadeFrames);
}
// The level of a frame `frames_left` frames before the run's end (1 for its last frame):
// falling over the last millisecond; above 1 before it, so only its minimum with fade_in counts.
inline double fade_out(uint64_t frames_left) {
    return (double(frames_left) - 0.5) / kFadeFrames;
}

// A sine whose phase (in cycles, 0 to 1) carries on from sample to sample.
class Sine {
public:
    // Back to phase 0, where a new run starts.
    void restart() { phase_ = 0.0; }
    // The next frame of a tone of `frequency_hz` at `gain` (0 to 1); the phase moves on by one
    // frame, also through a silent tone.
    int16_t next(uint32_t frequency_hz, double gain) {
        const double value = is_audible(frequency_hz) ? std::sin(2.0 * std::numbers::pi * phase_) : 0.0;
        phase_ += double(frequency_hz) / kSampleRate;
        phase_ -= std::floor(phase_);
        return static_cast<int16_t>(std::lround(kAmplitude * gain * value));
    }

private:
    double phase_ = 0.0;
};

}  // namespace pm::host::sine
