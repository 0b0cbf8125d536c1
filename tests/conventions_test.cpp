// The keyboard and mouse conventions of the desktop, tried as a user tries them, on TAMSEL12's
// real dialog: every command it gets beeps, so what a key or a click chose can be heard. Each
// row of the table is one user action, run on a fresh desktop; what counts is what the user
// notices afterwards: beeps, a pull-down still open, the program gone, the window maximised.
// Also what a learner sees and hears besides: the message trace as text, and the recording's
// sound file that the pictures command publishes.
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "pmwin/core.h"
#include "pmwin/menu_window.h"
#include "window_fixture.h"

extern "C++" int tamsel12_main(void);

namespace pm::test {
namespace {

// The trace's destination is read once per process, so it is set before any test runs; every
// test of this file is traced, and the trace tests read what their own run added.
// One file per process: ctest runs these tests side by side.
const std::string kTracePath = ::testing::TempDir() + "conventions_trace_" + std::to_string(getpid()) + ".txt";
const bool kTraceOn = setenv("TAMSEL_TRACE", kTracePath.c_str(), 1) == 0;
// Scale 1, whatever the desktop running the tests uses, unless a test's child process was
// started with another on purpose.
const bool kScaleSet = setenv("TAMSEL_SCALE", "1", 0) == 0;

using host::HeadlessHost;
using host::Key;

constexpr uint8_t kAlt = host::ModAlt;

HWND dialog() { return win::active_window(); }
HWND menu_bar() { return WinWindowFromID(dialog(), FID_MENU); }

gfx::Point centre(const gfx::Rect& rect) { return {rect.x + rect.width / 2, rect.y + rect.height / 2}; }

gfx::Point centre_of_control(ULONG id) {
    win::Window* window = win::window_from_handle(WinWindowFromID(dialog(), id));
    return window ? centre(win::rect_on_desktop(window)) : gfx::Point{-1, -1};
}

// Item `index` of the menu bar, or of the pull-down it has open.
gfx::Point bar_item(size_t index) { return centre(win::menu_item_rect_on_desktop(menu_bar(), index).value_or(gfx::Rect{})); }
gfx::Point pull_down_item(size_t index) {
    HWND pull_down = win::open_submenu_window(menu_bar());
    return centre(win::menu_item_rect_on_desktop(pull_down, index).value_or(gfx::Rect{}));
}

// A point of the dialog below its menu bar, where a click chooses nothing.
gfx::Point dialog_body() {
    win::Window* window = win::window_from_handle(dialog());
    gfx::Rect rect = win::rect_on_desktop(window);
    return {rect.x + rect.width / 2, rect.y + rect.height - 12};
}

size_t open_menus(HeadlessHost& d) {
    size_t open = 0;
    for (const auto& window : d.windows())
        if (window.role == host::WindowRole::Popup && window.shown_on_desktop()) ++open;
    return open;
}

enum class Ends { Open, Closed };

struct Convention {
    const char* action;
    void (*perform)(HeadlessHost&);  // may add steps from a `then`, once the dialog is up
    size_t beeps;
    size_t menus_open;  // pull-downs and cascades shown afterwards
    Ends ends;
};

// Mouse steps need the desktop as it is when they run, so they are added from a `then`.
void at(HeadlessHost& d, void (*steps)(HeadlessHost&)) { d.then(steps); }

const Convention kConventions[] = {
    {"F10 selects the bar, Down opens, Enter chooses", [](HeadlessHost& d) {
         d.key(Key::F10); d.key(Key::Down); d.key(Key::Enter); }, 1, 0, Ends::Open},
    {"a lone Alt selects the bar like F10", [](HeadlessHost& d) {
         d.key(Key::Alt); d.key(Key::Down); }, 0, 1, Ends::Open},
    {"Alt+mnemonic opens that pull-down", [](HeadlessHost& d) {
         d.key(Key::Character, kAlt, 'b'); }, 0, 1, Ends::Open},
    {"a mnemonic in a pull-down chooses its item", [](HeadlessHost& d) {
         d.key(Key::Character, kAlt, 's'); d.key(Key::Character, 0, '2'); }, 1, 0, Ends::Open},
    {"arrows move between items and bar entries", [](HeadlessHost& d) {
         d.key(Key::Character, kAlt, 's'); d.key(Key::Down); d.key(Key::Right); d.key(Key::Enter); }, 1, 0, Ends::Open},
    {"Right opens a cascade, Enter chooses in it", [](HeadlessHost& d) {
         d.key(Key::F10); d.key(Key::Left); d.key(Key::Left); d.key(Key::Down); d.key(Key::Right); d.key(Key::Enter); },
     1, 0, Ends::Open},
    {"Esc closes the pull-down and leaves the bar", [](HeadlessHost& d) {
         d.key(Key::Character, kAlt, 's'); d.key(Key::Escape); d.key(Key::Escape); }, 0, 0, Ends::Open},
    {"Alt+Space opens the system menu, Esc closes it", [](HeadlessHost& d) {
         d.key(Key::Space, kAlt, ' '); d.then([](HeadlessHost& d) { EXPECT_EQ(open_menus(d), 1u); });
         d.key(Key::Escape); d.key(Key::Escape); }, 0, 0, Ends::Open},
    {"Alt+Space, C closes", [](HeadlessHost& d) {
         d.key(Key::Space, kAlt, ' '); d.key(Key::Character, 0, 'c'); }, 0, 0, Ends::Closed},
    {"Alt+F4 closes", [](HeadlessHost& d) { d.key(Key::F4, kAlt); }, 0, 0, Ends::Closed},
    {"click a bar entry, click an item", [](HeadlessHost& d) {
         at(d, [](HeadlessHost& d) { gfx::Point p = bar_item(0); d.click(p.x, p.y); });
         at(d, [](HeadlessHost& d) { gfx::Point p = pull_down_item(0); d.click(p.x, p.y); }); }, 1, 0, Ends::Open},
    {"a click elsewhere closes the pull-down and chooses nothing", [](HeadlessHost& d) {
         at(d, [](HeadlessHost& d) { gfx::Point p = bar_item(0); d.click(p.x, p.y); });
         at(d, [](HeadlessHost& d) { gfx::Point p = dialog_body(); d.click(p.x, p.y); }); }, 0, 0, Ends::Open},
    {"press on a bar entry, drag to an item, release there", [](HeadlessHost& d) {
         at(d, [](HeadlessHost& d) { gfx::Point p = bar_item(1); d.mouse_down(p.x, p.y); });
         at(d, [](HeadlessHost& d) {
             gfx::Point p = pull_down_item(3);
             d.mouse_move(p.x, p.y);
             d.mouse_up(p.x, p.y);
         }); }, 1, 0, Ends::Open},
    {"double click on the system menu button closes", [](HeadlessHost& d) {
         at(d, [](HeadlessHost& d) { gfx::Point p = centre_of_control(FID_SYSMENU); d.double_click(p.x, p.y); }); },
     0, 0, Ends::Closed},
};

class ConventionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<HeadlessHost>();
        desktop = owned.get();
        desktop->set_stuck_handler([] { ADD_FAILURE() << "TAMSEL12 did not end"; std::exit(3); });
        host::install(std::move(owned));
        desktop->wait_ms(100);
    }
    // Runs the program with `perform`'s steps, then looks, then closes with Alt+F4. Returns
    // false if the program ended before the look.
    bool run(void (*perform)(HeadlessHost&), size_t& menus_open) {
        bool looked = false;
        perform(*desktop);
        desktop->then([&](HeadlessHost& d) {
            looked = true;
            menus_open = open_menus(d);
        });
        desktop->key(Key::F4, kAlt);
        EXPECT_EQ(tamsel12_main(), TRUE);
        return looked;
    }
    HeadlessHost* desktop = nullptr;
};

TEST_F(ConventionsTest, KeysAndClicksDoWhatUsersExpect) {
    for (const Convention& convention : kConventions) {
        SCOPED_TRACE(convention.action);
        SetUp();
        size_t menus_open = 0;
        bool still_open = run(convention.perform, menus_open);
        EXPECT_EQ(still_open ? Ends::Open : Ends::Closed, convention.ends);
        EXPECT_EQ(desktop->tones().size(), convention.beeps);
        if (still_open) {
            EXPECT_EQ(menus_open, convention.menus_open);
        }
    }
}

TEST_F(ConventionsTest, DoubleClickOnTheTitleBarMaximisesThenRestores) {
    gfx::Rect before, maximised, restored;
    desktop->then([&](HeadlessHost& d) {
        before = win::rect_on_desktop(win::window_from_handle(dialog()));
        gfx::Point p = centre_of_control(FID_TITLEBAR);
        d.double_click(p.x, p.y);
        d.then([&](HeadlessHost& d) {
            maximised = win::rect_on_desktop(win::window_from_handle(dialog()));
            gfx::Point p = centre_of_control(FID_TITLEBAR);
            d.double_click(p.x, p.y);
            d.then([&](HeadlessHost&) { restored = win::rect_on_desktop(win::window_from_handle(dialog())); });
        });
    });
    desktop->key(Key::F4, kAlt);
    EXPECT_EQ(tamsel12_main(), TRUE);
    int width = 0, height = 0;
    desktop->desktop_size(width, height);
    EXPECT_EQ(maximised, (gfx::Rect{0, 0, width, height}));
    EXPECT_EQ(restored, before);
    EXPECT_NE(before, maximised);
}

TEST_F(ConventionsTest, DraggingTheTitleBarMovesTheWindow) {
    gfx::Rect before, after;
    desktop->then([&](HeadlessHost& d) {
        before = win::rect_on_desktop(win::window_from_handle(dialog()));
        gfx::Point p = centre_of_control(FID_TITLEBAR);
        d.mouse_down(p.x, p.y);
        d.mouse_move(p.x + 30, p.y + 20);
        d.mouse_up(p.x + 30, p.y + 20);
        d.then([&](HeadlessHost&) { after = win::rect_on_desktop(win::window_from_handle(dialog())); });
    });
    desktop->key(Key::F4, kAlt);
    EXPECT_EQ(tamsel12_main(), TRUE);
    EXPECT_EQ(after, before.translated(30, 20));
}

// ---- The display's scale ------------------------------------------------------------------------

// What a user can measure of the dialog on the desktop: the sizing border, the title bar's height
// and the height of the first bitmap item of the Bitmaps pull-down.
struct Measures {
    int border = 0, title_height = 0, bitmap_item_height = 0;
};

Measures measure_tamsel12() {
    auto owned = std::make_unique<HeadlessHost>();
    HeadlessHost* d = owned.get();
    host::install(std::move(owned));
    Measures measures;
    d->wait_ms(100);
    d->key(Key::F10);
    d->key(Key::Right);
    d->key(Key::Down);
    d->then([&](HeadlessHost&) {
        gfx::Rect frame = win::rect_on_desktop(win::window_from_handle(dialog()));
        gfx::Rect title = win::rect_on_desktop(win::window_from_handle(WinWindowFromID(dialog(), FID_TITLEBAR)));
        measures.border = title.y - frame.y;
        measures.title_height = title.height;
        HWND pull_down = win::open_submenu_window(menu_bar());
        measures.bitmap_item_height = win::menu_item_rect_on_desktop(pull_down, 1).value_or(gfx::Rect{}).height;
    });
    d->key(Key::Escape);
    d->key(Key::Escape);
    d->key(Key::F4, kAlt);
    tamsel12_main();
    return measures;
}

// The scale is read once per process, so scale 2 is measured in a child process of this test.
TEST(DisplayScaleTest, ScaleTwoDoublesBordersBarsAndBitmaps) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static Measures at_one;
    if (!std::getenv("CONVENTIONS_AT_SCALE_2")) {  // in the parent: scale 1
        at_one = measure_tamsel12();
        ASSERT_GT(at_one.border, 0);
        ASSERT_GT(at_one.bitmap_item_height, 0);
        std::ostringstream values;
        values << at_one.border << ' ' << at_one.title_height << ' ' << at_one.bitmap_item_height;
        setenv("CONVENTIONS_AT_SCALE_2", values.str().c_str(), 1);
        setenv("TAMSEL_SCALE", "2", 1);
    } else {
        std::istringstream values(std::getenv("CONVENTIONS_AT_SCALE_2"));
        values >> at_one.border >> at_one.title_height >> at_one.bitmap_item_height;
    }
    auto check_at_two = [] {
        Measures at_two = measure_tamsel12();
        std::fprintf(stderr, "border %d, title bar %d, bitmap item %d at scale 2 (%d, %d, %d at scale 1)\n",
                     at_two.border, at_two.title_height, at_two.bitmap_item_height, at_one.border,
                     at_one.title_height, at_one.bitmap_item_height);
        bool doubled = at_two.border == 2 * at_one.border &&
                       std::abs(at_two.title_height - 2 * at_one.title_height) <= 3 &&
                       at_two.bitmap_item_height >= 2 * at_one.bitmap_item_height - 4;
        std::exit(doubled ? 0 : 1);
    };
    EXPECT_EXIT(check_at_two(), ::testing::ExitedWithCode(0), "at scale 2");
    unsetenv("CONVENTIONS_AT_SCALE_2");
    setenv("TAMSEL_SCALE", "1", 1);
}

// ---- The trace as a learner reads it ----------------------------------------------------------

// The lines that the trace file gained while `run` ran.
std::vector<std::string> trace_lines_of(const std::function<void()>& run) {
    auto size = [] {
        std::ifstream file(kTracePath, std::ios::ate);
        return file ? std::streamoff(file.tellg()) : std::streamoff(0);
    };
    win::tracing();  // opens (and empties) the file, if no test has yet
    std::streamoff before = size();
    run();
    std::ifstream file(kTracePath);
    file.seekg(before);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// The line that holds `text`, and how far its text is indented after the time column.
struct Found {
    size_t index = SIZE_MAX;
    size_t indent = 0;
};
Found find_line(const std::vector<std::string>& lines, const std::string& text, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i) {
        size_t at = lines[i].find(text);
        if (at == std::string::npos) continue;
        size_t start = lines[i].find(" ms  ") + 5;
        return {i, lines[i].find_first_not_of(' ', start) - start};
    }
    return {};
}

std::string joined(const std::vector<std::string>& lines) {
    std::ostringstream text;
    for (const std::string& line : lines) text << line << '\n';
    return text.str();
}

TEST_F(ConventionsTest, TraceTellsTheRoadOfAMenuChoiceWithoutPaintingNoise) {
    ASSERT_TRUE(kTraceOn);
    desktop->key(Key::Character, kAlt, 's');
    desktop->key(Key::Enter);
    desktop->key(Key::F4, kAlt);
    std::vector<std::string> lines = trace_lines_of([] { EXPECT_EQ(tamsel12_main(), TRUE); });
    SCOPED_TRACE(joined(lines));

    Found key = find_line(lines, "dispatched WM_CHAR to frame \"Tamsel 12 (Oct 97) For Quarlow!\": key Alt+'s' pressed");
    Found command = find_line(lines, "posted     WM_COMMAND to frame \"Tamsel 12 (Oct 97) For Quarlow!\": command 200 from the menu");
    ASSERT_NE(key.index, SIZE_MAX);
    ASSERT_NE(command.index, SIZE_MAX);
    EXPECT_LT(key.index, command.index);
    ASSERT_LT(command.index + 2, lines.size());
    Found beep = find_line(lines, "DosBeep 3000 Hz for 100 ms", command.index);
    Found done = find_line(lines, "WM_COMMAND done after 100.0 ms", command.index);
    EXPECT_EQ(beep.index, command.index + 1) << "the beep is heard while the command is handled";
    EXPECT_EQ(beep.indent, command.indent + 2);
    EXPECT_EQ(done.index, command.index + 2);
    EXPECT_EQ(done.indent, command.indent);
    for (const char* noise : {"WM_PAINT", "WM_ERASEBACKGROUND", "WM_MOUSEMOVE", "released", "title bar"})
        EXPECT_EQ(find_line(lines, noise).index, SIZE_MAX) << noise;
}

MRESULT EXPENTRY sweep_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_USER + 1) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    for (ULONG hz = 10; hz <= 30; hz += 10) DosBeep(hz, 10);
    return nullptr;
}

TEST_F(ConventionsTest, TraceSumsUpARunOfBeepsInsideTheMessageThatPlayedIt) {
    std::vector<std::string> lines = trace_lines_of([] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "Sweeper", sweep_proc, 0, 0);
        HWND hwnd = WinCreateWindow(HWND_DESKTOP, "Sweeper", "with\x1b[2Jescape", 0, 0, 0, 10, 10, 0, HWND_TOP, 1, nullptr, nullptr);
        WinSendMsg(hwnd, WM_USER + 1, nullptr, nullptr);
        WinDestroyWindow(hwnd);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    });
    SCOPED_TRACE(joined(lines));
    Found sent = find_line(lines, "sent       WM_USER+1 to Sweeper \"with?[2Jescape\"");
    ASSERT_NE(sent.index, SIZE_MAX) << "the window's text is shown, its control characters not";
    ASSERT_LT(sent.index + 2, lines.size());
    EXPECT_NE(lines[sent.index + 1].find("DosBeep x3: 10 Hz .. 30 Hz, 30 ms in all"), std::string::npos);
    EXPECT_EQ(find_line(lines, "DosBeep x3", sent.index).indent, sent.indent + 2);
    EXPECT_NE(lines[sent.index + 2].find("WM_USER+1 done after 30.0 ms"), std::string::npos);
}

// ---- The recording's sound --------------------------------------------------------------------

std::vector<int16_t> samples_of_wav(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(int16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
    return samples;
}

// Zero crossings upward in [from, to): a sine of f Hz over n samples crosses about f * n / 48000 times.
int rising_crossings(const std::vector<int16_t>& samples, size_t from, size_t to) {
    int count = 0;
    for (size_t i = from + 1; i < to && i < samples.size(); ++i) count += samples[i - 1] < 0 && samples[i] >= 0;
    return count;
}

TEST(RecordingTest, SoundFileHoldsTheTonesAtTheirTimesPitchesAndLevel) {
    // Two gapless tones, a pause, then one more.
    std::vector<host::ToneRecord> tones = {{10'000, 1000, 20}, {30'000, 2000, 20}, {100'000, 500, 40}};
    std::string path = ::testing::TempDir() + "/conventions_sound.wav";
    std::string error;
    ASSERT_TRUE(host::write_wav(path, host::render_tones(tones), error)) << error;

    std::ifstream file(path, std::ios::binary);
    char header[44];
    ASSERT_TRUE(file.read(header, sizeof header));
    EXPECT_EQ(std::string(header, 4), "RIFF");
    EXPECT_EQ(std::string(header + 8, 8), "WAVEfmt ");
    auto u16 = [&](int at) { return uint8_t(header[at]) | (uint8_t(header[at + 1]) << 8); };
    auto u32 = [&](int at) { return uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16); };
    EXPECT_EQ(u16(20), 1);          // PCM
    EXPECT_EQ(u16(22), 1);          // mono
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(u16(34), 16);         // bits per sample
    EXPECT_EQ(u32(40), 140u * 48 * 2);  // up to the end of the last tone, 140 ms

    std::vector<int16_t> samples = samples_of_wav(path);
    ASSERT_EQ(samples.size(), 140u * 48);
    EXPECT_EQ(rising_crossings(samples, 0, 480), 0) << "silence before the first tone";
    EXPECT_NEAR(rising_crossings(samples, 480, 1440), 20, 1) << "1000 Hz for 20 ms";
    EXPECT_NEAR(rising_crossings(samples, 1440, 2400), 40, 1) << "2000 Hz for 20 ms";
    EXPECT_EQ(rising_crossings(samples, 2400, 4800), 0) << "silence between the runs";
    EXPECT_NEAR(rising_crossings(samples, 4800, 6720), 20, 1) << "500 Hz for 40 ms";
    auto loudest = [&](size_t from, size_t to) {
        int level = 0;
        for (size_t i = from; i < to; ++i) level = std::max(level, std::abs(int(samples[i])));
        return level;
    };
    // A quarter of a millisecond holds a whole peak at these pitches; faded, it stays low.
    EXPECT_LT(loudest(480, 492), 8192 / 3) << "a run fades in";
    EXPECT_LT(loudest(2388, 2400), 8192 / 3) << "and fades out";
    EXPECT_NEAR(loudest(1440 - 96, 1440 + 96), 8192, 100) << "no fade where one tone of a run follows another";
}

TEST(RecordingTest, UnwritableSoundFileIsAnError) {
    std::string error;
    EXPECT_FALSE(host::write_wav("/nonexistent-directory/sound.wav", {0, 1, 2}, error));
    EXPECT_NE(error.find("/nonexistent-directory/sound.wav"), std::string::npos) << error;
}

}  // namespace
}  // namespace pm::test
