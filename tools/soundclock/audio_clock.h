// Audio as SDL's disk driver writes it, read through a FIFO and stamped on CLOCK_MONOTONIC.
//
// What "the time a sample is heard" means here. The disk driver renders one buffer per pass of
// SDL's audio thread (our callback), hands it to stdio, then sleeps SDL_DISKAUDIODELAY
// milliseconds (by default the buffer's length rounded down: 5 ms for 256 frames at 48 kHz, so
// the driver runs a few per cent faster than real time). Nothing plays the sound, so a buffer is
// taken as heard from the moment the driver writes it, its samples following at 48 kHz from
// there: that is where a real device would start playing it, less the device's own latency.
//
// The writes reach the FIFO through a 4 KiB stdio buffer: a whole 4096 bytes (eight buffers)
// arrive at once, when the write of the buffer that follows them makes stdio flush. An arrival
// therefore stamps the write of exactly one buffer, the one that starts where the bytes received
// so far end; the buffers between two arrivals are placed by interpolation. Resolution: the
// reader's wake-up (tens of microseconds) plus how unevenly the driver's eight passes between
// two arrivals ran (typically well under a millisecond, up to about 3 ms when our callback
// waits or the machine is busy); blind to anything a real device adds after the write.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace soundclock {

// Microseconds on CLOCK_MONOTONIC: the one clock of every stamp the tool takes.
uint64_t now_us();

// Captured sound (signed 16-bit mono, 48000 Hz) and when each frame of it was heard.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual std::vector<uint8_t> bytes() const = 0;
    // Monotonic microseconds at which frame `frame` of the capture was heard, or -1 if the
    // capture cannot tell (yet).
    virtual double heard_us(int64_t frame) const = 0;
    // One line about the capture's clock, for the tool's report on stderr.
    virtual std::string describe() const = 0;
};

// The disk driver's capture through a FIFO (see the top of this file).
class AudioClock final : public AudioSource {
public:
    static constexpr int kBytesPerFrame = 2;  // signed 16-bit mono, as the tone device opens it
    static constexpr int kFramesPerSecond = 48000;

    // Makes the FIFO at `fifo_path` and starts reading it; every writer that opens it in turn
    // (a device opened again) appends to the same stream.
    explicit AudioClock(std::string fifo_path);
    ~AudioClock() override;
    AudioClock(const AudioClock&) = delete;
    AudioClock& operator=(const AudioClock&) = delete;

    const std::string& fifo_path() const { return fifo_path_; }
    uint64_t bytes_received() const;
    std::vector<uint8_t> bytes() const override;

    // Monotonic microseconds at which frame `frame` was heard (see above), or -1 if no arrival
    // has come after it yet. `buffer_frames` is the device's buffer length.
    double heard_us(int64_t frame, int buffer_frames) const;
    double heard_us(int64_t frame) const override { return heard_us(frame, kBufferFrames); }
    std::string describe() const override;
    static constexpr int kBufferFrames = 256;  // the tone device's SDL buffer
    // The driver's measured pass length, in microseconds per buffer.
    double pass_us(int buffer_frames) const;
    // Arrivals as "time_us total_bytes" lines, for a look by eye.
    std::string arrivals_text() const;

private:
    struct Arrival {
        uint64_t time_us;
        uint64_t total_bytes;
    };
    void read_loop();

    std::string fifo_path_;
    int stop_pipe_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::vector<uint8_t> bytes_;
    std::vector<Arrival> arrivals_;
    std::thread reader_;
};

// What a sound server plays, recorded from its sink's monitor by parec (--latency-msec=5, raw
// signed 16-bit mono at 48000 Hz) and stamped on CLOCK_MONOTONIC as each chunk arrives. A
// chunk can only arrive after its last frame was played, and arrives later by however long
// parec and the server took: the least-delayed chunk (the smallest arrival minus the chunk's
// end in time) anchors the clock. The anchor is taken over the chunks within a second of the
// frame asked about, so a dropout in the recording (frames lost) shifts only what follows it.
// The server plays on its own clock, which is the monotonic clock for the null sinks used
// here. Error: about ±4 ms, the spread of the least delays.
class MonitorClock final : public AudioSource {
public:
    // Starts recording SOURCE (for instance "tamsel.monitor") of the server the environment
    // names; throws when parec cannot start.
    explicit MonitorClock(const std::string& source);
    ~MonitorClock() override;
    MonitorClock(const MonitorClock&) = delete;
    MonitorClock& operator=(const MonitorClock&) = delete;

    std::vector<uint8_t> bytes() const override;
    double heard_us(int64_t frame) const override;
    std::string describe() const override;
    uint64_t bytes_received() const;

private:
    struct Arrival {
        uint64_t time_us;
        uint64_t total_bytes;
    };
    void read_loop();

    pid_t recorder_ = -1;
    int pipe_ = -1;
    int stop_pipe_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::vector<uint8_t> bytes_;
    std::vector<Arrival> arrivals_;
    std::thread reader_;
};

// Plays `samples` (signed 16-bit mono, 48000 Hz) through pacat on the server the environment
// names, with a total latency of `latency_ms` asked of it, and returns once pacat has drained
// them; throws when pacat cannot start or does not end well.
void play_through_pacat(const std::vector<int16_t>& samples, int latency_ms);

}  // namespace soundclock
