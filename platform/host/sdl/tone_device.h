// Tones on the host's sound output, one after another without gaps.
//
// The tones live on a timeline of frames (signed 16-bit, mono, 48000 Hz) that the output
// renders from whenever it asks, in whatever bursts it asks in; the output never waits for a
// caller. `play` puts its tone at the exact end of the tone before it, or, once the timeline
// has run dry, starts a new run at the first frame the output has not rendered yet; every tone
// lasts exactly duration_ms × 48 frames, so 99 tones of 10 ms make 990 ms of audio. Within a
// run the sine's phase carries on from tone to tone (no click at a change of pitch); a run's
// first millisecond fades in, and a tone's last millisecond fades out only if no successor is
// on the timeline when that millisecond is rendered, which ends the run.
//
// When the caller gets control back: when its tone's end is kLead away from being heard, by
// the output's own clock of what has left it (a sound server's timing, not what it was handed).
// A synchronous caller can queue its next tone only after play() has returned; kLead is what
// it has for that, and it must cover how early the output renders a tail (a sound server's:
// 40 ms before it is heard at the earliest, see pulse_output.cpp) plus how late a caller can
// run on a busy machine (30 ms and more seen with two cores fully loaded): 100 ms leaves the
// caller about 60 ms. A caller later still loses no sound, its tone starts a new run after a
// short silence. A caller that waits to hear its last tone's end lets that tail be rendered at
// once (frames_queued()): nothing of its can follow. The lead is not seen or heard: titles,
// presents and pauses wait until the sound has been heard. The window system asks for that
// wait (Host::wait_until_heard, which the SDL host answers with wait_until_heard() here)
// before whatever the user is to see after a tone, so sight never runs ahead of sound.
//
// The outputs (pulse_output.h, sdl_output.h): a sound server through libpulse (PulseAudio, or PipeWire
// through pipewire-pulse), connected in the background as the device is made; SDL's audio when
// SDL_AUDIODRIVER names a driver, and as the fallback when no server answers. A short while
// after a run the output stops asking (the stream is corked, SDL's thread parked), so an idle
// program does not wake. Without a usable output `play` keeps the time with a plain sleep, and
// one line on stderr says so once per process; a server that goes away mid-run is said once,
// the time is kept silently, and a later run tries it again (at most every 2 s).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <pthread.h>

#include "host/host.h"
#include "host/sine.h"

namespace pm::host {

// A mutex whose holder runs at the priority of its highest waiter. An output's thread may run
// at a real-time priority; it must not wait behind a caller that the machine preempted while
// that caller held the timeline, or the server runs dry on a busy machine.
class InheritingMutex {
public:
    InheritingMutex() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~InheritingMutex() { pthread_mutex_destroy(&mutex_); }
    InheritingMutex(const InheritingMutex&) = delete;
    InheritingMutex& operator=(const InheritingMutex&) = delete;
    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }

private:
    pthread_mutex_t mutex_;
};

class PulseOutput;

// What the timeline renders into; outputs call it from their own thread.
class ToneRenderer {
public:
    virtual ~ToneRenderer() = default;
    // Fills `frames` samples that follow the ones rendered before and returns the number of the
    // first (frames are counted from the first one ever rendered). `keep_asking` turns false
    // once the timeline has been dry for a while: the output may then stop asking until start().
    virtual uint64_t render(int16_t* out, size_t frames, bool& keep_asking) = 0;
    // Frames from the next one to render to the last tone's tail (its last millisecond, which
    // fades only if no successor comes before it is rendered), or to its end once a caller
    // waits to hear that end (nothing of its can follow before). An output
    // that starts a run by writing ahead of its own asking writes no more than these: the
    // caller queues the run's next tones only once play() has returned.
    virtual size_t frames_queued() = 0;
};

// The device side: an output that asks a ToneRenderer for sound.
class ToneOutput {
public:
    virtual ~ToneOutput() = default;
    // A run has been queued: make sure the output asks for sound (again).
    virtual void start() = 0;
    // Monotonic microseconds at which rendered frame `frame` (counted from the first frame the
    // output ever rendered) is heard, by the output's clock; an estimate, possibly in the past.
    virtual double heard_us(uint64_t frame) = 0;
    // The output has gone (a sound server that ended): it renders nothing any more.
    virtual bool lost() { return false; }
    // Silence before a new run's first frame. An output that renders a whole request at once
    // (a server's) would otherwise reach the first tone's tail before a caller preempted on a
    // busy machine has queued the second; the first tone then fades out and the run breaks.
    virtual uint64_t run_start_frames() { return 0; }
};

class ToneDevice final : public ToneRenderer {
public:
    // The sound's format and level (host/sine.h).
    static constexpr int kSampleRate = sine::kSampleRate;
    static constexpr int kFadeFrames = sine::kFadeFrames;
    static constexpr int16_t kAmplitude = sine::kAmplitude;
    static constexpr auto kLead = std::chrono::milliseconds(100);
    // How long the timeline stays dry before render() lets the output stop asking.
    static constexpr auto kIdleAfterRun = std::chrono::milliseconds(200);

    // The output the environment calls for (see above); the server connects from now on.
    ToneDevice();
    // For tests: the output made by `make_output` on first use (nullptr: no sound device).
    using OutputFactory = std::function<std::unique_ptr<ToneOutput>(ToneRenderer&)>;
    explicit ToneDevice(OutputFactory make_output);
    ~ToneDevice() override;
    ToneDevice(const ToneDevice&) = delete;
    ToneDevice& operator=(const ToneDevice&) = delete;

    // Sounds `frequency_hz` for `duration_ms` and returns kLead before its end is heard.
    // Frequencies of 0 or at and above half the sample rate play as silence of that length.
    ToneResult play(uint32_t frequency_hz, uint32_t duration_ms);

    // Blocks until every tone queued so far has been heard to its end.
    void wait_until_heard();

    uint64_t render(int16_t* out, size_t frames, bool& keep_asking) override;
    size_t frames_queued() override;

private:
    struct Tone {
        uint64_t start;  // frame
        uint64_t frames;
        uint32_t frequency_hz;
        bool starts_run;
        bool tail_decided = false;
        bool fades_out = false;
        uint64_t end() const { return start + frames; }
    };

    ToneOutput* output();
    ToneOutput* open_output();
    void wait_until(ToneOutput* output, uint64_t frame, double lead_us, uint64_t nominal_us);

    OutputFactory make_output_;
    // Opening the output; never taken by an output's thread.
    std::mutex output_mutex_;
    bool output_opened_ = false;
    std::unique_ptr<PulseOutput> pulse_;  // the server, while it is the output in use
    std::unique_ptr<ToneOutput> fallback_;
    ToneOutput* output_ = nullptr;
    bool lost_said_ = false;
    uint64_t reconnect_after_us_ = 0;

    // The timeline, shared with the output's thread under `mutex_`.
    InheritingMutex mutex_;
    std::deque<Tone> timeline_;
    uint64_t rendered_ = 0;        // the next frame the output will render
    uint64_t last_end_ = 0;        // end frame of the latest tone queued
    uint64_t idle_from_ = 0;       // render() reports idle from this frame on
    uint64_t nominal_end_us_ = 0;  // when the latest tone ends by the wall clock alone
    uint64_t tail_awaited_ = 0;    // end frame a caller waits to hear (see frames_queued())
    std::thread::id last_player_;  // the thread that queued the latest tone
    std::atomic<bool> sounding_{false};
    // Rendering state of the current run (output thread, under the lock).
    sine::Sine sine_;  // its phase carries on from tone to tone
    uint64_t frames_into_run_ = 0;
};

}  // namespace pm::host
