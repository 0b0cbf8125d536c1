// Tone queue, sine renderer and SDL audio device; see tone_device.h for how a run flows.
#include "host/sdl/tone_device.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "host/sdl/precise_clock.h"

namespace pm::host {

namespace {

static_assert(ToneDevice::kSampleRate % 1000 == 0, "a millisecond must be a whole number of frames");
constexpr uint64_t kFramesPerMillisecond = ToneDevice::kSampleRate / 1000;
// How long after a released caller has got control back the audio thread still waits for it to
// queue a next tone; a caller that has not run yet at all (a busy machine) is waited for up to
// the longer limit. Both block SDL's audio thread, so both stay short.
constexpr auto kSuccessorGrace = std::chrono::milliseconds(2);
constexpr auto kStarvedCallerLimit = std::chrono::milliseconds(50);
// A caller is released when its tone ends within this many frames of what has been rendered.
constexpr uint64_t kReleaseAheadFrames = 2 * ToneDevice::kBufferFrames;
// Longest wait for queued sound to finish when the device closes; only a stalled device takes it.
constexpr auto kDrainLimit = std::chrono::seconds(2);
// How long the device keeps running on silence after a run before SDL's audio thread is parked:
// long enough for the sound server to play out what it holds (and for a capture through SDL's
// disk driver to flush its 4 KiB stdio buffer, eight of our buffers), short enough that an idle
// program soon stops waking.
constexpr auto kIdleBeforeParking = std::chrono::milliseconds(200);

void warn_once(const char* reason) {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) {
        const char* program = program_invocation_short_name ? program_invocation_short_name : "tamsel";
        std::fprintf(stderr, "%s: no sound device (%s): tones will be silent\n", program, reason);
    }
}

bool is_audible(uint32_t frequency_hz) {
    // At or above half the sample rate a tone would alias to a different, wrong pitch.
    return frequency_hz > 0 && frequency_hz < ToneDevice::kSampleRate / 2;
}

}  // namespace

ToneDevice::~ToneDevice() {
    {
        // Callers return a little before their tone has been heard to the end; let the rest
        // play out rather than cut it off at exit.
        std::unique_lock queue_lock(queue_mutex_);
        if (state_ == DeviceState::Open) {
            run_ended_.wait_for(queue_lock, kDrainLimit, [&] { return queue_.empty(); });
        }
        closing_ = true;
    }
    tone_queued_.notify_all();
    tone_released_.notify_all();
    run_ended_.notify_all();
    if (idle_keeper_.joinable()) {  // it lets SDL's thread go before it ends
        idle_keeper_.join();
    }
    if (state_ == DeviceState::Open) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

ToneResult ToneDevice::play(uint32_t frequency_hz, uint32_t duration_ms) {
    if (duration_ms == 0) {
        return ToneResult::Played;
    }
    if (!ensure_open()) {
        sleep_for_us(uint64_t{duration_ms} * 1000);
        return ToneResult::Silent;
    }
    std::unique_lock queue_lock(queue_mutex_);
    const uint64_t sequence = next_sequence_++;
    queue_.push_back({frequency_hz, uint64_t{duration_ms} * kFramesPerMillisecond, sequence});
    tone_queued_.notify_one();
    run_ended_.notify_all();  // the idle keeper lets a parked audio thread go
    tone_released_.wait(queue_lock, [&] { return released_sequence_ >= sequence || closing_; });
    returned_sequence_ = std::max(returned_sequence_, sequence);
    last_return_ = std::chrono::steady_clock::now();
    tone_queued_.notify_one();
    return ToneResult::Played;
}

void ToneDevice::wait_until_heard() {
    std::unique_lock queue_lock(queue_mutex_);
    if (state_ != DeviceState::Open) {
        return;
    }
    run_ended_.wait_for(queue_lock, kDrainLimit, [&] { return queue_.empty() || closing_; });
    // The last buffer rendered is still on its way to the speaker: about one buffer's time.
    const auto heard = run_written_ + std::chrono::microseconds(uint64_t{kBufferFrames} * 1'000'000 / kSampleRate);
    queue_lock.unlock();
    std::this_thread::sleep_until(heard);
}

bool ToneDevice::ensure_open() {
    std::lock_guard control_lock(control_mutex_);
    if (state_ != DeviceState::NotOpened) {
        return state_ == DeviceState::Open;
    }
    state_ = DeviceState::Unavailable;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        warn_once(SDL_GetError());
        return false;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver != nullptr && std::strcmp(driver, "dummy") == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        warn_once("SDL's dummy audio driver makes no sound");
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = kSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = kBufferFrames;
    wanted.callback = &ToneDevice::audio_callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts for the hardware, and a capture holds our format.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
        warn_once(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    state_ = DeviceState::Open;
    // The device runs from now on; between runs the idle keeper parks its thread instead.
    SDL_PauseAudioDevice(device_, 0);
    idle_keeper_ = std::thread(&ToneDevice::park_while_idle, this);
    return true;
}

// Parks SDL's audio thread a moment after each run, so that an idle program does not wake.
// Pausing is not enough: SDL 2 keeps a paused device's thread waking once per buffer to feed it
// silence. Holding the device's lock is: the thread blocks on it before its next pass, and
// runs on, at once and without reopening anything, when the lock is let go for the next tone.
// SDL's lock belongs to the thread that takes it, so this thread takes it and lets it go; and
// it runs apart from the audio thread, which must not lock its own device.
void ToneDevice::park_while_idle() {
    std::unique_lock queue_lock(queue_mutex_);
    for (;;) {
        run_ended_.wait(queue_lock, [&] { return run_has_ended_ || closing_; });
        run_has_ended_ = false;
        const bool tone_came = run_ended_.wait_for(queue_lock, kIdleBeforeParking,
                                                   [&] { return !queue_.empty() || closing_; });
        if (closing_) {
            return;
        }
        if (tone_came) {
            continue;
        }
        queue_lock.unlock();
        SDL_LockAudioDevice(device_);
        queue_lock.lock();
        run_ended_.wait(queue_lock, [&] { return !queue_.empty() || closing_; });
        SDL_UnlockAudioDevice(device_);
    }
}

void ToneDevice::audio_callback(void* self, uint8_t* stream, int length_bytes) {
    static_cast<ToneDevice*>(self)->render(reinterpret_cast<int16_t*>(stream),
                                           length_bytes / static_cast<int>(sizeof(int16_t)));
}

void ToneDevice::render(int16_t* out, int frames) {
    std::unique_lock queue_lock(queue_mutex_);
    int done = 0;
    while (done < frames) {
        if (queue_.empty()) {
            std::fill(out + done, out + frames, int16_t{0});
            break;
        }
        const uint64_t remaining = queue_.front().frames - frames_into_tone_;
        if (!front_tail_decided_ && remaining <= kFadeFrames) {
            decide_tail_of_front_tone(queue_lock);
            continue;
        }
        done += render_front_tone(out + done, frames - done);
    }
    release_tones_ending_soon();
}

// Lets go the callers of tones that end within the next two callback passes: each then has at
// least a buffer's time to queue its successor before a pass needs it.
void ToneDevice::release_tones_ending_soon() {
    const uint64_t before = released_sequence_;
    uint64_t frames_to_end = 0;
    for (const QueuedTone& tone : queue_) {
        frames_to_end += tone.frames - (&tone == &queue_.front() ? frames_into_tone_ : 0);
        if (frames_to_end > kReleaseAheadFrames) {
            break;
        }
        released_sequence_ = std::max(released_sequence_, tone.sequence);
    }
    if (released_sequence_ != before) {
        tone_released_.notify_all();
    }
}

// The front tone's last millisecond is next. Its caller has normally been released a pass
// ago and queued the next tone already; if not, wait until it has had control back and a
// moment more. With no successor, that millisecond fades out and the run ends.
void ToneDevice::decide_tail_of_front_tone(std::unique_lock<std::mutex>& queue_lock) {
    if (released_sequence_ < queue_.front().sequence) {
        released_sequence_ = queue_.front().sequence;
        tone_released_.notify_all();
    }
    const uint64_t front = queue_.front().sequence;
    const auto limit = std::chrono::steady_clock::now() + kStarvedCallerLimit;
    while (queue_.size() == 1 && !closing_) {
        const auto until = returned_sequence_ >= front ? std::min(limit, last_return_ + kSuccessorGrace)
                                                       : limit;
        if (tone_queued_.wait_until(queue_lock, until) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= until) {
            break;
        }
    }
    front_fades_out_ = queue_.size() == 1;
    front_tail_decided_ = true;
}

// Renders the front tone up to the end of `out`, the start of its tail (until the tail has
// been decided) or its end, whichever comes first; returns the frames written.
int ToneDevice::render_front_tone(int16_t* out, int frames) {
    const QueuedTone& tone = queue_.front();
    const uint64_t remaining = tone.frames - frames_into_tone_;
    const uint64_t until = front_tail_decided_ ? remaining : remaining - kFadeFrames;
    const int count = static_cast<int>(std::min<uint64_t>(until, static_cast<uint64_t>(frames)));
    const bool audible = is_audible(tone.frequency_hz);
    const double step = static_cast<double>(tone.frequency_hz) / kSampleRate;
    for (int i = 0; i < count; ++i) {
        double gain = std::min(1.0, (static_cast<double>(frames_into_run_) + 0.5) / kFadeFrames);
        if (front_fades_out_) {
            const double left = static_cast<double>(remaining - static_cast<uint64_t>(i));
            gain = std::min(gain, (left - 0.5) / kFadeFrames);
        }
        const double value = audible ? std::sin(2.0 * std::numbers::pi * phase_cycles_) : 0.0;
        out[i] = static_cast<int16_t>(std::lround(kAmplitude * gain * value));
        phase_cycles_ += step;
        phase_cycles_ -= std::floor(phase_cycles_);
        ++frames_into_run_;
    }
    frames_into_tone_ += static_cast<uint64_t>(count);
    if (frames_into_tone_ == tone.frames) {
        queue_.pop_front();
        // A tone that has faded out ends its run even if a successor came meanwhile: that
        // successor must fade in from silence, not carry on at full level.
        const bool run_over = front_fades_out_ || queue_.empty();
        frames_into_tone_ = 0;
        front_tail_decided_ = false;
        front_fades_out_ = false;
        if (run_over) {
            end_run();
        }
    }
    return count;
}

void ToneDevice::end_run() {
    phase_cycles_ = 0.0;
    frames_into_run_ = 0;
    run_has_ended_ = true;
    run_written_ = std::chrono::steady_clock::now();
    run_ended_.notify_all();
}

}  // namespace pm::host
