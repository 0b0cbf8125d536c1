// Tones on the host's sound device, one after another without gaps.
//
// `play` queues one tone and blocks its caller until the tone is over; SDL's audio thread
// drains the queue through `render`. Samples are signed 16-bit, mono, 48000 Hz, in buffers of
// 256 frames (5.3 ms), and every tone lasts exactly duration_ms × 48 frames, so 99 tones of
// 10 ms make 990 ms of audio. Tones queued back to back form one run: the sine's phase carries
// on from tone to tone (no click at a change of pitch), and only a run's first and last
// millisecond are faded in and out.
//
// When the caller gets control back: a synchronous caller can queue its next tone only after
// play() has returned, yet the audio thread must have that tone before it renders the sample
// that follows. So a caller is released at the end of the callback pass after which its tone
// ends within two buffers, and has at least one buffer's time (5.3 ms) to queue the next;
// should it be later still, the audio thread waits for it (on a condition variable) before the
// tone's last millisecond: until 2 ms after the caller has got control back, or 50 ms if the
// caller has not run at all meanwhile (a busy machine). That millisecond plays at full level
// if a successor came and fades out if none did. play() thus returns 5.3 to 16 ms, plus the sound server's own
// latency, before the tone's last sample is heard: about a display frame early, which no
// listener can tell and which the screen's own latency makes up, in exchange for runs without
// gaps on a busy machine. A caller later than all that loses no sound: its tone starts a new
// run after a short silence. Closing the device lets queued sound play out first.
//
// The device is opened on first use and kept open for the process's life (reopening would
// truncate a capture made through SDL's disk driver). A short while after a run it is parked:
// SDL's audio thread waits, without waking, until the next tone, which it starts at once. A
// capture through the disk driver therefore holds no idle time after that moment, only sound
// and the silences shorter than the parking delay. Without a usable device (none, or only SDL's dummy driver) `play`
// keeps the time with a plain sleep, and one line on stderr says so once per process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "host/host.h"

namespace pm::host {

class ToneDevice {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kBufferFrames = 256;
    static constexpr int kFadeFrames = kSampleRate / 1000;  // one millisecond
    static constexpr int16_t kAmplitude = 8192;             // a quarter of full scale

    ToneDevice() = default;
    ~ToneDevice();
    ToneDevice(const ToneDevice&) = delete;
    ToneDevice& operator=(const ToneDevice&) = delete;

    // Sounds `frequency_hz` for `duration_ms` and returns when it is over (see above).
    // Frequencies of 0 or at and above half the sample rate play as silence of that length.
    ToneResult play(uint32_t frequency_hz, uint32_t duration_ms);

    // Blocks until every tone queued so far has been heard to its end. `play` returns a few
    // milliseconds early so that runs stay gapless; whatever the user is to see after a tone
    // (a new window title, a repaint) waits here first, so sight never runs ahead of sound.
    void wait_until_heard();

private:
    struct QueuedTone {
        uint32_t frequency_hz;
        uint64_t frames;
        uint64_t sequence;
    };
    enum class DeviceState { NotOpened, Open, Unavailable };

    bool ensure_open();
    void park_while_idle();
    static void audio_callback(void* self, uint8_t* stream, int length_bytes);
    void render(int16_t* out, int frames);
    void release_tones_ending_soon();
    void decide_tail_of_front_tone(std::unique_lock<std::mutex>& lock);
    int render_front_tone(int16_t* out, int frames);
    void end_run();

    // Serialises opening the device; never taken by the audio thread.
    std::mutex control_mutex_;
    DeviceState state_ = DeviceState::NotOpened;
    uint32_t device_ = 0;
    std::thread idle_keeper_;

    // Everything below is shared with the audio thread, under `queue_mutex_`.
    std::mutex queue_mutex_;
    std::condition_variable tone_released_;  // audio thread -> waiting play()
    std::condition_variable tone_queued_;    // play() -> audio thread waiting for a successor
    std::condition_variable run_ended_;      // audio thread -> idle keeper, wait_until_heard;
                                             // play() -> idle keeper; closing
    std::deque<QueuedTone> queue_;
    uint64_t next_sequence_ = 1;
    uint64_t released_sequence_ = 0;
    uint64_t returned_sequence_ = 0;  // the latest tone whose caller has got control back
    std::chrono::steady_clock::time_point last_return_{};
    bool run_has_ended_ = false;
    std::chrono::steady_clock::time_point run_written_{};  // when a run's last sample was rendered
    bool closing_ = false;
    // Rendering state of the current run (audio thread only, under the lock).
    double phase_cycles_ = 0.0;
    uint64_t frames_into_tone_ = 0;
    uint64_t frames_into_run_ = 0;
    bool front_tail_decided_ = false;
    bool front_fades_out_ = false;
};

}  // namespace pm::host
