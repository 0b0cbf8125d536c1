// soundclock: how the real programs' sound and titles line up in time, measured from outside.
//
// Runs tamsel11 and tamsel12 on a private Xvfb with their sound captured through SDL's disk
// driver into a FIFO (audio_clock.h: what "heard" means there, and how exact it is) and their
// titles watched through X property events (desktop.h), both stamped on CLOCK_MONOTONIC. Drives
// them with keys: "Send message" and "Post message" several times each, and one menu command
// of tamsel12 several times. Prints one Markdown table: figure, target, median, worst, met.
//
//   soundclock BUILD_DIR [REPETITIONS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_clock.h"
#include "desktop.h"
#include "tone_analysis.h"

namespace {

using soundclock::AudioClock;
using soundclock::Desktop;

constexpr int kBufferFrames = 256;  // the tone device's buffer
constexpr double kFramesPerMs = AudioClock::kFramesPerSecond / 1000.0;
constexpr double kNoLimit = std::numeric_limits<double>::infinity();
const std::vector<std::string> kSteps = {"This", "This is", "This is a", "This is a test"};

struct Figure {
    std::string name;
    std::string target;
    double low;
    double high;
    std::vector<double> values;
};

// The value farthest from the middle of the target (the largest, for an upper bound only).
double worst(const Figure& figure) {
    const double middle = std::isinf(figure.low) ? -kNoLimit : (figure.low + figure.high) / 2;
    double result = figure.values.front();
    for (double value : figure.values) {
        if (std::abs(value - middle) > std::abs(result - middle)) result = value;
    }
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void print_table(const std::vector<Figure>& figures) {
    std::printf("| figure | target | median | worst | met? |\n|---|---|---|---|---|\n");
    for (const Figure& figure : figures) {
        if (figure.values.empty()) {
            std::printf("| %s | %s | - | - | not measured |\n", figure.name.c_str(), figure.target.c_str());
            continue;
        }
        const bool met = std::all_of(figure.values.begin(), figure.values.end(),
                                     [&](double v) { return v >= figure.low && v <= figure.high; });
        std::printf("| %s | %s | %.2f | %.2f | %s |\n", figure.name.c_str(), figure.target.c_str(),
                    median(figure.values), worst(figure), met ? "yes" : "**no**");
    }
}

audiotrace::Trace analyse(const AudioClock& clock, int tone_ms) {
    std::string error;
    const auto samples = audiotrace::decode_samples(clock.bytes(), audiotrace::SampleFormat::Signed16, error);
    if (!samples) return {};
    return audiotrace::analyse(*samples, {.sample_rate = AudioClock::kFramesPerSecond, .tone_ms = tone_ms});
}

// A sweep: the runs of sound that follow each other by less than 50 ms (the device parks, and
// stops adding silence to the capture, 200 ms after a run).
struct Sweep {
    int64_t start_frame = 0;
    int64_t end_frame = 0;
    int runs = 0;
    int tones = 0;
    bool frequencies_right = true;
};

std::vector<Sweep> find_sweeps(const audiotrace::Trace& trace) {
    std::vector<Sweep> sweeps;
    for (const audiotrace::Run& run : trace.runs) {
        if (sweeps.empty() || run.start_frame - sweeps.back().end_frame > 50 * kFramesPerMs) sweeps.push_back({run.start_frame});
        sweeps.back().end_frame = run.end_frame;
        ++sweeps.back().runs;
    }
    for (Sweep& sweep : sweeps) {
        for (const audiotrace::Tone& tone : trace.tones) {
            if (tone.start_frame < sweep.start_frame || tone.end_frame > sweep.end_frame) continue;
            ++sweep.tones;
            sweep.frequencies_right = sweep.frequencies_right && std::abs(tone.frequency_hz - 10 * sweep.tones) <= 2;
        }
    }
    return sweeps;
}

// Times of the four title steps at or after change `from`; nullopt if one is missing.
std::optional<std::vector<double>> step_times(const Desktop& desktop, size_t from) {
    std::vector<double> times;
    for (size_t i = from; i < desktop.titles().size() && times.size() < kSteps.size(); ++i) {
        if (desktop.titles()[i].title == kSteps[times.size()]) times.push_back(double(desktop.titles()[i].time_us));
    }
    if (times.size() != kSteps.size()) return std::nullopt;
    return times;
}

struct DemoRun {
    size_t first_title;
    bool posted;
};

void sleep_ms(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Sweeps by "Send message" and then by "Post message"; the idle figures after the sends.
void measure_tamsel11(Desktop& desktop, const std::string& build, int repetitions, std::vector<Figure>& figures) {
    Figure sweep{"Send/Post: sweep length, ms of audio", "990 ± 1", 989, 991, {}};
    Figure gaps{"Send/Post: gaps or overlaps in a sweep", "0", 0, 0, {}};
    Figure intervals{"Send/Post: title interval, ms", "500 ± 2", 498, 502, {}};
    Figure send_lag{"Send: end of last tone -> \"This\", ms", "≤ 10", -kNoLimit, 10, {}};
    Figure post_lag{"Post: \"This is a test\" -> first tone, ms", "≤ 10", -kNoLimit, 10, {}};
    Figure idle_cpu{"tamsel11 idle after a sweep: CPU, ms per 3 s", "< 1", -kNoLimit, 0.999, {}};
    Figure idle_wakes{"tamsel11 idle after a sweep: wake-ups per 3 s", "≤ 1", -kNoLimit, 1, {}};

    char directory[] = "/tmp/soundclock.XXXXXX";
    if (!mkdtemp(directory)) return;
    std::vector<DemoRun> demos;
    {
        AudioClock clock(std::string(directory) + "/audio.fifo");
        desktop.start(build + "/tamsel11/tamsel11", clock.fifo_path(), "Tamsel 11 for Quarlow!");
        desktop.watch_for(300);
        for (int kind = 0; kind < 2; ++kind) {
            for (int repetition = 0; repetition < repetitions; ++repetition) {
                const size_t first_title = desktop.titles().size();
                desktop.keys({"F10", "Down", kind == 0 ? "s" : "p"});
                // Wait for the last step; after a post, for the sweep after it as well.
                const auto seen_before = std::count_if(desktop.titles().begin(), desktop.titles().end(),
                                                       [](const auto& change) { return change.title == kSteps.back(); });
                desktop.wait_for_title(kSteps.back(), size_t(seen_before) + 1, 8000);
                desktop.watch_for(kind == 0 ? 300 : 1400);
                demos.push_back({first_title, kind == 1});
            }
            if (kind == 0) {
                // Idle after the sends: let the program settle, then count for 3 s.
                sleep_ms(1000);
                const auto begin = desktop.counters();
                sleep_ms(3000);
                const auto end = desktop.counters();
                idle_cpu.values.push_back(double(end.cpu_ns - begin.cpu_ns) / 1e6);
                idle_wakes.values.push_back(double(end.switches - begin.switches));
            }
        }
        desktop.stop();
        sleep_ms(100);  // the last stdio flush, at exit

        const auto sweeps = find_sweeps(analyse(clock, 10));
        if (std::getenv("SOUNDCLOCK_VERBOSE")) {
            std::fprintf(stderr, "%s", clock.arrivals_text().c_str());
            for (const auto& change : desktop.titles()) std::fprintf(stderr, "title %llu %s\n", (unsigned long long)change.time_us, change.title.c_str());
            for (const Sweep& heard : sweeps) {
                std::fprintf(stderr, "sweep frames %lld..%lld runs %d tones %d heard %.0f..%.0f\n", (long long)heard.start_frame,
                             (long long)heard.end_frame, heard.runs, heard.tones, clock.heard_us(heard.start_frame, kBufferFrames),
                             clock.heard_us(heard.end_frame, kBufferFrames));
            }
        }
        for (size_t i = 0; i < demos.size(); ++i) {
            const auto times = step_times(desktop, demos[i].first_title);
            if (times) {
                for (size_t step = 1; step < times->size(); ++step) intervals.values.push_back(((*times)[step] - (*times)[step - 1]) / 1000);
            }
            if (i >= sweeps.size()) continue;
            const Sweep& heard = sweeps[i];
            sweep.values.push_back(double(heard.end_frame - heard.start_frame) / kFramesPerMs);
            gaps.values.push_back(heard.tones == 99 && heard.frequencies_right ? heard.runs - 1 : 99);
            if (!times) continue;
            if (demos[i].posted) {
                const double start = clock.heard_us(heard.start_frame, kBufferFrames);
                if (start >= 0) post_lag.values.push_back((start - times->back()) / 1000);
            } else {
                const double end = clock.heard_us(heard.end_frame, kBufferFrames);
                if (end >= 0) send_lag.values.push_back((times->front() - end) / 1000);
            }
        }
        std::fprintf(stderr, "soundclock: tamsel11: %zu sweeps heard for %zu commands; disk driver pass %.0f µs per %d-frame buffer (%.0f µs of audio)\n",
                     sweeps.size(), demos.size(), clock.pass_us(kBufferFrames), kBufferFrames, 1e6 * kBufferFrames / AudioClock::kFramesPerSecond);
    }
    rmdir(directory);
    for (Figure* figure : {&sweep, &gaps, &intervals, &send_lag, &post_lag, &idle_cpu, &idle_wakes}) figures.push_back(*figure);
}

// One menu command of tamsel12 at a time, each a beep of 3000 Hz.
void measure_tamsel12(Desktop& desktop, const std::string& build, int repetitions, std::vector<Figure>& figures) {
    Figure beep{"TAMSEL12: beep length, ms of audio", "100 ± 0.5", 99.5, 100.5, {}};
    char directory[] = "/tmp/soundclock.XXXXXX";
    if (!mkdtemp(directory)) return;
    {
        AudioClock clock(std::string(directory) + "/audio.fifo");
        desktop.start(build + "/tamsel12/tamsel12", clock.fifo_path(), "Tamsel 12 (Oct 97) For Quarlow!");
        desktop.watch_for(300);
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            desktop.keys({"F10", "Down", "Return"});
            desktop.watch_for(400);
        }
        desktop.stop();
        sleep_ms(100);
        for (const audiotrace::Tone& tone : analyse(clock, 0).tones) {
            if (std::abs(tone.frequency_hz - 3000) <= 2) beep.values.push_back(double(tone.end_frame - tone.start_frame) / kFramesPerMs);
        }
        if (int(beep.values.size()) != repetitions) {
            std::fprintf(stderr, "soundclock: tamsel12: %zu beeps heard for %d commands\n", beep.values.size(), repetitions);
        }
    }
    rmdir(directory);
    figures.push_back(beep);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: soundclock BUILD_DIR [REPETITIONS]\n");
        return 2;
    }
    const std::string build = argv[1];
    const int repetitions = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<Figure> figures;
    try {
        // One X server for both: servers started and ended in quick succession can clash.
        Desktop desktop;
        measure_tamsel11(desktop, build, repetitions, figures);
        measure_tamsel12(desktop, build, repetitions, figures);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "soundclock: %s\n", error.what());
        return 1;
    }
    print_table(figures);
    return 0;
}
