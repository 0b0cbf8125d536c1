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

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace soundclock {

// Microseconds on CLOCK_MONOTONIC: the one clock of every stamp the tool takes.
uint64_t now_us();

class AudioClock {
public:
    static constexpr int kBytesPerFrame = 2;  // signed 16-bit mono, as the tone device opens it
    static constexpr int kFramesPerSecond = 48000;

    // Makes the FIFO at `fifo_path` and starts reading it; every writer that opens it in turn
    // (a device opened again) appends to the same stream.
    explicit AudioClock(std::string fifo_path);
    ~AudioClock();
    AudioClock(const AudioClock&) = delete;
    AudioClock& operator=(const AudioClock&) = delete;

    const std::string& fifo_path() const { return fifo_path_; }
    uint64_t bytes_received() const;
    std::vector<uint8_t> bytes() const;

    // Monotonic microseconds at which frame `frame` was heard (see above), or -1 if no arrival
    // has come after it yet. `buffer_frames` is the device's buffer length.
    double heard_us(int64_t frame, int buffer_frames) const;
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

}  // namespace soundclock
