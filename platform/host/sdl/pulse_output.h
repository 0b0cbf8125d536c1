// Tones through a sound server, with libpulse's asynchronous API on a mainloop thread of its
// own. PulseAudio speaks it, and so does PipeWire through pipewire-pulse.
//
// The connection is made in the background from the moment the output is made, so the first
// tone does not wait for it; the server is never started for us (no autospawn). One playback
// stream, signed 16-bit mono at 48000 Hz, asks for a total latency of kTargetLatency (the
// server splits it between its own buffer and the sink's); the server asks for sound in
// whatever bursts it likes and gets it from the timeline at once. While a run plays, a timer
// also hands the server what it will need before it asks (top_up(), pulse_output.cpp).
//
// The clock of what is heard is the server's: after each write, and on a timing update at most
// every few milliseconds while a run plays, the stream's latency (from the last frame written
// to the moment it leaves the sink) pins one frame to one moment; libpulse interpolates
// between updates. Between runs the stream is corked and what it holds (silence) is flushed:
// the mainloop thread then sleeps without waking, and the next run plays from its first frame
// as soon as it is written and the stream uncorked. A server that ends or breaks the
// connection makes the output lost(); reconnect() tries again in the background.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/sdl/tone_device.h"

namespace pm::host {

class PulseOutput final : public ToneOutput {
public:
    // Total latency asked of the server (its buffer of ours and the sink's): what the server holds
    // covers a mainloop thread or a server thread that runs late on a busy machine.
    static constexpr auto kTargetLatency = std::chrono::milliseconds(25);
    // A run's first tone starts this long after the run is begun; see run_start_frames().
    static constexpr auto kRunStartDelay = std::chrono::milliseconds(8);
    // While a run plays, the server is handed the timeline this far ahead of being heard (as
    // far as the caller has queued it), on top of what it asks for.
    static constexpr auto kWriteAhead = std::chrono::milliseconds(60);
    // What the server holds while a run plays, at least; and how often that is seen to.
    static constexpr auto kLeastAhead = std::chrono::milliseconds(40);
    static constexpr auto kTopUpEvery = std::chrono::milliseconds(5);

    explicit PulseOutput(ToneRenderer& renderer);
    ~PulseOutput() override;
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // Begins connecting to the user's sound server.
    void connect();
    // Waits up to `limit` for the outcome of connecting: true once the stream is ready; false
    // and why when no server answered or it refused.
    bool wait_ready(std::chrono::milliseconds limit, std::string& reason);
    // After the output was lost: begins connecting afresh.
    void reconnect();

    void start() override;
    double heard_us(uint64_t frame) override;
    uint64_t run_start_frames() override;
    bool lost() override { return !ready_.load(std::memory_order_acquire); }

private:
    enum class State { Connecting, Ready, Failed };

    static void on_context_state(pa_context* context, void* self);
    static void on_stream_state(pa_stream* stream, void* self);
    static void on_request(pa_stream* stream, size_t bytes, void* self);
    static void on_timing(pa_stream* stream, int success, void* self);
    static void on_server_info(pa_context* context, const pa_server_info* info, void* self);
    static void on_top_up(pa_mainloop_api* api, pa_time_event* timer, const struct timeval* now, void* self);
    static constexpr double kPipeWireMarginUs = 8000;
    void make_stream();
    void write(size_t bytes);
    void update_clock();
    void top_up();
    void request_timing(bool now);
    void set_state(State state, const std::string& reason = {});
    void drop_connection();

    ToneRenderer& renderer_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    // Under the mainloop's lock:
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool was_ready_ = false;    // this connection has had a ready stream
    bool stopped_ = true;       // corked and flushed: the server's requests wait for start()
    uint64_t written_end_ = 0;  // the frame after the last one written
    bool timing_pending_ = false;
    pa_time_event* top_up_timer_ = nullptr;  // armed while a run plays
    uint64_t timing_at_us_ = 0;
    std::vector<int16_t> buffer_;

    std::mutex state_mutex_;
    std::condition_variable state_changed_;
    State state_ = State::Connecting;
    std::string failure_;
    std::atomic<bool> ready_{false};

    // The clock: frame `anchor_frame_` is heard at `anchor_us_`; when not playing, the frame
    // after it plays as soon as the stream runs.
    InheritingMutex clock_mutex_;
    double anchor_us_ = 0;
    double anchor_frame_ = 0;
    bool playing_ = false;
    double clock_margin_us_ = 0;  // added to the server's clock (see on_server_info)
};

}  // namespace pm::host
