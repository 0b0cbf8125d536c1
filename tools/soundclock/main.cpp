// soundclock: how the real programs' sound and titles line up in time, measured from outside.
//
// Runs tamsel11 and tamsel12 on a private Xvfb with their sound captured either through SDL's
// disk driver into a FIFO or, with --monitor, from a sound server's sink monitor as the server
// plays it (audio_clock.h: what "heard" means for each, and how exact it is), and their titles
// watched through X property events (desktop.h), all stamped on CLOCK_MONOTONIC. Drives them
// with keys: "Send message" and "Post message" several times each, and one menu command of
// tamsel12 several times; the key that makes the sound goes in through XTest and is stamped.
// Prints one Markdown table: figure, target, median, worst, met. On stderr it tells each gap in
// a sweep with the longest stall of a processor around it, and the longest stall of the whole
// run (stall_watch.h): whether a hole was the program's or the machine's. With --monitor it also
// has pacat, a plain client, play one steady tone through the same sink for as long as all the
// sweeps together, and shows the gaps that tone got as a reference row.
//
//   soundclock [--monitor SOURCE] BUILD_DIR [REPETITIONS]
//
// With --monitor the programs find the server the environment names (PULSE_SERVER), and
// SOURCE is its sink's monitor (for instance tamsel.monitor).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_clock.h"
#include "desktop.h"
#include "stall_watch.h"
#include "tone_analysis.h"

namespace {

using soundclock::AudioClock;
using soundclock::AudioSource;
using soundclock::Desktop;
using soundclock::MonitorClock;
using soundclock::StallWatch;

constexpr double kFramesPerMs = AudioClock::kFramesPerSecond / 1000.0;
constexpr double kNoLimit = std::numeric_limits<double>::infinity();
const std::vector<std::string> kSteps = {"This", "This is", "This is a", "This is a test"};

struct Figure {
    std::string name;
    std::string target;
    double low;
    double high;
    std::vector<double> values;
    double median_high = std::numeric_limits<double>::infinity();  // a bound on the median too
    bool reference = false;  // not the programs': shown beside their figures, never met or missed
};

// Where the sound goes: SDL's disk driver into a FIFO, or a server recorded at its monitor.
struct Capture {
    std::string monitor;  // empty: the disk driver
    std::unique_ptr<AudioSource> open(const std::string& directory,
                                      std::vector<std::string>& environment) const {
        if (!monitor.empty()) return std::make_unique<MonitorClock>(monitor);
        auto clock = std::make_unique<AudioClock>(directory + "/audio.fifo");
        environment = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + clock->fifo_path()};
        return clock;
    }
};

// The value farthest from the middle of the target; the largest, for an upper bound only.
double worst(const Figure& figure) {
    if (std::isinf(figure.low)) return *std::max_element(figure.values.begin(), figure.values.end());
    const double middle = (figure.low + figure.high) / 2;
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
        if (figure.reference) {
            std::printf("| %s | %s | %.2f | %.2f | reference |\n", figure.name.c_str(), figure.target.c_str(),
                        median(figure.values), worst(figure));
            continue;
        }
        const bool met = std::all_of(figure.values.begin(), figure.values.end(),
                                     [&](double v) { return v >= figure.low && v <= figure.high; }) &&
                         median(figure.values) <= figure.median_high;
        std::printf("| %s | %s | %.2f | %.2f | %s |\n", figure.name.c_str(), figure.target.c_str(),
                    median(figure.values), worst(figure), met ? "yes" : "**no**");
    }
}

audiotrace::Trace analyse(const AudioSource& clock, int tone_ms) {
    std::string error;
    if (const char* keep = std::getenv("SOUNDCLOCK_KEEP")) {
        // The capture as analysed, for a look with audiotrace: SOUNDCLOCK_KEEP is a file prefix.
        static int count = 0;
        const auto bytes = clock.bytes();
        if (FILE* file = std::fopen((std::string(keep) + std::to_string(++count) + ".raw").c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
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
    int64_t sound_frames = 0;  // frames of sound in its runs: its length without its holes
    int tones = 0;
    int right = 0;          // tones at their pitch
    double first_step = 0;  // the step into and within the first tone: a lost fade-in clicks
    // Whether first_step tells of the fade-in alone: not when a gap cuts the first tone short,
    // as the step into that gap (counted among the gaps) would then be taken for it.
    bool fade_in_judged = false;
    bool frequencies_right = true;
};

std::vector<Sweep> find_sweeps(const audiotrace::Trace& trace) {
    std::vector<Sweep> sweeps;
    std::vector<int64_t> first_run_ends;
    for (const audiotrace::Run& run : trace.runs) {
        if (sweeps.empty() || run.start_frame - sweeps.back().end_frame > 50 * kFramesPerMs) {
            sweeps.push_back({run.start_frame});
            first_run_ends.push_back(run.end_frame);
        }
        sweeps.back().end_frame = run.end_frame;
        sweeps.back().sound_frames += run.end_frame - run.start_frame;
        ++sweeps.back().runs;
    }
    for (size_t i = 0; i < sweeps.size(); ++i) {
        Sweep& sweep = sweeps[i];
        for (const audiotrace::Tone& tone : trace.tones) {
            if (tone.start_frame < sweep.start_frame || tone.end_frame > sweep.end_frame) continue;
            ++sweep.tones;
            if (sweep.tones == 1) {
                sweep.first_step = tone.step_ratio;
                sweep.fade_in_judged = tone.end_frame < first_run_ends[i];
            }
            const bool right = std::abs(tone.frequency_hz - 10 * sweep.tones) <= 2;
            sweep.right += right;
            sweep.frequencies_right = sweep.frequencies_right && right;
        }
    }
    return sweeps;
}

// The longest stall of a processor around a gap heard from `start_us` for `length_ms`; none when
// the gap's time is not known.
std::optional<StallWatch::Stall> longest_stall(const StallWatch& watch, double start_us, double length_ms) {
    constexpr double kAroundUs = 25'000;  // the monitor clock's error and a period or two either side
    std::optional<StallWatch::Stall> longest;
    if (start_us < 0) return longest;
    for (const auto& stall :
         watch.between(uint64_t(start_us - kAroundUs), uint64_t(start_us + length_ms * 1000 + kAroundUs))) {
        if (!longest || stall.length_ms > longest->length_ms) longest = stall;
    }
    return longest;
}

// One line per gap inside a sweep: where it fell, and the longest stall of a processor around it
// (StallWatch), which tells a hole the machine made from one the program made. `what` names the
// sweeps in those lines.
void report_gaps(const audiotrace::Trace& trace, const std::vector<Sweep>& sweeps, const AudioSource& clock,
                 const StallWatch& watch, const char* what) {
    for (size_t i = 0; i < sweeps.size(); ++i) {
        const audiotrace::Run* before = nullptr;
        for (const audiotrace::Run& run : trace.runs) {
            if (run.start_frame < sweeps[i].start_frame || run.end_frame > sweeps[i].end_frame) continue;
            if (before) {
                const double start_us = clock.heard_us(before->end_frame);
                const double length_ms = double(run.start_frame - before->end_frame) / kFramesPerMs;
                const std::optional<StallWatch::Stall> longest = longest_stall(watch, start_us, length_ms);
                char around[80];
                if (longest) {
                    std::snprintf(around, sizeof around, "processor %d stalled %.1f ms around it",
                                  longest->cpu, longest->length_ms);
                } else {
                    std::snprintf(around, sizeof around, "no processor stalled around it");
                }
                std::fprintf(stderr, "soundclock: %s %zu: a gap of %.2f ms, %.1f ms in; %s\n", what, i + 1,
                             length_ms, double(before->end_frame - sweeps[i].start_frame) / kFramesPerMs,
                             around);
            }
            before = &run;
        }
    }
}

// Times of the four title steps at or after change `from`; nullopt if one is missing.
std::optional<std::vector<double>> step_times(const Desktop& desktop, size_t from) {
    std::vector<double> times;
    for (size_t i = from; i < desktop.titles().size() && times.size() < kSteps.size(); ++i) {
        if (desktop.titles()[i].title == kSteps[times.size()])
            times.push_back(double(desktop.titles()[i].time_us));
    }
    if (times.size() != kSteps.size()) return std::nullopt;
    return times;
}

struct DemoRun {
    size_t first_title;
    bool posted;
};

void sleep_ms(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The program's CPU time and wake-ups over 3 s, once it has had a second to settle.
void measure_idle(const Desktop& desktop, Figure& cpu, Figure& wakes) {
    sleep_ms(1000);
    const auto begin = desktop.counters();
    sleep_ms(3000);
    const auto end = desktop.counters();
    cpu.values.push_back(double(end.cpu_ns - begin.cpu_ns) / 1e6);
    wakes.values.push_back(double(end.switches - begin.switches));
}

// Every title seen and every sweep heard, for SOUNDCLOCK_VERBOSE.
void print_titles_and_sweeps(const Desktop& desktop, const std::vector<Sweep>& sweeps,
                             const AudioSource& clock) {
    for (const auto& change : desktop.titles())
        std::fprintf(stderr, "title %llu %s\n", (unsigned long long)change.time_us, change.title.c_str());
    for (const Sweep& heard : sweeps) {
        std::fprintf(stderr, "sweep frames %lld..%lld runs %d tones %d heard %.0f..%.0f\n",
                     (long long)heard.start_frame, (long long)heard.end_frame, heard.runs, heard.tones,
                     clock.heard_us(heard.start_frame), clock.heard_us(heard.end_frame));
    }
}

// Sweeps by "Send message" and then by "Post message"; the idle figures after the sends.
void measure_tamsel11(Desktop& desktop, const std::string& build, const Capture& capture, int repetitions,
                      const StallWatch& watch, std::vector<Figure>& figures) {
    Figure sweep{"Send/Post: sweep length, ms of audio", "990 ± 1", 989, 991, {}};
    Figure gaps{"Send/Post: gaps of 0.5 ms or more in a sweep", "0", 0, 0, {}};
    Figure pitches{"Send/Post: tones at their pitch, of 99", "99", 99, 99, {}};
    Figure fade_in{
        "Send/Post: first tone's largest step (a lost fade-in clicks)", "≤ 2.5", -kNoLimit, 2.5, {}};
    Figure intervals{"Send/Post: title interval, ms", "500 ± 2", 498, 502, {}};
    Figure send_lag{"Send: end of last tone heard -> \"This\", ms", "0 to 10", 0, 10, {}};
    Figure post_lag{
        "Post: \"This is a test\" -> first tone heard, ms", "≤ 15 median, ≤ 30", -kNoLimit, 30, {}, 15};
    Figure key_lag{"Send: key -> first sample heard, ms", "≤ 30", -kNoLimit, 30, {}};
    Figure idle_cpu{"tamsel11 idle after a sweep: CPU, ms per 3 s", "< 1", -kNoLimit, 0.999, {}};
    Figure idle_wakes{"tamsel11 idle after a sweep: wake-ups per 3 s", "≤ 1", -kNoLimit, 1, {}};

    char directory[] = "/tmp/soundclock.XXXXXX";
    if (!mkdtemp(directory)) return;
    std::vector<DemoRun> demos;
    std::vector<uint64_t> key_times;
    {
        std::vector<std::string> environment;
        const auto clock = capture.open(directory, environment);
        desktop.start(build + "/tamsel11/tamsel11", environment, "Tamsel 11 for Quarlow!");
        desktop.watch_for(300);
        for (int kind = 0; kind < 2; ++kind) {
            for (int repetition = 0; repetition < repetitions; ++repetition) {
                const size_t first_title = desktop.titles().size();
                desktop.keys({"F10", "Down"});
                desktop.watch_for(150);
                key_times.push_back(desktop.press(kind == 0 ? "s" : "p"));
                // Wait for the last step; after a post, for the sweep after it as well.
                const auto seen_before = std::count_if(
                    desktop.titles().begin(), desktop.titles().end(),
                    [](const auto& change) { return change.title == kSteps.back(); });
                desktop.wait_for_title(kSteps.back(), size_t(seen_before) + 1, 8000);
                desktop.watch_for(kind == 0 ? 300 : 1400);
                demos.push_back({first_title, kind == 1});
            }
            if (kind == 0) measure_idle(desktop, idle_cpu, idle_wakes);  // idle after the sends
        }
        desktop.stop();
        sleep_ms(200);  // the last stdio flush, at exit; the last chunks from the monitor

        const audiotrace::Trace trace = analyse(*clock, 10);
        const auto sweeps = find_sweeps(trace);
        report_gaps(trace, sweeps, *clock, watch, "sweep");
        if (std::getenv("SOUNDCLOCK_VERBOSE")) print_titles_and_sweeps(desktop, sweeps, *clock);
        for (size_t i = 0; i < demos.size(); ++i) {
            const auto times = step_times(desktop, demos[i].first_title);
            if (times) {
                for (size_t step = 1; step < times->size(); ++step)
                    intervals.values.push_back(((*times)[step] - (*times)[step - 1]) / 1000);
            }
            if (i >= sweeps.size()) continue;
            const Sweep& heard = sweeps[i];
            sweep.values.push_back(double(heard.end_frame - heard.start_frame) / kFramesPerMs);
            gaps.values.push_back(heard.runs - 1);
            pitches.values.push_back(heard.tones == 99 ? heard.right : 0);
            if (heard.fade_in_judged) fade_in.values.push_back(heard.first_step);
            const double start = clock->heard_us(heard.start_frame);
            if (!demos[i].posted && start >= 0)
                key_lag.values.push_back((start - double(key_times[i])) / 1000);
            if (!times) continue;
            if (demos[i].posted) {
                if (start >= 0) post_lag.values.push_back((start - times->back()) / 1000);
            } else {
                const double end = clock->heard_us(heard.end_frame);
                if (end >= 0) send_lag.values.push_back((times->front() - end) / 1000);
            }
        }
        std::fprintf(stderr, "soundclock: tamsel11: %zu sweeps heard for %zu commands; %s\n", sweeps.size(),
                     demos.size(), clock->describe().c_str());
    }
    rmdir(directory);
    for (Figure* figure : {&sweep, &gaps, &pitches, &fade_in, &intervals, &send_lag, &post_lag, &key_lag,
                           &idle_cpu, &idle_wakes}) {
        figures.push_back(*figure);
    }
}

// One menu command of tamsel12 at a time, each a beep of 3000 Hz; the first soon after the
// program has started, so the first tone of a process is among them. A beep's length is the sound
// heard of it: a hole inside it (the server's or the machine's, told with the stalls around it as
// a sweep's are) only delays the rest and is counted among the gaps, while sound lost (a start or
// an end cut off) shortens it.
void measure_tamsel12(Desktop& desktop, const std::string& build, const Capture& capture, int repetitions,
                      const StallWatch& watch, std::vector<Figure>& figures) {
    Figure beep{"TAMSEL12: beep length, ms of audio", "100 ± 0.5", 99.5, 100.5, {}};
    Figure heard{"TAMSEL12: beeps heard, of " + std::to_string(repetitions),
                 std::to_string(repetitions),
                 double(repetitions),
                 double(repetitions),
                 {}};
    Figure gaps{"TAMSEL12: gaps of 0.5 ms or more in a beep", "0", 0, 0, {}};
    Figure key_lag{
        "TAMSEL12: key -> first sample heard, ms (first of a process included)", "≤ 30", -kNoLimit, 30, {}};
    char directory[] = "/tmp/soundclock.XXXXXX";
    if (!mkdtemp(directory)) return;
    {
        std::vector<std::string> environment;
        const auto clock = capture.open(directory, environment);
        desktop.start(build + "/tamsel12/tamsel12", environment, "Tamsel 12 (Oct 97) For Quarlow!");
        desktop.watch_for(100);
        std::vector<uint64_t> key_times;
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            desktop.keys({"F10", "Down"});
            desktop.watch_for(150);
            key_times.push_back(desktop.press("Return"));
            desktop.watch_for(400);
        }
        desktop.stop();
        sleep_ms(200);
        // Sound that comes in runs no more than 50 ms apart is one beep when its tones are at
        // 3000 Hz (a piece too short to judge may sit beside them).
        const audiotrace::Trace trace = analyse(*clock, 0);
        std::vector<Sweep> beeps;
        for (const Sweep& group : find_sweeps(trace)) {
            int at_pitch = 0, elsewhere = 0;
            for (const audiotrace::Tone& tone : trace.tones) {
                const bool inside = tone.start_frame >= group.start_frame &&
                                    tone.end_frame <= group.end_frame;
                if (inside && tone.frequency_hz != 0)
                    ++(std::abs(tone.frequency_hz - 3000) <= 2 ? at_pitch : elsewhere);
            }
            if (at_pitch > 0 && elsewhere == 0) beeps.push_back(group);
        }
        report_gaps(trace, beeps, *clock, watch, "beep");
        for (size_t i = 0; i < beeps.size(); ++i) {
            const double length_ms = double(beeps[i].sound_frames) / kFramesPerMs;
            beep.values.push_back(length_ms);
            gaps.values.push_back(beeps[i].runs - 1);
            if (length_ms < beep.low || length_ms > beep.high) {
                const double heard_us = clock->heard_us(beeps[i].start_frame);
                std::fprintf(stderr, "soundclock: beep %zu: %.2f ms of sound, heard from %.0f us\n", i + 1,
                             length_ms, heard_us);
            }
        }
        heard.values.push_back(double(beeps.size()));
        // Each key's beep: the first one that starts after it.
        for (uint64_t key : key_times) {
            for (const Sweep& one : beeps) {
                const double start = clock->heard_us(one.start_frame);
                if (start >= double(key)) {
                    key_lag.values.push_back((start - double(key)) / 1000);
                    break;
                }
            }
        }
        std::fprintf(stderr, "soundclock: tamsel12: %zu beeps heard for %d commands; %s\n", beeps.size(),
                     repetitions, clock->describe().c_str());
    }
    rmdir(directory);
    for (Figure* figure : {&beep, &heard, &gaps, &key_lag}) figures.push_back(*figure);
}

// A plain client beside the programs: pacat plays one steady tone, as long as all of tamsel11's
// sweeps together, through the same server and sink, asking for the latency the programs' stream
// asks for. The gaps it gets at the monitor are the server's and the machine's alone: what the
// programs' gaps are set against.
void measure_reference(const Capture& capture, int repetitions, const StallWatch& watch,
                       std::vector<Figure>& figures) {
    constexpr int kLatencyMs = 25;
    constexpr double kHz = 1000;
    const int length_ms = 2 * repetitions * 990;
    Figure gaps{"pacat alone, one tone of " + std::to_string(length_ms) + " ms: gaps of 0.5 ms or more",
                "-",
                0,
                0,
                {}};
    gaps.reference = true;
    std::vector<int16_t> samples(size_t(length_ms * kFramesPerMs));
    const double fade = kFramesPerMs;  // 1 ms in and out, as the programs' runs
    for (size_t i = 0; i < samples.size(); ++i) {
        const double envelope = std::min({1.0, double(i) / fade, double(samples.size() - i) / fade});
        samples[i] = int16_t(std::lround(
            8000 * envelope * std::sin(2 * M_PI * kHz * double(i) / AudioClock::kFramesPerSecond)));
    }
    {
        std::vector<std::string> environment;
        const auto clock = capture.open("", environment);
        sleep_ms(300);  // the recording under way
        soundclock::play_through_pacat(samples, kLatencyMs);
        sleep_ms(200);
        const audiotrace::Trace trace = analyse(*clock, 10);
        const auto sweeps = find_sweeps(trace);
        report_gaps(trace, sweeps, *clock, watch, "pacat's tone");
        gaps.values.push_back(trace.runs.empty() ? 0 : double(trace.runs.size() - 1));
        std::fprintf(stderr, "soundclock: pacat: %zu runs of sound for one tone; %s\n", trace.runs.size(),
                     clock->describe().c_str());
    }
    figures.push_back(gaps);
}

}  // namespace

int main(int argc, char** argv) {
    Capture capture;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--monitor") {
        capture.monitor = argv[2];
        first = 3;
    }
    if (argc - first < 1 || argc - first > 2) {
        std::fprintf(stderr, "usage: soundclock [--monitor SOURCE] BUILD_DIR [REPETITIONS]\n");
        return 2;
    }
    const std::string build = argv[first];
    const int repetitions = argc - first == 2 ? std::max(1, std::atoi(argv[first + 1])) : 5;
    std::vector<Figure> figures;
    try {
        // One X server for both: servers started and ended in quick succession can clash.
        // SOUNDCLOCK_ONLY=tamsel11, tamsel12 or reference (with --monitor) measures just that.
        const char* only = std::getenv("SOUNDCLOCK_ONLY");
        Desktop desktop;
        const StallWatch watch;
        if (!only || std::string(only) == "tamsel11")
            measure_tamsel11(desktop, build, capture, repetitions, watch, figures);
        if (!only || std::string(only) == "tamsel12")
            measure_tamsel12(desktop, build, capture, repetitions, watch, figures);
        if (!capture.monitor.empty() && (!only || std::string(only) == "reference"))
            measure_reference(capture, repetitions, watch, figures);
        std::fprintf(stderr, "soundclock: while it measured, %s\n", watch.describe().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "soundclock: %s\n", error.what());
        return 1;
    }
    print_table(figures);
    return 0;
}
