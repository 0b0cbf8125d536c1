// Tones through SDL's audio: the driver SDL_AUDIODRIVER names (SDL's disk driver in the lab),
// or, when no sound server answers, the first of SDL's device drivers that opens (ALSA on a
// desktop without a server), with the ALSA library's own error lines silenced: the window
// system says in one line of its own when there is no sound.
//
// SDL's audio thread asks for one buffer of 256 frames (5.3 ms) per pass. A short while after a
// run the thread is parked: pausing is not enough (SDL 2 keeps a paused device's thread waking
// once per buffer to feed it silence), holding the device's lock is: the thread blocks on it
// before its next pass, and runs on, at once and without reopening anything, when the lock is
// let go for the next run. SDL's lock belongs to the thread that takes it, so a keeper thread of
// ours takes it and lets it go; the audio thread must not lock its own device.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/sdl/tone_device.h"

namespace pm::host {

class SdlOutput final : public ToneOutput {
public:
    static constexpr int kBufferFrames = 256;

    // Opens the driver SDL_AUDIODRIVER names (SDL's own choice when it is unset), or with
    // `fallback` the first device driver that works other than a sound server's. nullptr and a
    // reason when none does; SDL's dummy driver counts as none.
    static std::unique_ptr<SdlOutput> open(ToneRenderer& renderer, bool fallback, std::string& reason);
    ~SdlOutput() override;

    void start() override;
    double heard_us(uint64_t frame) override;

private:
    explicit SdlOutput(ToneRenderer& renderer) : renderer_(renderer) {}
    static void audio_callback(void* self, uint8_t* stream, int length_bytes);
    void park_while_idle();

    ToneRenderer& renderer_;
    uint32_t device_ = 0;
    std::thread keeper_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool idle_ = false;  // the renderer said so; the keeper parks the thread
    bool parked_ = false;
    bool wanted_ = false;  // a run came while idle: let the thread go
    bool closing_ = false;
    // Where the latest pass put its first frame: heard one buffer after the pass.
    double anchor_us_ = 0;
    uint64_t anchor_frame_ = 0;
    uint64_t rendered_end_ = 0;  // the frame after the last one rendered
};

}  // namespace pm::host
