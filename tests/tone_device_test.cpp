// The tone device: its timeline against a made-up output that asks in bursts and keeps a
// clock of its own; heard through SDL's disk audio driver; and checked sample by sample with
// the analysis that the audiotrace tool uses, which is tested here too on made-up signals.
#include "host/sdl/tone_device.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "host/precise_clock.h"
#include "tone_analysis.h"

namespace {

using pm::host::ToneDevice;
using pm::host::ToneResult;
constexpr int kRate = ToneDevice::kSampleRate;
constexpr int kFramesPerMs = kRate / 1000;

std::vector<double> read_capture(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    std::string error;
    auto samples = audiotrace::decode_samples(bytes, audiotrace::SampleFormat::Signed16, error);
    EXPECT_TRUE(samples) << error;
    return samples ? *samples : std::vector<double>{};
}

// Continuous-phase tones of `frames` each, as the device renders them, with no fades.
std::vector<double> synthetic_sweep(const std::vector<int>& frequencies, int frames) {
    std::vector<double> samples;
    double phase = 0.0;
    for (int frequency : frequencies) {
        for (int i = 0; i < frames; ++i) {
            samples.push_back(0.25 * std::sin(2 * std::numbers::pi * phase));
            phase += static_cast<double>(frequency) / kRate;
        }
    }
    return samples;
}

// One capture for the whole file: the disk driver truncates its file whenever a device opens,
// and one device per process is what the window system does too.
class DiskCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One file per process: ctest runs the tests of this suite side by side.
        path_ = new std::string(::testing::TempDir() + "tone_device_capture_" + std::to_string(getpid()) +
                                ".raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path_->c_str(), 1);
        {
            ToneDevice device;
            for (int step = 1; step <= 20; ++step) {
                results_.push_back(device.play(step * 10, 10));
            }
            // A pause long enough that the next tone starts a run of its own: play() returns
            // ToneDevice::kLead before its tone's end is heard.
            pm::host::sleep_for_us(uint64_t(std::chrono::microseconds(ToneDevice::kLead).count()) + 40'000);
            results_.push_back(device.play(3000, 100));
        }  // closing the device flushes the file
        samples_ = new std::vector<double>(read_capture(*path_));
    }
    static void TearDownTestSuite() {
        std::remove(path_->c_str());
        delete path_;
        delete samples_;
    }
    static audiotrace::Trace trace(int tone_ms) {
        return audiotrace::analyse(*samples_, {.sample_rate = kRate, .tone_ms = tone_ms});
    }

    static inline std::string* path_ = nullptr;
    static inline std::vector<double>* samples_ = nullptr;
    static inline std::vector<ToneResult> results_;
};

TEST_F(DiskCapture, EveryToneIsReportedAsPlayed) {
    ASSERT_EQ(results_.size(), 21u);
    for (ToneResult result : results_) {
        EXPECT_EQ(result, ToneResult::Played);
    }
}

TEST_F(DiskCapture, SweepIsOneRunOfExactTonesWithoutGapsOrClicks) {
    const audiotrace::Trace sliced = trace(10);
    ASSERT_EQ(sliced.runs.size(), 2u) << audiotrace::format_trace(sliced, kRate);
    const audiotrace::Run sweep = sliced.runs[0];
    // The first samples of a faded-in 10 Hz sine round to zero, hence the slack of two.
    EXPECT_NEAR(sweep.end_frame - sweep.start_frame, 20 * 10 * kFramesPerMs, 2);
    ASSERT_GE(sliced.tones.size(), 20u);
    for (int index = 0; index < 20; ++index) {
        const audiotrace::Tone& tone = sliced.tones[index];
        SCOPED_TRACE("tone " + std::to_string(index + 1));
        EXPECT_EQ(tone.frequency_hz, (index + 1) * 10);
        EXPECT_NEAR(tone.level, double{ToneDevice::kAmplitude} / 32768, 0.002);
        EXPECT_LT(tone.step_ratio, 2.5);
        if (index > 0 && index < 19) {
            // Between the fades, every tone is one clean sinusoid running on from the last.
            EXPECT_LT(tone.residue, 0.01);
            EXPECT_LT(tone.step_ratio, 1.2);
        }
    }
}

TEST_F(DiskCapture, BeepIsOneToneOfItsLength) {
    const audiotrace::Trace whole = trace(0);
    ASSERT_EQ(whole.tones.size(), 2u) << audiotrace::format_trace(whole, kRate);
    const audiotrace::Tone& beep = whole.tones[1];
    EXPECT_EQ(beep.frequency_hz, 3000);
    EXPECT_NEAR(beep.end_frame - beep.start_frame, 100 * kFramesPerMs, 2);
    EXPECT_LT(beep.step_ratio, 1.2);
    EXPECT_GT(beep.start_frame, whole.tones[0].end_frame + 20 * kFramesPerMs);
}

// An output that plays in real time from a buffer it refills in bursts of several SDL-sized
// buffers at once, as a sound server does, and knows exactly when each frame is heard: frame F
// of a stretch that started playing at frame B at time T is heard at T + (F - B) / rate. Told
// it may stop, it stops asking and drops what it holds (as a corked, flushed stream does);
// start() makes it play again from the next frame. It records every frame it rendered.
class BurstyOutput final : public pm::host::ToneOutput {
public:
    BurstyOutput(pm::host::ToneRenderer& renderer, int burst_frames, int ahead_frames)
        : renderer_(renderer),
          burst_frames_(burst_frames),
          ahead_frames_(ahead_frames),
          thread_([this] { run(); }) {}
    ~BurstyOutput() override {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void start() override {
        std::lock_guard lock(mutex_);
        if (!stopped_) return;
        stopped_ = false;
        ++starts_;
        base_us_ = double(pm::host::monotonic_us());
        base_frame_ = rendered_;
        changed_.notify_all();
    }
    double heard_us(uint64_t frame) override {
        std::lock_guard lock(mutex_);
        const double after = (double(frame) - double(base_frame_)) * 1e6 / kRate;
        return (stopped_ ? double(pm::host::monotonic_us()) : base_us_) + after;
    }
    bool lost() override { return lost_.load(); }

    void lose() { lost_.store(true); }
    std::vector<double> heard() {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    int starts() {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    int passes_while_stopped() {
        std::lock_guard lock(mutex_);
        return passes_while_stopped_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        std::vector<int16_t> burst(static_cast<size_t>(burst_frames_), int16_t{0});
        while (!closing_) {
            if (stopped_) {
                ++passes_while_stopped_;
                changed_.wait(lock, [&] { return !stopped_ || closing_; });
                continue;
            }
            // Refill once what is rendered but not yet heard is down to `ahead - burst`.
            const double position = base_frame_ + (double(pm::host::monotonic_us()) - base_us_) * kRate / 1e6;
            if (double(rendered_) - position > ahead_frames_ - burst_frames_) {
                changed_.wait_for(lock, std::chrono::microseconds(int64_t(1e6 * burst_frames_ / kRate / 2)));
                continue;
            }
            bool keep_asking = true;
            const uint64_t first = renderer_.render(burst.data(), burst.size(), keep_asking);
            EXPECT_EQ(first, rendered_);
            rendered_ = first + burst.size();
            for (int16_t sample : burst) samples_.push_back(sample / 32768.0);
            if (!keep_asking) stopped_ = true;
        }
    }

    pm::host::ToneRenderer& renderer_;
    const int burst_frames_;
    const int ahead_frames_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closing_ = false;
    bool stopped_ = true;
    double base_us_ = 0;
    uint64_t base_frame_ = 0;
    uint64_t rendered_ = 0;
    int starts_ = 0;
    int passes_while_stopped_ = 0;
    std::atomic<bool> lost_{false};
    std::vector<double> samples_;
    std::thread thread_;  // last: it starts running as the output is made
};

// A device on a BurstyOutput; the output stays reachable for the test.
struct BurstyDevice {
    explicit BurstyDevice(int burst_frames = 4 * 256, int ahead_frames = 5 * 256)
        : device([this, burst_frames, ahead_frames](pm::host::ToneRenderer& renderer) {
              auto made = std::make_unique<BurstyOutput>(renderer, burst_frames, ahead_frames);
              output = made.get();
              return made;
          }) {}
    BurstyOutput* output = nullptr;
    ToneDevice device;
};

audiotrace::Trace slices(const std::vector<double>& samples, int tone_ms) {
    return audiotrace::analyse(samples, {.sample_rate = kRate, .tone_ms = tone_ms});
}

// A sweep as the programs play it, the output asking 21 ms at a time: one run, every tone
// whole and at its pitch. Each call returns no sooner than kLead before its tone's end is
// heard, and wait_until_heard() no sooner than the end itself: the output's clock, not the
// moment of rendering, decides.
TEST(ToneTimeline, SweepIsOneExactRunWhateverBurstsTheOutputAsksIn) {
    BurstyDevice fixture;
    std::vector<double> returned_us;
    for (int step = 1; step <= 99; ++step) {
        ASSERT_EQ(fixture.device.play(step * 10, 10), ToneResult::Played);
        returned_us.push_back(double(pm::host::monotonic_us()));
    }
    fixture.device.wait_until_heard();
    const double after_wait = double(pm::host::monotonic_us());
    // Before the output stops (kIdleAfterRun later): its clock still covers the run.
    std::vector<double> end_heard_us;
    const audiotrace::Trace sweep = slices(fixture.output->heard(), 10);
    ASSERT_EQ(sweep.runs.size(), 1u) << audiotrace::format_trace(sweep, kRate);
    const audiotrace::Run run = sweep.runs[0];
    for (int index = 0; index < 99; ++index) {
        end_heard_us.push_back(
            fixture.output->heard_us(uint64_t(run.end_frame - (98 - index) * 10 * kFramesPerMs)));
    }
    EXPECT_NEAR(run.end_frame - run.start_frame, 990 * kFramesPerMs, 2);
    ASSERT_EQ(sweep.tones.size(), 99u);
    const double lead_us = std::chrono::duration<double, std::micro>(ToneDevice::kLead).count();
    for (int index = 0; index < 99; ++index) {
        SCOPED_TRACE("tone " + std::to_string(index + 1));
        EXPECT_EQ(sweep.tones[index].frequency_hz, (index + 1) * 10);
        EXPECT_LT(sweep.tones[index].step_ratio, 2.5);
        EXPECT_GE(returned_us[index], end_heard_us[index] - lead_us - 1000);
    }
    EXPECT_GE(after_wait, end_heard_us.back() - 1000);
}

// Callers that come late, by a little or by a lot: no tone is cut or lost. A tone whose
// successor is not there when its last millisecond is rendered fades out, and the successor
// starts a run of its own, fading in.
TEST(ToneTimeline, LateCallersStartNewRunsAndEveryToneIsWhole) {
    BurstyDevice fixture;
    const std::vector<int> pauses_ms = {0, 0, 40, 0, 70, 0, 0, 150, 5, 0, 100, 0};
    for (int pause : pauses_ms) {
        ASSERT_EQ(fixture.device.play(500, 20), ToneResult::Played);
        pm::host::sleep_for_us(uint64_t(pause) * 1000);
    }
    fixture.device.wait_until_heard();
    const audiotrace::Trace heard = slices(fixture.output->heard(), 20);
    int64_t audible = 0;
    for (const audiotrace::Run& run : heard.runs) {
        audible += run.end_frame - run.start_frame;
        // Every run is whole tones (a faded edge may round to zero for a sample).
        const int64_t length = run.end_frame - run.start_frame;
        EXPECT_NEAR(double(length), std::round(double(length) / (20 * kFramesPerMs)) * 20 * kFramesPerMs, 2)
            << audiotrace::format_trace(heard, kRate);
    }
    EXPECT_NEAR(double(audible), 12 * 20 * kFramesPerMs, 2.0 * double(heard.runs.size()));
    // The pauses of 70 ms and more are longer than the lead: those tones start runs anew.
    EXPECT_GE(heard.runs.size(), 4u) << audiotrace::format_trace(heard, kRate);
    for (const audiotrace::Tone& tone : heard.tones) {
        EXPECT_EQ(tone.frequency_hz, 500);
        EXPECT_LT(tone.step_ratio, 2.5);  // faded in and out, no click
    }
}

// An output that never renders, on a clock that runs from its start: what the timeline offers
// it ahead of its asking.
class SilentClockOutput final : public pm::host::ToneOutput {
public:
    void start() override {
        if (start_us_ == 0) start_us_ = double(pm::host::monotonic_us());
    }
    double heard_us(uint64_t frame) override { return start_us_ + double(frame) * 1e6 / kRate; }

private:
    double start_us_ = 0;
};

// A tone's last millisecond is held back, as a successor may still come, until the thread that
// queued it waits to hear its end: that thread can queue nothing before. Another thread that
// waits (a window painting) does not release it.
TEST(ToneTimeline, LastTailIsOfferedOnceItsOwnCallerWaitsForIt) {
    ToneDevice device([](pm::host::ToneRenderer&) { return std::make_unique<SilentClockOutput>(); });
    ASSERT_EQ(device.play(440, 20), ToneResult::Played);
    const size_t without_tail = 19 * kFramesPerMs;
    EXPECT_EQ(device.frames_queued(), without_tail);
    std::thread([&] { device.wait_until_heard(); }).join();
    EXPECT_EQ(device.frames_queued(), without_tail);
    // The next tone (the tail before it not rendered yet) joins the run; its own tail waits.
    ASSERT_EQ(device.play(440, 20), ToneResult::Played);
    EXPECT_EQ(device.frames_queued(), without_tail + 20 * kFramesPerMs);
    device.wait_until_heard();
    EXPECT_EQ(device.frames_queued(), size_t{40 * kFramesPerMs});
}

// After a run the output is let stop asking; the next tone makes it start again, and plays.
TEST(ToneTimeline, OutputStopsAfterARunAndStartsForTheNext) {
    BurstyDevice fixture;
    ASSERT_EQ(fixture.device.play(440, 20), ToneResult::Played);
    pm::host::sleep_for_us(600'000);  // past kIdleAfterRun
    EXPECT_EQ(fixture.output->starts(), 1);
    EXPECT_GE(fixture.output->passes_while_stopped(), 1);
    ASSERT_EQ(fixture.device.play(880, 20), ToneResult::Played);
    fixture.device.wait_until_heard();
    EXPECT_EQ(fixture.output->starts(), 2);
    const audiotrace::Trace heard = slices(fixture.output->heard(), 0);
    ASSERT_EQ(heard.tones.size(), 2u) << audiotrace::format_trace(heard, kRate);
    EXPECT_EQ(heard.tones[1].frequency_hz, 880);
    EXPECT_NEAR(heard.tones[1].end_frame - heard.tones[1].start_frame, 20 * kFramesPerMs, 2);
}

// An output that goes away mid-sweep: said once, and every later tone still takes its time.
TEST(ToneTimeline, LostOutputIsSaidOnceAndTheTimeIsKept) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            BurstyDevice fixture;
            bool ok = true;
            for (int step = 1; step <= 10; ++step)
                ok = ok && fixture.device.play(step * 10, 10) == ToneResult::Played;
            fixture.output->lose();
            const uint64_t start = pm::host::monotonic_us();
            for (int step = 11; step <= 30; ++step)
                ok = ok && fixture.device.play(step * 10, 10) == ToneResult::Silent;
            ok = ok && pm::host::monotonic_us() - start >= 200'000;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^tone_device_test: the sound server went away: [^\n]+\n$");
}

// Voluntary and involuntary context switches of every thread of this process but the caller's.
uint64_t other_threads_switches() {
    uint64_t total = 0;
    const std::string self = std::to_string(gettid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.find("ctxt_switches:") != std::string::npos)
                total += std::stoull(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

// SDL keeps a paused device's thread waking once per buffer; after a run the device must go
// quiet instead, and still start the next tone when it comes. Its own capture file: the device
// is opened afresh.
TEST(IdleToneDevice, StopsWakingAfterARunAndStillPlaysTheNext) {
    const std::string path = ::testing::TempDir() + "tone_device_idle_" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    {
        ToneDevice device;
        ASSERT_EQ(device.play(440, 20), ToneResult::Played);
        pm::host::sleep_for_us(500'000);  // past the moment the device parks
        const uint64_t before = other_threads_switches();
        pm::host::sleep_for_us(300'000);  // a running device would wake about 56 times
        EXPECT_LE(other_threads_switches() - before, 2u);
        EXPECT_EQ(device.play(880, 20), ToneResult::Played);
    }
    const std::vector<double> samples = read_capture(path);
    std::remove(path.c_str());
    const audiotrace::Trace heard = audiotrace::analyse(samples, {.sample_rate = kRate});
    ASSERT_EQ(heard.tones.size(), 2u) << audiotrace::format_trace(heard, kRate);
    EXPECT_EQ(heard.tones[1].frequency_hz, 880);
    EXPECT_NEAR(heard.tones[1].end_frame - heard.tones[1].start_frame, 20 * kFramesPerMs, 2);
}

// Without a device that makes sound, play() keeps the time and says so once on stderr. Each
// case runs in a child process: the warning is once per process.
class SilentDevice : public ::testing::TestWithParam<const char*> {};

TEST_P(SilentDevice, KeepsTheTimeAndWarnsOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", GetParam(), 1);
            ToneDevice device;
            const uint64_t start = pm::host::monotonic_us();
            const bool silent = device.play(440, 30) == ToneResult::Silent &&
                                device.play(880, 20) == ToneResult::Silent;
            const bool kept_time = pm::host::monotonic_us() - start >= 50'000;
            std::exit(silent && kept_time ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        // The warning starts with the program's name, like the window system's other messages.
        "^tone_device_test: no sound device \\([^\n]+\\): tones will be silent\n$");
}

INSTANTIATE_TEST_SUITE_P(Drivers, SilentDevice, ::testing::Values("dummy", "no-such-driver"));

// The analysis on signals whose answer is known.

TEST(ToneAnalysis, FindsTheFrequencyOfTonesShorterThanACycle) {
    struct Case {
        int frequency_hz;
        int frames;
    };
    for (const Case& c : {Case{10, 480}, Case{11, 480}, Case{990, 480}, Case{3000, 4800}, Case{20000, 480}}) {
        SCOPED_TRACE(std::to_string(c.frequency_hz) + " Hz");
        // Quantised to 16 bits, as a capture is.
        std::vector<double> samples = synthetic_sweep({c.frequency_hz}, c.frames);
        for (double& sample : samples) {
            sample = std::round(sample * 32768) / 32768;
        }
        const audiotrace::Tone tone = audiotrace::fit_tone(samples, kRate);
        EXPECT_EQ(tone.frequency_hz, c.frequency_hz);
        EXPECT_NEAR(tone.level, 0.25, 0.001);
    }
}

TEST(ToneAnalysis, ShowsAClickAndASliceThatHoldsTwoTones) {
    std::vector<double> samples = synthetic_sweep({100, 110, 120, 130}, 480);
    const auto clean = audiotrace::analyse(samples, {.sample_rate = kRate, .tone_ms = 10});
    ASSERT_EQ(clean.tones.size(), 4u);
    EXPECT_LT(clean.tones[2].step_ratio, 1.1);
    EXPECT_LT(clean.tones[2].residue, 0.001);

    samples[2 * 480] = -samples[2 * 480];  // a phase jump where the third tone starts
    const auto clicked = audiotrace::analyse(samples, {.sample_rate = kRate, .tone_ms = 10});
    EXPECT_GT(clicked.tones[2].step_ratio, 3.0);

    // Slices a quarter tone off the real boundaries each hold two frequencies.
    const std::vector<double> shifted(samples.begin() + 120, samples.end());
    const auto misaligned = audiotrace::analyse(shifted, {.sample_rate = kRate, .tone_ms = 10});
    EXPECT_GT(misaligned.tones[1].residue, 0.01);
}

TEST(ToneAnalysis, SilenceOfAQuarterMillisecondSplitsRunsAndShorterDoesNot) {
    std::vector<double> samples = synthetic_sweep({500}, 480);
    samples.insert(samples.begin() + 100, kFramesPerMs / 4 - 1, 0.0);
    EXPECT_EQ(audiotrace::analyse(samples, {}).runs.size(), 1u);
    samples.insert(samples.begin() + 100, 1, 0.0);
    const auto trace = audiotrace::analyse(samples, {});
    ASSERT_EQ(trace.runs.size(), 2u);
    EXPECT_NE(audiotrace::format_trace(trace, kRate).find("summary tones 2 runs 2 "), std::string::npos);
}

TEST(ToneAnalysis, RejectsACaptureOfPartialSamples) {
    const std::vector<uint8_t> bytes = {0, 0, 0};
    std::string error;
    EXPECT_FALSE(audiotrace::decode_samples(bytes, audiotrace::SampleFormat::Signed16, error));
    EXPECT_FALSE(error.empty());
    const auto decoded = audiotrace::decode_samples({bytes.data(), 2}, audiotrace::SampleFormat::Signed16,
                                                    error);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 1u);
}

}  // namespace
