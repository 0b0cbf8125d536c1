// timeline: draws what TAMSEL11's two demonstrations sound and look like, side by side, as one
// SVG picture.
//
//     timeline SEND_TIMELINE POST_TIMELINE OUTPUT.svg
//
// Each input is the timeline.txt that the headless host records (lines "<ms> tone <hz> <ms>"
// and "<ms> title <window> <text>"). Each demonstration gets a lane: its tones as a rising
// staircase of frequency against time and its title changes as marks on the same time axis,
// both measured from the demonstration's first event. (A window's first title is given when it
// is created, so the timeline holds only the changes that the program makes.)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Times are in milliseconds, as recorded until read_timeline moves start_ms to count from the
// demonstration's first event.
struct Tone {
    double start_ms, length_ms;
    int frequency_hz;
};
struct Title {
    double time_ms;
    std::string text;
};
// Both lists keep the order of the input file. Nothing sorts them, and draw_lane joins the tones
// in this order, so the lines of the input have to be in time order for the staircase to run from
// left to right.
struct Demonstration {
    std::string name;
    std::vector<Tone> tones;
    std::vector<Title> titles;
};

// Appends to demo's lists, so they should come in empty; the name is left alone. Returns false
// with error set when the file cannot be opened or gives no event at all.
bool read_timeline(const char* path, Demonstration& demo, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = std::string("cannot read ") + path;
        return false;
    }
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        double time_ms = 0;
        std::string kind;
        // Blank lines and lines that do not start with a number and a word are skipped, as are
        // unknown kinds below.
        if (!(fields >> time_ms >> kind)) continue;
        if (kind == "tone") {
            Tone tone{time_ms, 0, 0};
            // A tone that lacks a readable frequency or length is dropped whole.
            if (fields >> tone.frequency_hz >> tone.length_ms) demo.tones.push_back(tone);
        } else if (kind == "title") {
            std::string window, text;
            fields >> window;
            // Skipping the blanks first keeps them out of the text, while spaces inside the title
            // survive. The window is read only to get past it. A title with nothing after the
            // window still counts, with empty text.
            std::getline(fields >> std::ws, text);
            demo.titles.push_back({time_ms, text});
        }
    }
    // One start for both lists keeps tones and titles in step: a tone at 1200 ms and a title at
    // 1450 ms become 0 and 250.
    double start = 1e300;
    for (const Tone& tone : demo.tones) start = std::min(start, tone.start_ms);
    for (const Title& title : demo.titles) start = std::min(start, title.time_ms);
    if (demo.tones.empty() && demo.titles.empty()) {
        error = std::string(path) + " holds no tone and no title change";
        return false;
    }
    for (Tone& tone : demo.tones) tone.start_ms -= start;
    for (Title& title : demo.titles) title.time_ms -= start;
    return true;
}

// For text between tags only: a single quote passes through unchanged, and the attributes written
// here are single-quoted.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// Picture geometry: a left margin for the frequency scale, one lane per demonstration.
constexpr double kLeft = 70, kWidth = 760, kLaneHeight = 170, kTop = 40;
constexpr double kMaxFrequency = 1000;

struct Scale {
    double end_ms;
    // end_ms must be above zero. With end_ms 2000, 500 ms lands at 70 + 0.25 * 760 = 260.
    double x(double ms) const { return kLeft + ms / end_ms * kWidth; }
};

void draw_lane(std::ostream& svg, const Demonstration& demo, const Scale& scale, double top) {
    const double bottom = top + kLaneHeight - 40, height = kLaneHeight - 60;
    // SVG's y grows downwards, hence the subtraction. For top 40, bottom is 170 and height 110, so
    // 500 Hz lies at 115 and 1000 Hz at 60.
    auto y = [&](double hz) { return bottom - hz / kMaxFrequency * height; };
    svg << "<text x='" << kLeft << "' y='" << top + 4 << "' class='lane'>" << escaped(demo.name)
        << "</text>\n";
    svg << "<line x1='" << kLeft << "' y1='" << bottom << "' x2='" << kLeft + kWidth << "' y2='" << bottom
        << "' class='axis'/>\n";
    svg << "<line x1='" << kLeft << "' y1='" << bottom << "' x2='" << kLeft << "' y2='" << y(kMaxFrequency)
        << "' class='axis'/>\n";
    for (int hz = 0; hz <= kMaxFrequency; hz += 500)
        svg << "<text x='" << kLeft - 6 << "' y='" << y(hz) + 4 << "' class='scale' text-anchor='end'>" << hz
            << " Hz</text>\n";
    if (!demo.tones.empty()) {
        svg << "<path class='tones' d='";
        for (size_t i = 0; i < demo.tones.size(); ++i) {
            const Tone& tone = demo.tones[i];
            // Each tone adds its start and end point at one height. The line from the previous end
            // to this start is the riser, upright when the tones touch and slanted across a gap.
            svg << (i == 0 ? "M" : " L") << scale.x(tone.start_ms) << ',' << y(tone.frequency_hz) << " L"
                << scale.x(tone.start_ms + tone.length_ms) << ',' << y(tone.frequency_hz);
        }
        svg << "'/>\n";
    }
    for (size_t i = 0; i < demo.titles.size(); ++i) {
        double x = scale.x(demo.titles[i].time_ms);
        svg << "<line x1='" << x << "' y1='" << bottom << "' x2='" << x << "' y2='" << y(kMaxFrequency) - 4
            << "' class='title'/>\n";
        // Every second label sits 13 units lower, so that titles close in time overlap less.
        svg << "<text x='" << x + 3 << "' y='" << y(kMaxFrequency) + 10 + 13 * (i % 2)
            << "' class='label'>&#8220;" << escaped(demo.titles[i].text) << "&#8221;</text>\n";
    }
}

void draw_time_axis(std::ostream& svg, const Scale& scale, double y) {
    for (int ms = 0; ms <= scale.end_ms; ms += 500) {
        svg << "<line x1='" << scale.x(ms) << "' y1='" << y - 4 << "' x2='" << scale.x(ms) << "' y2='" << y
            << "' class='axis'/>\n";
        svg << "<text x='" << scale.x(ms) << "' y='" << y + 14 << "' class='scale' text-anchor='middle'>"
            << ms << " ms</text>\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: timeline SEND_TIMELINE POST_TIMELINE OUTPUT.svg\n");
        return 2;
    }
    Demonstration demos[2] = {
        {"Send message: the sweep plays inside WinSendMsg, then the title steps", {}, {}},
        {"Post message: the title steps first, the sweep once the loop fetches the message", {}, {}}};
    // Taken over both demonstrations, so that equal distances mean equal times in the two lanes.
    double end_ms = 0;
    for (int i = 0; i < 2; ++i) {
        std::string error;
        if (!read_timeline(argv[1 + i], demos[i], error)) {
            std::fprintf(stderr, "timeline: %s\n", error.c_str());
            return 1;
        }
        for (const Tone& tone : demos[i].tones) end_ms = std::max(end_ms, tone.start_ms + tone.length_ms);
        for (const Title& title : demos[i].titles) end_ms = std::max(end_ms, title.time_ms);
    }
    // Rounds up to a multiple of 500 with at least 100 ms to spare, so the last tick falls on the
    // axis end: 1700 gives 2000, but 1950 gives 2500.
    Scale scale{std::max(500.0, std::ceil(end_ms / 500 + 0.2) * 500)};
    std::ostringstream svg;
    double height = kTop + 2 * kLaneHeight + 20;
    svg << "<svg xmlns='http://www.w3.org/2000/svg' width='" << kLeft + kWidth + 30 << "' height='" << height
        << "'>\n"
        << "<style>text{font-family:sans-serif;font-size:11px;fill:#222}.lane{font-size:13px;font-weight:"
           "bold}"
           ".axis{stroke:#444;stroke-width:1}.tones{fill:none;stroke:#1a5fb4;stroke-width:2}"
           ".title{stroke:#c01c28;stroke-width:1.5;stroke-dasharray:4 "
           "2}.label{fill:#c01c28}.scale{fill:#555}</style>\n"
        << "<rect width='100%' height='100%' fill='white'/>\n";
    for (int i = 0; i < 2; ++i) {
        double top = kTop + i * kLaneHeight;
        draw_lane(svg, demos[i], scale, top);
        // The same height as bottom in draw_lane; change the 40 in both places.
        draw_time_axis(svg, scale, top + kLaneHeight - 40);
    }
    svg << "</svg>\n";
    // Opened only now, so an unreadable input leaves an existing picture untouched.
    std::ofstream out(argv[3]);
    out << svg.str();
    // Closing flushes the buffer, so a write that fails only then still shows in the check below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "timeline: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
