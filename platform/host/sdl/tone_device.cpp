// The timeline of tones and its renderer; see tone_device.h for how a run flows.
#include "host/sdl/tone_device.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/precise_clock.h"
#include "host/program_name.h"
#include "host/sdl/pulse_output.h"
#include "host/sdl/sdl_output.h"

namespace pm::host {

namespace {

static_assert(ToneDevice::kSampleRate % 1000 == 0, "a millisecond must be a whole number of frames");
constexpr uint64_t kFramesPerMillisecond = ToneDevice::kSampleRate / 1000;
constexpr uint64_t kIdleFrames = uint64_t(std::chrono::milliseconds(ToneDevice::kIdleAfterRun).count()) *
                                 kFramesPerMillisecond;
// How long the first tone waits, at most, for a connection begun at start-up; a server that
// answers at all answers in milliseconds.
constexpr auto kConnectLimit = std::chrono::seconds(2);
// An output whose clock stops (a server that hangs) holds a caller at most this long past the
// moment its tone ends by the wall clock.
constexpr uint64_t kStalledOutputUs = 300'000;
// A server that went away is tried again at the start of a run, at most this often.
constexpr uint64_t kReconnectEveryUs = 2'000'000;

bool sdl_driver_named() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver != nullptr && *driver != '\0';
}

}  // namespace

ToneDevice::ToneDevice() {
    if (!sdl_driver_named()) {
        pulse_ = std::make_unique<PulseOutput>(*this);
        pulse_->connect();
    }
}

ToneDevice::ToneDevice(OutputFactory make_output) : make_output_(std::move(make_output)) {}

ToneDevice::~ToneDevice() {
    // Callers return a little before their tone has been heard to the end; let the rest play
    // out rather than cut it off at exit.
    wait_until_heard();
    std::lock_guard lock(output_mutex_);
    output_ = nullptr;
    fallback_.reset();
    pulse_.reset();
}

ToneOutput* ToneDevice::open_output() {
    std::string reason;
    if (make_output_) {
        fallback_ = make_output_(*this);
        reason = "the test's output";
    } else if (pulse_) {
        if (pulse_->wait_ready(kConnectLimit, reason)) return pulse_.get();
        pulse_.reset();
        fallback_ = SdlOutput::open(*this, true, reason);
    } else {
        fallback_ = SdlOutput::open(*this, false, reason);
    }
    if (!fallback_)
        std::fprintf(stderr, "%s: no sound device (%s): tones will be silent\n", program_name(),
                     reason.c_str());
    return fallback_.get();
}

// The output to play on, opened on first use; nullptr while there is none. A server that has
// gone is said once, and tried again now and then.
ToneOutput* ToneDevice::output() {
    std::lock_guard lock(output_mutex_);
    if (!output_opened_) {
        output_opened_ = true;
        output_ = open_output();
    }
    if (output_ == nullptr || !output_->lost()) return output_;
    if (!lost_said_) {
        lost_said_ = true;
        std::fprintf(stderr, "%s: the sound server went away: tones will be silent until it is back\n",
                     program_name());
    }
    {
        std::lock_guard timeline_lock(mutex_);
        timeline_.clear();  // nothing renders it any more, nor may a new connection
    }
    const uint64_t now = monotonic_us();
    if (pulse_ && output_ == pulse_.get() && now >= reconnect_after_us_) {
        reconnect_after_us_ = now + kReconnectEveryUs;
        pulse_->reconnect();
    }
    return nullptr;
}

ToneResult ToneDevice::play(uint32_t frequency_hz, uint32_t duration_ms) {
    if (duration_ms == 0) {
        return ToneResult::Played;
    }
    ToneOutput* out = output();
    const uint64_t now = monotonic_us();
    uint64_t nominal_end = 0;
    uint64_t end = 0;
    bool new_run = false;
    {
        std::lock_guard lock(mutex_);
        nominal_end_us_ = std::max(now, nominal_end_us_) + uint64_t{duration_ms} * 1000;
        nominal_end = nominal_end_us_;
        if (out != nullptr) {
            // A tone whose last millisecond has been rendered (faded out) has ended its run.
            new_run = timeline_.empty() || timeline_.back().tail_decided;
            const uint64_t first_free = rendered_ + out->run_start_frames();
            const uint64_t start = timeline_.empty() ? first_free
                                   : new_run         ? std::max(first_free, timeline_.back().end())
                                                     : timeline_.back().end();
            timeline_.push_back(
                {start, uint64_t{duration_ms} * kFramesPerMillisecond, frequency_hz, new_run});
            end = last_end_ = timeline_.back().end();
            last_player_ = std::this_thread::get_id();
            idle_from_ = end + kIdleFrames;
            sounding_.store(true, std::memory_order_release);
        }
    }
    if (out == nullptr) {
        sleep_until_us(nominal_end);
        return ToneResult::Silent;
    }
    if (new_run) out->start();
    wait_until(out, end, double(std::chrono::microseconds(kLead).count()), nominal_end);
    return ToneResult::Played;
}

// Sleeps until `frame` is `lead_us` from being heard by the output's clock. Should the output
// stop (its server gone, or hung), the wall clock takes over: the time is kept either way.
void ToneDevice::wait_until(ToneOutput* out, uint64_t frame, double lead_us, uint64_t nominal_us) {
    const uint64_t cap = nominal_us + kStalledOutputUs;
    for (;;) {
        if (out->lost()) {
            sleep_until_us(nominal_us);
            return;
        }
        const uint64_t now = monotonic_us();
        const double due = out->heard_us(frame) - lead_us;
        if (due <= double(now) || now >= cap) return;
        // The clock may move as the server reports; look again at least every 20 ms.
        sleep_until_us(std::min({uint64_t(due) + 1, cap, now + 20'000}));
    }
}

void ToneDevice::wait_until_heard() {
    if (!sounding_.load(std::memory_order_acquire)) return;
    ToneOutput* out = nullptr;
    {
        std::lock_guard lock(output_mutex_);
        out = output_;
    }
    uint64_t end = 0;
    uint64_t nominal = 0;
    {
        std::lock_guard lock(mutex_);
        end = last_end_;
        nominal = nominal_end_us_;
    }
    if (out != nullptr) {
        {
            // The thread that queued the last tone queues nothing more before it has heard
            // that tone's end: the tail may be rendered now. (It still fades only if no other
            // thread has queued a tone by then.)
            std::lock_guard lock(mutex_);
            if (last_end_ == end && last_player_ == std::this_thread::get_id()) tail_awaited_ = end;
        }
        wait_until(out, end, 0.0, nominal);
    }
    std::lock_guard lock(mutex_);
    if (last_end_ == end) sounding_.store(false, std::memory_order_release);
}

size_t ToneDevice::frames_queued() {
    std::lock_guard lock(mutex_);
    // Up to the last tone's tail, whether it fades being decided only when it must be
    // rendered; or to its end once a caller waits for that end.
    const uint64_t until = tail_awaited_ == last_end_ ? last_end_ : last_end_ - uint64_t{kFadeFrames};
    return timeline_.empty() || until <= rendered_ ? 0 : size_t(until - rendered_);
}

uint64_t ToneDevice::render(int16_t* out, size_t frames, bool& keep_asking) {
    std::lock_guard lock(mutex_);
    const uint64_t first = rendered_;
    for (size_t i = 0; i < frames; ++i) {
        const uint64_t frame = first + i;
        while (!timeline_.empty() && timeline_.front().end() <= frame) timeline_.pop_front();
        if (timeline_.empty() || frame < timeline_.front().start) {
            out[i] = 0;
            continue;
        }
        Tone& tone = timeline_.front();
        const uint64_t into = frame - tone.start;
        if (into == 0 && tone.starts_run) {
            sine_.restart();
            frames_into_run_ = 0;
        }
        // The tail: full level if a successor follows on, faded out (ending the run) if not.
        if (!tone.tail_decided && into + kFadeFrames >= tone.frames) {
            tone.fades_out = timeline_.size() < 2 || timeline_[1].start != tone.end();
            tone.tail_decided = true;
        }
        double gain = sine::fade_in(frames_into_run_);
        if (tone.fades_out) gain = std::min(gain, sine::fade_out(tone.frames - into));
        out[i] = sine_.next(tone.frequency_hz, gain);
        ++frames_into_run_;
    }
    rendered_ = first + frames;
    keep_asking = !timeline_.empty() || rendered_ < idle_from_;
    return first;
}

}  // namespace pm::host
