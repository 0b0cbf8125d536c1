// audiotrace: lists the tones in a raw mono capture, such as the file SDL's disk audio driver
// writes (SDL_AUDIODRIVER=disk, SDL_DISKAUDIOFILE=path). The analysis is in tone_analysis.h.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tone_analysis.h"

namespace {

// Turns the command line into analysis options, then passes the capture through one straight
// chain: the whole file is read into memory, decoded to samples, analysed into a trace and printed
// as text. Each stage runs only if the one before it succeeded, so a failed run leaves standard
// output empty and puts its message on standard error. The sample rate goes both to the analysis
// and to the formatter, which needs the same value to turn frame numbers into milliseconds.
constexpr const char* kHelp = R"(usage: audiotrace [--format s16|f32] [--rate HZ] [--tone-ms MS] FILE

Lists the tones in FILE, a raw capture of mono audio with no header, such as the file that
SDL's disk audio driver writes. The window system's tone device opens signed 16-bit mono at
48000 Hz, which are the defaults.

  --format s16|f32  sample format, little-endian: signed 16-bit (default) or 32-bit float
  --rate HZ         sample rate (default 48000)
  --tone-ms MS      cut each run of sound into tones of MS milliseconds, counted from the
                    run's first sample (the last one may be shorter); without it, each run
                    is one tone
  --help            this text

A run is sound between silences of at least 0.25 ms (samples that are exactly zero). The
frequency of a tone is that of the sinusoid that fits it best, searched in 1 Hz steps (the
tone's first and last millisecond are left out of the fit when it is longer than 4 ms); this
works for tones far shorter than one cycle, such as 10 ms at 10 Hz.

Output, one line per tone, fields separated by single spaces:
  START_MS END_MS FREQUENCY_HZ LEVEL RESIDUE STEP
    START_MS, END_MS  from the start of the file, END one past the last sample (3 decimals)
    FREQUENCY_HZ      integer; 0 if the tone has fewer than 16 samples
    LEVEL             amplitude of the fitted sinusoid, full scale = 1
    RESIDUE           rms misfit relative to LEVEL over the whole tone: about 0.0001 for a
                      clean tone; higher for a run's first and last tone (1 ms fades), and
                      high where a tone holds two frequencies or a dropout
    STEP              largest sample-to-sample step into and within the tone, relative to
                      the largest one a sinusoid of LEVEL makes at the highest frequency
                      of this tone and its neighbours: about 1 (at most about 2 in a fade); a click shows
                      as a much larger value
then one line:
  summary tones N runs R span_ms S audible_ms A gaps G longest_gap_ms L
    S from the first run's start to the last run's end, A the sum of the runs' lengths,
    G = R - 1 silences between runs, L the longest of them.

Exit status: 0 on success, 1 when FILE cannot be read or is not whole samples, 2 on bad usage.
)";

// The parse must use up the whole text: "48000Hz" stops at the H and is refused, as are an empty
// text and a number too large for an int. A well-formed "0" or "-5" is stored in value before the
// last test refuses it, so callers must not use value after a false result.
bool parse_positive(std::string_view text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "audiotrace: %s (see --help)\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    audiotrace::AnalysisOptions options;
    audiotrace::SampleFormat format = audiotrace::SampleFormat::Signed16;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // An option that comes last has no value, so it skips its own branch and is reported below
        // as an unexpected argument; this also keeps argv[++i] inside the array.
        const bool has_value = i + 1 < argc;
        if (argument == "--help" || argument == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (argument == "--format" && has_value) {
            const std::string_view value = argv[++i];
            if (value != "s16" && value != "f32") {
                return usage_error("unknown sample format '" + std::string(value) + "'");
            }
            format = value == "s16" ? audiotrace::SampleFormat::Signed16 : audiotrace::SampleFormat::Float32;
        } else if (argument == "--rate" && has_value) {
            // The lower limit keeps every millisecond at least one frame long. At 1000 Hz a 1 ms
            // tone is 1 * 1000 / 1000 = 1 frame; at 999 Hz it would round down to 0, and the loop
            // that cuts a run into slices would not advance.
            if (!parse_positive(argv[++i], options.sample_rate) || options.sample_rate < 1000) {
                return usage_error("the rate must be a whole number of hertz, at least 1000");
            }
        } else if (argument == "--tone-ms" && has_value) {
            if (!parse_positive(argv[++i], options.tone_ms)) {
                return usage_error("--tone-ms needs a whole number of milliseconds above 0");
            }
        } else if (argument.starts_with("-") || !path.empty()) {
            // A second file name ends here too, as does a file whose name starts with a dash; such
            // a file can be given as ./-name.
            return usage_error("unexpected argument '" + std::string(argument) + "'");
        } else {
            path = argument;
        }
    }
    if (path.empty()) {
        return usage_error("no capture file given");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "audiotrace: cannot read %s\n", path.c_str());
        return 1;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. An empty file gives an empty vector, which decodes without error and prints
    // only a summary of zeros.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    std::string error;
    const auto samples = audiotrace::decode_samples(bytes, format, error);
    if (!samples) {
        std::fprintf(stderr, "audiotrace: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    const auto trace = audiotrace::analyse(*samples, options);
    std::fputs(audiotrace::format_trace(trace, options.sample_rate).c_str(), stdout);
    return 0;
}
