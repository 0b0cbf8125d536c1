// The FIFO reader and the mapping from frames to the times they were heard; see audio_clock.h.
#include "audio_clock.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace soundclock {

// Captures sound from a pipe on a background thread and turns frame numbers into monotonic times.
// Both clocks work alike: a read loop stamps each chunk, appends it to the byte store and records
// the new total with the stamp, while queries take the same mutex and search those records.
// AudioClock interpolates between arrivals; MonitorClock anchors on the least-delayed chunk. Their
// destructors wake the loop through a stop pipe and join it before closing its descriptors. A
// separate function feeds samples to a player process and waits for it to end.
uint64_t now_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

AudioClock::AudioClock(std::string fifo_path) : fifo_path_(std::move(fifo_path)) {
    // mkfifo also fails when something already exists at the path, so a leftover FIFO makes the
    // constructor throw instead of being reused.
    if (mkfifo(fifo_path_.c_str(), 0600) != 0 || pipe(stop_pipe_) != 0) {
        throw std::runtime_error("cannot make the audio FIFO " + fifo_path_);
    }
    // Started last, because the loop uses the path and the stop pipe at once.
    reader_ = std::thread(&AudioClock::read_loop, this);
}

AudioClock::~AudioClock() {
    // The poll in read_loop has no timeout; this byte wakes it, so that join does not wait on a
    // silent FIFO.
    [[maybe_unused]] ssize_t written = write(stop_pipe_[1], "x", 1);
    reader_.join();
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
    unlink(fifo_path_.c_str());
}

// Opened without blocking, so that stopping never waits for a writer. A writer that has come and
// gone leaves the read end hung up; opening it afresh waits for the next writer.
void AudioClock::read_loop() {
    std::vector<uint8_t> chunk(1 << 16);
    int fifo = open(fifo_path_.c_str(), O_RDONLY | O_NONBLOCK);
    while (fifo >= 0) {
        pollfd fds[2] = {{fifo, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        // Stamped before the read and the lock, so neither copying nor a query holding the mutex
        // makes the sound look later.
        const uint64_t stamp = now_us();
        const ssize_t count = read(fifo, chunk.data(), chunk.size());
        if (count > 0) {
            std::lock_guard lock(mutex_);
            bytes_.insert(bytes_.end(), chunk.begin(), chunk.begin() + count);
            // The total includes this chunk and so rises strictly from entry to entry, which the
            // binary search in heard_us needs.
            arrivals_.push_back({stamp, bytes_.size()});
        } else if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) {
            close(fifo);
            fifo = open(fifo_path_.c_str(), O_RDONLY | O_NONBLOCK);
        }
    }
    if (fifo >= 0) close(fifo);
}

std::string AudioClock::arrivals_text() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const Arrival& arrival : arrivals_) {
        text += std::to_string(arrival.time_us) + " " + std::to_string(arrival.total_bytes) + "\n";
    }
    return text;
}

uint64_t AudioClock::bytes_received() const {
    std::lock_guard lock(mutex_);
    return bytes_.size();
}

// Hands out a copy made under the lock, since the reader thread may grow and move the vector at
// any time.
std::vector<uint8_t> AudioClock::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

// The median time between arrivals, per buffer, over arrivals one stdio flush apart (a pause of
// the device in between would make a pair look slow; the median ignores the few that do).
double AudioClock::pass_us(int buffer_frames) const {
    std::lock_guard lock(mutex_);
    const double buffer_bytes = double(buffer_frames) * kBytesPerFrame;
    std::vector<double> passes;
    for (size_t i = 1; i < arrivals_.size(); ++i) {
        // With 256-frame buffers, 4096 bytes are 8 buffers, and a gap of 42000 µs gives 5250 µs
        // each. Pairs less than a buffer apart, such as a flush split over two reads, are left
        // out.
        const double buffers = double(arrivals_[i].total_bytes - arrivals_[i - 1].total_bytes) / buffer_bytes;
        if (buffers >= 1) passes.push_back(double(arrivals_[i].time_us - arrivals_[i - 1].time_us) / buffers);
    }
    // Until there is a usable pair, the buffer's nominal length stands in: 5333 µs for 256 frames.
    if (passes.empty()) return 1e6 * buffer_frames / kFramesPerSecond;
    std::nth_element(passes.begin(), passes.begin() + passes.size() / 2, passes.end());
    return passes[passes.size() / 2];
}

// The handoff of a buffer between two arrivals one flush apart is interpolated between them,
// which spreads any uneven pass (our callback waiting, a busy machine) over the flush; with no
// such pair (the device was paused or parked in between) it is counted back from the arrival
// after it at the median pass.
double AudioClock::heard_us(int64_t frame, int buffer_frames) const {
    const double pass = pass_us(buffer_frames);
    std::lock_guard lock(mutex_);
    const uint64_t byte = uint64_t(frame) * kBytesPerFrame;
    const auto after = std::upper_bound(arrivals_.begin(), arrivals_.end(), byte,
                                        [](uint64_t b, const Arrival& a) { return b < a.total_bytes; });
    if (after == arrivals_.end()) return -1;
    // Whole buffers: the number of the buffer that holds a byte, or a frame.
    const auto buffer_of = [&](uint64_t bytes) {
        const uint64_t buffer = bytes / kBytesPerFrame / uint64_t(buffer_frames);
        return double(buffer);
    };
    const int64_t frame_buffer_number = frame / buffer_frames;
    const double frame_buffer = double(frame_buffer_number);
    const double within_us = 1e6 * double(frame % buffer_frames) / kFramesPerSecond;
    const double after_buffer = buffer_of(after->total_bytes);
    double handoff = double(after->time_us) - (after_buffer - frame_buffer) * pass;
    if (after != arrivals_.begin()) {
        const auto before = std::prev(after);
        const double span_buffers = after_buffer - buffer_of(before->total_bytes);
        const double span_us = double(after->time_us - before->time_us);
        if (span_buffers > 0 && span_us < 1.5 * span_buffers * pass) {
            handoff = double(before->time_us) +
                      (frame_buffer - buffer_of(before->total_bytes)) * span_us / span_buffers;
        }
    }
    return handoff + within_us;
}

}  // namespace soundclock

namespace soundclock {

std::string AudioClock::describe() const {
    const double pass = pass_us(kBufferFrames);
    return "disk driver pass " + std::to_string(int(pass)) + " µs per " + std::to_string(kBufferFrames) +
           "-frame buffer";
}

MonitorClock::MonitorClock(const std::string& source) {
    int out[2];
    if (pipe(out) != 0 || pipe(stop_pipe_) != 0) throw std::runtime_error("cannot make a pipe for parec");
    recorder_ = fork();
    if (recorder_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const char* latency = std::getenv("SOUNDCLOCK_MONITOR_LATENCY_MS");
        const std::string latency_option = std::string("--latency-msec=") + (latency ? latency : "5");
        execlp("parec", "parec", "-d", source.c_str(), latency_option.c_str(), "--raw", "--format=s16le",
               "--rate=48000", "--channels=1", nullptr);
        _exit(127);
    }
    // The parent must not keep a write end, or the reader would never see end of file when parec
    // ends.
    close(out[1]);
    if (recorder_ < 0) throw std::runtime_error("cannot start parec");
    pipe_ = out[0];
    reader_ = std::thread(&MonitorClock::read_loop, this);
}

MonitorClock::~MonitorClock() {
    if (recorder_ > 0) {
        kill(recorder_, SIGTERM);
        waitpid(recorder_, nullptr, 0);
    }
    [[maybe_unused]] ssize_t written = write(stop_pipe_[1], "x", 1);
    reader_.join();
    close(pipe_);
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
}

void MonitorClock::read_loop() {
    std::vector<uint8_t> chunk(1 << 16);
    for (;;) {
        pollfd fds[2] = {{pipe_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Sound still waiting goes before a stop request. A hang-up also sets revents, and then
        // the read returns 0 and ends the loop.
        if (fds[0].revents == 0 && fds[1].revents != 0) return;
        const uint64_t stamp = now_us();
        const ssize_t count = read(pipe_, chunk.data(), chunk.size());
        if (count <= 0) {
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            return;
        }
        std::lock_guard lock(mutex_);
        bytes_.insert(bytes_.end(), chunk.begin(), chunk.begin() + count);
        arrivals_.push_back({stamp, bytes_.size()});
    }
}

std::vector<uint8_t> MonitorClock::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

uint64_t MonitorClock::bytes_received() const {
    std::lock_guard lock(mutex_);
    return bytes_.size();
}

double MonitorClock::heard_us(int64_t frame) const {
    constexpr double kFramesPerUs = 48000 / 1e6;
    constexpr int64_t kWindowFrames = 48000;
    std::lock_guard lock(mutex_);
    double best = -1;
    for (const Arrival& arrival : arrivals_) {
        const int64_t end_frame = int64_t(arrival.total_bytes / 2);
        // Looks a second both ways, so a frame slightly past the end of the recording still gets a
        // time; with no chunk in reach the result is -1.
        if (std::abs(end_frame - frame) > kWindowFrames) continue;
        // The time frame 0 would have by this chunk. Frame 4800 ending at 1107000 µs gives
        // 1007000, frame 9600 at 1205000 gives 1005000; the smaller wins, so frame 4800 was heard
        // at 1105000.
        const double offset = double(arrival.time_us) - double(end_frame) / kFramesPerUs;
        if (best < 0 || offset < best) best = offset;
    }
    return best < 0 ? -1 : best + double(frame) / kFramesPerUs;
}

std::string MonitorClock::describe() const {
    std::lock_guard lock(mutex_);
    return "monitor recording: " + std::to_string(arrivals_.size()) + " chunks, " +
           std::to_string(bytes_.size() / 2 / 48) + " ms";
}

void play_through_pacat(const std::vector<int16_t>& samples, int latency_ms) {
    int in[2];
    if (pipe(in) != 0) throw std::runtime_error("cannot make a pipe for pacat");
    const pid_t player = fork();
    if (player == 0) {
        dup2(in[0], STDIN_FILENO);
        close(in[0]);
        // Were this copy of the write end left open, pacat would never see its own input end.
        close(in[1]);
        const std::string latency_option = "--latency-msec=" + std::to_string(latency_ms);
        execlp("pacat", "pacat", "--playback", latency_option.c_str(), "--raw", "--format=s16le",
               "--rate=48000", "--channels=1", nullptr);
        _exit(127);
    }
    close(in[0]);
    if (player < 0) {
        close(in[1]);
        throw std::runtime_error("cannot start pacat");
    }
    // pacat takes the sound as it plays it, so this takes about as long as the sound. A pacat
    // that failed leaves a broken pipe: the write fails (SIGPIPE is ignored for it) and its
    // status tells why.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // Set after the fork, because an ignored signal stays ignored across exec and pacat would
    // inherit it. The setting is process-wide, so the previous one is put back after the writes.
    sigaction(SIGPIPE, &ignore, &previous);
    const auto* data = reinterpret_cast<const uint8_t*>(samples.data());
    size_t left = samples.size() * sizeof(int16_t);
    while (left > 0) {
        const ssize_t count = write(in[1], data, left);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        // A pipe may take only part of what is offered, so the rest is offered again.
        data += count;
        left -= size_t(count);
    }
    // End of file tells pacat to finish, so this must precede the waitpid below, which would
    // otherwise never return.
    close(in[1]);
    sigaction(SIGPIPE, &previous, nullptr);
    int status = 0;
    while (waitpid(player, &status, 0) < 0 && errno == EINTR) {
    }
    // Unsent samples count as failure even with exit status 0. A failed exec shows as 127, death
    // by a signal as -1.
    if (left > 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("pacat did not play the reference tone (exit status " +
                                 std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    }
}

}  // namespace soundclock
