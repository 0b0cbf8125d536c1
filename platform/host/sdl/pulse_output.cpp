// A sound server's playback stream as a tone output; see pulse_output.h.
#include "host/sdl/pulse_output.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/precise_clock.h"
#include "host/program_name.h"

namespace pm::host {

namespace {

constexpr double kRate = ToneDevice::kSampleRate;
constexpr size_t kBytesPerFrame = sizeof(int16_t);
// Timing updates while a run plays: often enough to follow the server's clock closely, rare
// enough to cost next to nothing.
constexpr uint64_t kTimingEveryUs = 5'000;

size_t bytes_for(std::chrono::microseconds duration) {
    return size_t(duration.count()) * ToneDevice::kSampleRate / 1'000'000 * kBytesPerFrame;
}

void forget(pa_operation* operation) {
    if (operation) pa_operation_unref(operation);
}

}  // namespace

PulseOutput::PulseOutput(ToneRenderer& renderer) : renderer_(renderer) {}

PulseOutput::~PulseOutput() {
    if (!mainloop_) return;
    pa_threaded_mainloop_lock(mainloop_);
    drop_connection();
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

void PulseOutput::connect() {
    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_) {
        set_state(State::Failed, "cannot start libpulse's mainloop");
        return;
    }
    pa_threaded_mainloop_set_name(mainloop_, "sound");
    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
        set_state(State::Failed, "cannot start libpulse's mainloop");
        return;
    }
    reconnect();
}

void PulseOutput::reconnect() {
    if (!mainloop_) return;
    pa_threaded_mainloop_lock(mainloop_);
    drop_connection();
    set_state(State::Connecting);
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, program_name());
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), nullptr, properties);
    pa_proplist_free(properties);
    if (!context_) {
        set_state(State::Failed, "cannot make a libpulse context");
    } else {
        pa_context_set_state_callback(context_, &PulseOutput::on_context_state, this);
        // Never start a server for us: no server means no sound, said in one line.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            set_state(State::Failed, pa_strerror(pa_context_errno(context_)));
        }
    }
    pa_threaded_mainloop_unlock(mainloop_);
}

bool PulseOutput::wait_ready(std::chrono::milliseconds limit, std::string& reason) {
    std::unique_lock lock(state_mutex_);
    state_changed_.wait_for(lock, limit, [&] { return state_ != State::Connecting; });
    if (state_ == State::Ready) return true;
    reason = state_ == State::Connecting
                 ? "the sound server did not answer within " + std::to_string(limit.count()) + " ms"
                 : "no sound server: " + failure_;
    return false;
}

void PulseOutput::set_state(State state, const std::string& reason) {
    {
        std::lock_guard lock(state_mutex_);
        state_ = state;
        if (!reason.empty()) failure_ = reason;
    }
    ready_.store(state == State::Ready, std::memory_order_release);
    state_changed_.notify_all();
}

void PulseOutput::drop_connection() {
    ready_.store(false, std::memory_order_release);
    if (top_up_timer_) {
        pa_threaded_mainloop_get_api(mainloop_)->time_free(top_up_timer_);
        top_up_timer_ = nullptr;
    }
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    was_ready_ = false;
    stopped_ = true;
    timing_pending_ = false;
}

// The mainloop thread answers the server's requests; late, the server runs dry and the run has
// a hole. Like other sound clients it asks for a real-time priority (a low one) where the user
// may have it, and otherwise runs as it is.
void raise_priority_once() {
    static thread_local bool done = false;
    if (done) return;
    done = true;
    sched_param parameters{};
    parameters.sched_priority = 5;
    if (pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &parameters) != 0) {
        [[maybe_unused]] int ignored = setpriority(PRIO_PROCESS, 0, -11);  // this thread only, on Linux
    }
}

void PulseOutput::on_context_state(pa_context* context, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    // Connecting calls this at once on the caller's thread too; only the mainloop's is raised.
    if (pa_threaded_mainloop_in_thread(output.mainloop_)) raise_priority_once();
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            forget(pa_context_get_server_info(context, &PulseOutput::on_server_info, self));
            output.make_stream();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            output.set_state(State::Failed, pa_strerror(pa_context_errno(context)));
            break;
        default: break;
    }
}

// PipeWire's pulse layer reports a stream's latency short of when the sound leaves its sink:
// measured at a null sink's monitor, the end of a sweep came 4 to 5 ms after the moment that
// latency gave (PulseAudio's own: 5 to 6 ms before). Its clock is read that much later.
void PulseOutput::on_server_info(pa_context*, const pa_server_info* info, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    const bool pipewire = info && info->server_name && std::strstr(info->server_name, "PipeWire");
    std::lock_guard lock(output.clock_mutex_);
    output.clock_margin_us_ = pipewire ? kPipeWireMarginUs : 0;
}

void PulseOutput::make_stream() {
    const pa_sample_spec spec{PA_SAMPLE_S16NE, uint32_t(ToneDevice::kSampleRate), 1};
    stream_ = pa_stream_new(context_, "tones", &spec, nullptr);
    if (!stream_) {
        set_state(State::Failed, pa_strerror(pa_context_errno(context_)));
        return;
    }
    pa_stream_set_state_callback(stream_, &PulseOutput::on_stream_state, this);
    pa_stream_set_write_callback(stream_, &PulseOutput::on_request, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(bytes_for(kTargetLatency));
    // Play as soon as a little is there; after an underrun (a busy machine) wait for that
    // little again rather than skip what comes late.
    attributes.prebuf = uint32_t(bytes_for(std::chrono::milliseconds(2)));
    attributes.minreq = uint32_t(-1);
    attributes.fragsize = uint32_t(-1);
    // No automatic timing updates: they would wake the idle program every second or so.
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_NOT_MONOTONIC | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
        set_state(State::Failed, pa_strerror(pa_context_errno(context_)));
    }
}

void PulseOutput::on_stream_state(pa_stream* stream, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY: {
            output.was_ready_ = true;
            output.stopped_ = true;
            {
                std::lock_guard lock(output.clock_mutex_);
                output.anchor_frame_ = double(output.written_end_);
                output.playing_ = false;
            }
            output.set_state(State::Ready);
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            output.set_state(State::Failed, pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
            break;
        default: break;
    }
}

// Fills all the server has asked for so far: a run's start may have written less.
void PulseOutput::on_request(pa_stream* stream, size_t, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    const size_t bytes = pa_stream_writable_size(stream);
    if (!output.stopped_ && bytes != size_t(-1)) output.write(bytes);
}

// Renders `bytes` of the timeline into the stream; once the timeline has been dry a while,
// corks the stream and drops the silence it holds.
void PulseOutput::write(size_t bytes) {
    const size_t frames = bytes / kBytesPerFrame;
    if (frames == 0 || !stream_) return;
    buffer_.resize(frames);
    bool keep_asking = true;
    const uint64_t first = renderer_.render(buffer_.data(), frames, keep_asking);
    if (pa_stream_write(stream_, buffer_.data(), frames * kBytesPerFrame, nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return;
    written_end_ = first + frames;
    if (keep_asking) {
        update_clock();
        request_timing(false);
        return;
    }
    forget(pa_stream_cork(stream_, 1, nullptr, nullptr));
    forget(pa_stream_flush(stream_, nullptr, nullptr));
    stopped_ = true;
    std::lock_guard lock(clock_mutex_);
    anchor_frame_ = double(written_end_);
    playing_ = false;
}

void PulseOutput::start() {
    if (!mainloop_) return;
    pa_threaded_mainloop_lock(mainloop_);
    if (stream_ && ready_.load(std::memory_order_acquire) && stopped_) {
        stopped_ = false;
        // What the server has asked for since the flush (its whole buffer), but only as far as
        // the timeline goes: the rest comes with the server's next request, by when the caller
        // has queued the tones that follow.
        size_t bytes = pa_stream_writable_size(stream_);
        if (bytes == size_t(-1) || bytes < kBytesPerFrame) bytes = bytes_for(kTargetLatency);
        write(std::min(bytes, renderer_.frames_queued() * kBytesPerFrame));
        forget(pa_stream_cork(stream_, 0, nullptr, nullptr));
        request_timing(true);
        if (!top_up_timer_)
            top_up_timer_ = pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseOutput::on_top_up, this);
        if (top_up_timer_)
            pa_context_rttime_restart(context_, top_up_timer_,
                                      pa_rtclock_now() + pa_usec_t(kTopUpEvery.count()) * 1000);
    }
    pa_threaded_mainloop_unlock(mainloop_);
}

// A server asks for little more than its own latency, and asks from a thread that may run
// late on a busy machine (PipeWire's requests were seen to come only once what it held had run
// out); a run then has a hole, or its last millisecond comes late. So while a run plays, the
// output does not wait to be asked; every kTopUpEvery it writes
// - what the caller has queued, up to kWriteAhead before it is heard, and
// - at least enough that the server holds kLeastAhead, rendered as if the server had asked
//   (a last tone's tail then fades, as it would have).
// The caller keeps most of its lead: a tail is rendered kLeastAhead before it is heard at the
// earliest, unless its caller already waits to hear it (frames_queued()).
void PulseOutput::on_top_up(pa_mainloop_api*, pa_time_event* timer, const struct timeval*, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    if (output.stopped_ || !output.stream_) return;
    output.top_up();
    if (!output.stopped_)
        pa_context_rttime_restart(output.context_, timer,
                                  pa_rtclock_now() + pa_usec_t(kTopUpEvery.count()) * 1000);
}

void PulseOutput::top_up() {
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) != 0) return;
    const double ahead_us = negative ? 0.0 : double(latency);
    const auto frames_in = [&](std::chrono::microseconds target) {
        const double room_us = double(target.count()) - ahead_us;
        return room_us > 0 ? size_t(room_us * kRate / 1e6) : size_t{0};
    };
    const size_t frames = std::max(frames_in(kLeastAhead),
                                   std::min(frames_in(kWriteAhead), renderer_.frames_queued()));
    if (frames > 0) write(frames * kBytesPerFrame);
}

void PulseOutput::request_timing(bool now) {
    if (timing_pending_ || !stream_) return;
    if (!now && monotonic_us() - timing_at_us_ < kTimingEveryUs) return;
    if (pa_operation* operation = pa_stream_update_timing_info(stream_, &PulseOutput::on_timing, this)) {
        timing_pending_ = true;
        pa_operation_unref(operation);
    }
}

void PulseOutput::on_timing(pa_stream*, int, void* self) {
    auto& output = *static_cast<PulseOutput*>(self);
    output.timing_pending_ = false;
    output.timing_at_us_ = monotonic_us();
    if (!output.stopped_) output.update_clock();
}

// The stream's latency is the time from now until the last frame written is heard.
void PulseOutput::update_clock() {
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) != 0) return;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    const double latency_frames = (negative ? -1.0 : 1.0) * double(latency) * kRate / 1e6;
    std::lock_guard lock(clock_mutex_);
    anchor_us_ = double(monotonic_us());
    anchor_frame_ = double(written_end_) - latency_frames;
    playing_ = timing && timing->playing;
}

uint64_t PulseOutput::run_start_frames() {
    return uint64_t(std::chrono::microseconds(kRunStartDelay).count()) * ToneDevice::kSampleRate / 1'000'000;
}

double PulseOutput::heard_us(uint64_t frame) {
    std::lock_guard lock(clock_mutex_);
    const double after_anchor = (double(frame) - anchor_frame_) * 1e6 / kRate;
    return (playing_ ? anchor_us_ : double(monotonic_us())) + after_anchor + clock_margin_us_;
}

}  // namespace pm::host
