// Tests of the headless host: the delivery rule that keeps runs deterministic, routing of
// desktop coordinates to windows (with and without capture), the virtual clock and what it
// records, the script language, desktop snapshots and the record directory.
#include "host/headless/headless_host.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/headless/script.h"
#include "host/program_name.h"

namespace pm::host {
namespace {

using namespace std::chrono_literals;

// Plays the part of a window system against a HeadlessHost: a test queues steps or loads a script,
// calls wait() to go idle and poll_event() to take what is delivered, then checks events, recorded
// times or pixels. Time is virtual and moves with scripted pauses, sleep_us() and tones, so exact
// microseconds can be expected. next_after_idle() does one such cycle and run_script() repeats it
// to the end of the script. The later tests start the host from environment variables and read
// back the files it leaves in the record directory.
HostWindowId add_window(HeadlessHost& host, int x, int y, int width, int height,
                        WindowRole role = WindowRole::TopLevel, Visibility shown = Visibility::Visible) {
    WindowDesc desc;
    desc.x = x;
    desc.y = y;
    desc.width = width;
    desc.height = height;
    desc.role = role;
    HostWindowId id = host.create_window(desc);
    // Called for hidden windows too, so the outcome does not depend on what create_window does by
    // default. Showing also raises, so a shown window ends up above the earlier ones.
    host.show_window(id, shown == Visibility::Visible);
    return id;
}

void present_filled(HeadlessHost& host, HostWindowId id, int width, int height, gfx::Color color) {
    // The framebuffer is a temporary that is gone after the call, yet later snapshots show its
    // pixels. Its size is independent of the window's, which the snapshot test uses to present
    // more than fits.
    host.present(id, gfx::Framebuffer(width, height, color), gfx::Rect{0, 0, width, height});
}

// One idle cycle of a window system: go idle, then take what is delivered.
std::optional<Event> next_after_idle(HeadlessHost& host) {
    // -1 stands for no wake-up descriptor. The idle cycle may only have taken a pause or a click
    // on the bare desktop, and then there is nothing to poll.
    host.wait(-1);
    Event event;
    if (host.poll_event(event)) return event;
    return std::nullopt;
}

// Runs the script to its end the way a window system's loop would.
std::vector<Event> run_script(HeadlessHost& host) {
    std::vector<Event> events;
    // The end is tested before each wait. Waiting once more after the last step would start the
    // end-of-script behaviour, a close request or a long block, and mix it into the results.
    while (!host.script_finished()) {
        host.wait(-1);
        Event event;
        while (host.poll_event(event)) events.push_back(event);
    }
    return events;
}

std::string read_file(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty string, so the caller's comparison fails with a
    // readable message.
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// --- Delivery ---------------------------------------------------------------------------------

TEST(HeadlessDelivery, OneEventPerIdleCycleExceptTheReleaseOfAPair) {
    HeadlessHost host;
    add_window(host, 0, 0, 100, 100);
    host.key(Key::F10);
    host.click(5, 5);
    // Queued as two single steps, unlike key(), which queues a pair. The rows below show the
    // difference: this release has to wait for an idle cycle of its own.
    host.key_down(Key::Enter);
    host.key_up(Key::Enter);

    // Each row: whether the window system went idle before polling, and what the poll gives.
    struct Row {
        bool idle_first;
        std::optional<EventType> delivered;
    };
    // The first row polls without going idle and still gets an event: a new host may deliver one
    // at once. After that, a press needs an idle cycle, and the release of its pair follows
    // without one.
    const Row rows[] = {
        {false, EventType::KeyDown},  {false, EventType::KeyUp},   {false, std::nullopt},
        {true, EventType::MouseDown}, {false, EventType::MouseUp}, {false, std::nullopt},
        {true, EventType::KeyDown},   {false, std::nullopt},  // key_down alone: no pair
        {true, EventType::KeyUp},     {false, std::nullopt},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        if (rows[i].idle_first) host.wait(-1);
        Event event;
        bool got = host.poll_event(event);
        // ASSERT rather than EXPECT, since after one mismatch the later rows would be out of step
        // with the script.
        ASSERT_EQ(got, rows[i].delivered.has_value()) << "row " << i;
        if (got) {
            EXPECT_EQ(event.type, *rows[i].delivered) << "row " << i;
        }
    }
    EXPECT_TRUE(host.script_finished());
}

TEST(HeadlessDelivery, ScriptedPausesAdvanceTheClockOnlyWhenIdle) {
    HeadlessHost host;
    add_window(host, 0, 0, 100, 100);
    host.wait_ms(500);
    host.key(Key::Enter);
    host.wait_ms(250);

    Event event;
    EXPECT_FALSE(host.poll_event(event));  // a pause is taken by wait, never by poll
    EXPECT_EQ(host.now_us(), 0u);

    // A readable wake-up descriptor means posted work: wait returns without taking the pause.
    int wake = ::eventfd(1, EFD_NONBLOCK);
    host.wait(wake);
    EXPECT_EQ(host.now_us(), 0u);
    ::close(wake);

    host.wait(-1);
    // The pause moved the clock at once to 500 ms of virtual time; no real time has to pass.
    EXPECT_EQ(host.now_us(), 500'000u);
    ASSERT_TRUE(host.poll_event(event));
    EXPECT_EQ(event.time_us, 500'000u);
    // Moves the clock between press and release. The release is stamped 500 + 1000 = 1500 ms, so
    // an event carries the time of its delivery, not the time its pair began.
    host.sleep_us(1'000'000);  // the program is busy handling the key
    ASSERT_TRUE(host.poll_event(event));
    EXPECT_EQ(event.type, EventType::KeyUp);
    EXPECT_EQ(event.time_us, 1'500'000u);
    host.wait(-1);
    // The second pause counts from the current time: 1500 + 250 = 1750 ms.
    EXPECT_EQ(host.now_us(), 1'750'000u);
    EXPECT_TRUE(host.script_finished());
}

TEST(HeadlessDelivery, ActionsRunAtDeliveryAndInsertTheirStepsNext) {
    HeadlessHost host;
    HostWindowId window = add_window(host, 0, 0, 100, 100);
    HostWindowId seen_on_top = kNoHostWindow;
    host.key(Key::F10);
    // Runs when the script reaches it, not when it is queued, so it sees the menu opened below.
    // The steps it adds go before the Enter that was queued earlier.
    host.then([&](HeadlessHost& at_delivery) {
        seen_on_top = at_delivery.window_at(50, 50);  // opened by the F10 handling
        at_delivery.click(60, 60);
        at_delivery.wait_ms(100);
        at_delivery.key(Key::Escape);
    });
    host.key(Key::Enter);

    Event event;
    ASSERT_TRUE(host.poll_event(event));
    ASSERT_TRUE(host.poll_event(event));
    // Created after the F10 pair has been taken, as a program would do in answer to the key. It
    // covers 40 to 69 both ways, so both (50, 50) and (60, 60) hit it.
    HostWindowId menu = add_window(host, 40, 40, 30, 30, WindowRole::Popup);
    std::vector<Event> rest = run_script(host);
    EXPECT_EQ(seen_on_top, menu);
    // Two events each for the inserted click, the inserted Escape and the Enter queued from the
    // start.
    ASSERT_EQ(rest.size(), 6u);
    EXPECT_EQ(rest[0].type, EventType::MouseDown);
    EXPECT_EQ(rest[0].window, menu);
    EXPECT_EQ(rest[2].key, Key::Escape);
    EXPECT_EQ(rest[2].time_us, 100'000u);
    EXPECT_EQ(rest[4].key, Key::Enter);
    // The popup is topmost and takes the click, but keys go to the top-level window beneath it.
    EXPECT_EQ(rest[4].window, window);
}

TEST(HeadlessEndOfScript, CloseWindowClosesTheTopmostTopLevelWindowOnce) {
    HeadlessHost host;
    add_window(host, 0, 0, 100, 100);
    // Created after the first window, so it is the topmost top-level window. The popup above it
    // must be passed over when the close request picks its target.
    HostWindowId dialog = add_window(host, 10, 10, 50, 50);
    add_window(host, 20, 20, 10, 10, WindowRole::Popup);  // a menu above both
    host.set_end_of_script(EndOfScript::CloseWindow);
    int stuck = 0;
    // The time limit is short because this test wants it to run out. The handler only counts and
    // returns, which lets wait() return as well.
    host.set_stuck_handler([&] { ++stuck; }, 20ms);

    std::optional<Event> close = next_after_idle(host);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->type, EventType::CloseRequested);
    EXPECT_EQ(close->window, dialog);
    // After that it waits like KeepWaiting; nothing wakes it, so the stuck handler runs.
    EXPECT_FALSE(next_after_idle(host));
    EXPECT_EQ(stuck, 1);
}

TEST(HeadlessEndOfScript, KeepWaitingBlocksUntilWokenFromAnotherThread) {
    HeadlessHost host;
    HostWindowId window = add_window(host, 0, 0, 100, 100);
    std::atomic<bool> stuck = false;
    // Far longer than the two sleeps of 20 ms, so the handler runs only if a wake-up was lost; the
    // flag then fails the test at the end.
    host.set_stuck_handler([&] { stuck = true; }, 30s);
    int wake = ::eventfd(0, EFD_NONBLOCK);

    // Woken through the caller's descriptor (a message posted by another thread).
    std::atomic<bool> posted = false;
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms);
        // Set before the write. If wait() returned for any other reason than the descriptor, the
        // flag could still be false.
        posted = true;
        uint64_t one = 1;
        ASSERT_EQ(::write(wake, &one, sizeof one), ssize_t(sizeof one));
    });
    host.wait(wake);
    EXPECT_TRUE(posted);
    poster.join();
    uint64_t count;
    // Drains the counter. Otherwise the descriptor would stay readable and the second wait would
    // return at once, before the other thread had added its step.
    ASSERT_EQ(::read(wake, &count, sizeof count), ssize_t(sizeof count));

    // Woken by a step that another thread adds to the script.
    std::atomic<bool> scripted = false;
    std::thread scripter([&] {
        std::this_thread::sleep_for(20ms);
        scripted = true;
        // Adding a step has to wake the waiting thread by itself, since nothing is written to the
        // descriptor this time.
        host.key(Key::Escape);
    });
    host.wait(wake);
    EXPECT_TRUE(scripted);
    scripter.join();
    Event event;
    ASSERT_TRUE(host.poll_event(event));
    EXPECT_EQ(event.key, Key::Escape);
    EXPECT_EQ(event.window, window);
    EXPECT_FALSE(stuck);
    ::close(wake);
}

// --- Routing ----------------------------------------------------------------------------------

TEST(HeadlessRouting, DesktopPointsGoToTheTopmostShownWindowOrTheCapture) {
    HeadlessHost host;
    HostWindowId frame = add_window(host, 100, 100, 200, 150);
    HostWindowId menu = add_window(host, 150, 120, 100, 50, WindowRole::Popup);
    add_window(host, 0, 0, 50, 50, WindowRole::TopLevel, Visibility::Hidden);
    HostWindowId minimized = add_window(host, 400, 0, 50, 50);
    host.minimize(minimized);

    // A setup takes effect before its row's move and lasts for the rows that follow, so the
    // capture holds for three rows until Release. The order of the rows matters.
    enum class Setup { None, CaptureFrame, Release, RaiseFrame };
    struct Row {
        Setup setup;
        int x, y;
        HostWindowId window;  // kNoHostWindow: the desktop takes it, nothing is delivered
        // Desktop point less the window's origin: (160, 130) is (10, 10) in the menu at (150, 120)
        // and (60, 30) in the frame at (100, 100). Under capture the result may be negative or
        // beyond the window's size.
        int relative_x, relative_y;
    };
    // The frame covers x 100 to 299 and y 100 to 249, so (299, 249) is its last pixel and (300,
    // 250) already belongs to the desktop.
    const Row rows[] = {
        {Setup::None, 160, 130, menu, 10, 10},          {Setup::None, 120, 110, frame, 20, 10},
        {Setup::None, 299, 249, frame, 199, 149},       {Setup::None, 300, 250, kNoHostWindow, 0, 0},
        {Setup::None, 10, 10, kNoHostWindow, 0, 0},   // hidden window
        {Setup::None, 410, 10, kNoHostWindow, 0, 0},  // minimized window
        {Setup::CaptureFrame, 160, 130, frame, 60, 30}, {Setup::None, 50, 60, frame, -50, -40},
        {Setup::None, 900, 700, frame, 800, 600},       {Setup::Release, 160, 130, menu, 10, 10},
        {Setup::RaiseFrame, 160, 130, frame, 60, 30},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        if (row.setup == Setup::CaptureFrame) host.capture_mouse(frame, true);
        if (row.setup == Setup::Release) host.capture_mouse(frame, false);
        if (row.setup == Setup::RaiseFrame) host.raise(frame);
        host.mouse_move(row.x, row.y);
        std::optional<Event> event = next_after_idle(host);
        // The move is used up although nobody receives it; were it kept, the next row would get
        // the wrong point.
        if (row.window == kNoHostWindow) {
            EXPECT_FALSE(event) << "row " << i;
            continue;
        }
        ASSERT_TRUE(event) << "row " << i;
        EXPECT_EQ(event->window, row.window) << "row " << i;
        EXPECT_EQ(event->x, row.relative_x) << "row " << i;
        EXPECT_EQ(event->y, row.relative_y) << "row " << i;
    }
}

TEST(HeadlessRouting, TheTargetIsChosenWhenTheEventIsDeliveredNotWhenScripted) {
    HeadlessHost host;
    HostWindowId frame = add_window(host, 0, 0, 300, 300);
    host.click(50, 50);
    host.click(50, 50);
    ASSERT_EQ(next_after_idle(host)->window, frame);
    Event release;
    // Takes the release of the first click while the frame is still the only window, so that the
    // next event is the second press.
    ASSERT_TRUE(host.poll_event(release));
    // The second click was queued before this window existed. It covers (50, 50), so the press
    // must go to it.
    HostWindowId menu = add_window(host, 40, 40, 100, 100, WindowRole::Popup);
    EXPECT_EQ(next_after_idle(host)->window, menu);
    // A window destroyed while it holds the capture lets the mouse go.
    host.capture_mouse(menu, true);
    host.destroy_window(menu);
    Event event;
    ASSERT_TRUE(host.poll_event(event));
    EXPECT_EQ(event.window, frame);
    // Relative to the frame at the desktop origin. The destroyed menu at (40, 40) would have given
    // 10.
    EXPECT_EQ(event.x, 50);
}

// --- Clock and recording ----------------------------------------------------------------------

TEST(HeadlessRecording, TitlesAndTonesCarryTheirVirtualTimes) {
    HeadlessHost host;
    HostWindowId frame = add_window(host, 0, 0, 100, 100);
    // Each tone moves the clock by its own length, so three tones of 10 ms start at 0, 10 and 20
    // ms and the first title is recorded at 30 ms.
    for (uint32_t hz = 10; hz <= 30; hz += 10) host.play_tone(hz, 10);
    host.set_title(frame, "This");
    host.sleep_us(500'000);
    host.set_title(frame, "This is");
    host.set_title(9999, "ignored: no such window");

    // The start is in microseconds, while the length keeps the milliseconds given to play_tone.
    EXPECT_EQ(host.tones(), (std::vector<ToneRecord>{{0, 10, 10}, {10'000, 20, 10}, {20'000, 30, 10}}));
    EXPECT_EQ(host.titles(),
              (std::vector<TitleRecord>{{30'000, frame, "This"}, {530'000, frame, "This is"}}));
    EXPECT_EQ(host.now_us(), 530'000u);
    EXPECT_EQ(host.window(frame)->title, "This is");
    std::vector<std::string> timeline = host.timeline();
    // Three tones and two titles; the title for the unknown window leaves no line. Times are
    // printed in milliseconds with three decimals, so 10'000 microseconds read "10.000".
    ASSERT_EQ(timeline.size(), 5u);
    EXPECT_EQ(timeline[1], "10.000 tone 20 10");
    EXPECT_EQ(timeline[4], "530.000 title 1 This is");
}

TEST(HeadlessRecording, TonesFromSeveralThreadsAreAllKeptAndTimed) {
    HeadlessHost host;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&host] {
            // Taking the start time and moving the clock on must be one step under concurrency. If
            // two threads could read the same time, two tones would share a start.
            for (int i = 0; i < 250; ++i) host.play_tone(1000, 2);
        });
    for (auto& thread : threads) thread.join();
    std::vector<ToneRecord> tones = host.tones();
    ASSERT_EQ(tones.size(), 1000u);
    // Each tone lasts 2 ms, so tone i must start at i * 2000 microseconds whichever thread played
    // it. This also requires the list to be in order of time.
    for (size_t i = 0; i < tones.size(); ++i) EXPECT_EQ(tones[i].start_us, i * 2000) << i;
    EXPECT_EQ(host.now_us(), 2'000'000u);
}

TEST(HeadlessDesktop, WindowStateFollowsTheOperationsWithoutEchoEvents) {
    HeadlessHost host;
    WindowDesc desc;
    desc.taskbar = TaskbarEntry::Shown;
    desc.title = "Tamsel";
    HostWindowId frame = host.create_window(desc);
    HostWindowId other = add_window(host, 0, 0, 10, 10);
    // The list runs from top to bottom, so front() is the topmost window.
    EXPECT_EQ(host.windows().front().id, other);  // newest on top
    host.show_window(frame, true);                // mapping raises
    host.move_resize(frame, 10, 20, 300, 200);
    host.maximize(frame);
    VirtualWindow state = *host.window(frame);
    EXPECT_EQ(host.windows().front().id, frame);
    EXPECT_EQ(state.title, "Tamsel");
    EXPECT_EQ(state.taskbar, TaskbarEntry::Shown);
    // Maximizing sets a flag and leaves the stored position and size alone, which is why the
    // numbers from move_resize are still there.
    EXPECT_EQ((std::array{state.x, state.y, state.width, state.height}), (std::array{10, 20, 300, 200}));
    EXPECT_TRUE(state.maximized);
    host.minimize(frame);
    EXPECT_TRUE(host.window(frame)->minimized);
    // One call clears both states: the window was maximized and then minimized, and ends up with
    // neither.
    host.restore(frame);
    EXPECT_FALSE(host.window(frame)->minimized);
    EXPECT_FALSE(host.window(frame)->maximized);
    present_filled(host, frame, 300, 200, gfx::rgb(1, 2, 3));
    present_filled(host, frame, 300, 200, gfx::rgb(1, 2, 3));
    // Presenting the same pixels again still counts; there is no check for unchanged content.
    EXPECT_EQ(host.window(frame)->present_count, 2u);
    EXPECT_EQ(host.snapshot(frame).at(299, 199), gfx::rgb(1, 2, 3));
    Event event;
    // None of the operations above may come back as an event. The program caused them itself and
    // would otherwise react to its own calls.
    EXPECT_FALSE(host.poll_event(event));
    host.destroy_window(frame);
    EXPECT_FALSE(host.window(frame));
    EXPECT_EQ(host.windows().size(), 1u);
}

TEST(HeadlessDesktop, SnapshotCompositesShownWindowsInZOrder) {
    HeadlessHost host(40, 30);
    const gfx::Color red = gfx::rgb(255, 0, 0), green = gfx::rgb(0, 255, 0), blue = gfx::rgb(0, 0, 255),
                     yellow = gfx::rgb(255, 255, 0), desktop = HeadlessHost::kDesktopColor;
    HostWindowId bottom = add_window(host, 0, 0, 20, 20);
    present_filled(host, bottom, 20, 20, red);
    // Presented larger than the window: only the window's area shows.
    HostWindowId top = add_window(host, 10, 10, 20, 15);
    present_filled(host, top, 30, 30, green);
    // Created after the red and green windows and as large as the desktop, so its blue would cover
    // them if hidden windows were drawn. The minimized window below tests the same for its state.
    HostWindowId hidden = add_window(host, 0, 0, 40, 30, WindowRole::TopLevel, Visibility::Hidden);
    present_filled(host, hidden, 40, 30, blue);
    HostWindowId minimized = add_window(host, 0, 0, 40, 30);
    present_filled(host, minimized, 40, 30, blue);
    host.minimize(minimized);
    // Hangs over the left and bottom edges. Of x -5 to 4 and y 25 to 34, only x 0 to 4 and y 25 to
    // 29 lie on the 40 x 30 desktop.
    HostWindowId off_edge = add_window(host, -5, 25, 10, 10);
    present_filled(host, off_edge, 10, 10, yellow);

    struct Probe {
        int x, y;
        gfx::Color expected;
    };
    auto check = [&](std::initializer_list<Probe> probes, const char* when) {
        gfx::Image image = host.snapshot_desktop();
        ASSERT_EQ(image.width, 40);
        ASSERT_EQ(image.height, 30);
        for (const Probe& probe : probes)
            EXPECT_EQ(image.at(probe.x, probe.y), probe.expected)
                << when << " at " << probe.x << "," << probe.y;
    };
    // (29, 24) is the last pixel of the green window and (29, 26) lies just below it. The
    // presented buffer reaches further, so green there would mean that it was not cut to the
    // window.
    check({{5, 5, red},
           {15, 15, green},
           {29, 24, green},
           {35, 5, desktop},
           {29, 26, desktop},
           {0, 29, yellow},
           {39, 29, desktop}},
          "initially");
    // (15, 15) lies in both windows and changes to red, while (25, 15) is outside the red window,
    // which ends at x = 19, and stays green.
    host.raise(bottom);
    check({{15, 15, red}, {25, 15, green}}, "after raising the bottom window");
}

// --- Script language --------------------------------------------------------------------------

struct ExpectedEvent {
    // The defaults stand for fields an event does not use, so a row names only what matters.
    // Window and time are left out of this comparison.
    EventType type;
    Key key = Key::None;
    uint32_t character = 0;
    uint8_t modifiers = 0;
    int button = 0, clicks = 1, x = 0, y = 0;
};

std::string describe(const Event& e) {
    std::ostringstream text;
    // The casts matter: a modifier byte streamed as it is would print as a character instead of a
    // number.
    text << "type " << int(e.type) << " key " << int(e.key) << " char " << e.character << " mods "
         << int(e.modifiers) << " button " << e.button << " clicks " << e.clicks << " at " << e.x << ","
         << e.y;
    return text.str();
}

std::string describe(const ExpectedEvent& e) {
    // Turns the expectation into an Event, so both sides go through the same formatting and differ
    // only where their fields do.
    return describe(Event{.type = e.type,
                          .key = e.key,
                          .character = e.character,
                          .modifiers = e.modifiers,
                          .button = e.button,
                          .clicks = e.clicks,
                          .x = e.x,
                          .y = e.y});
}

TEST(HeadlessScript, GoodLinesBecomeTheseEvents) {
    using enum EventType;
    auto mouse = [](EventType type, int button, int x, int y, int clicks = 1) {
        return ExpectedEvent{type, Key::None, 0, 0, button, clicks, x, y};
    };
    // Takes modifiers before the character, while ExpectedEvent stores the character first; the
    // braces below swap them.
    auto pressed = [](Key key, uint8_t modifiers = 0, uint32_t character = 0) {
        return std::vector<ExpectedEvent>{{KeyDown, key, character, modifiers},
                                          {KeyUp, key, character, modifiers}};
    };
    struct Row {
        const char* line;
        std::vector<ExpectedEvent> events;
        uint64_t clock_us = 0;
    };
    // Key names ignore case, and shift+a yields 'A' together with the modifier, whereas `text`
    // yields 'B' with no modifier. A comment after `key` is dropped, but the '#' in "c#" is typed.
    // Multi-byte UTF-8 becomes a single character, so C3 A9 gives 0xE9.
    const Row rows[] = {
        {"key F10", pressed(Key::F10)},
        {"key alt+m", pressed(Key::Character, ModAlt, 'm')},
        {"key alt+f4", pressed(Key::F4, ModAlt)},
        {"key enter", pressed(Key::Enter)},
        {"key esc", pressed(Key::Escape)},
        {"key down", pressed(Key::Down)},
        {"key alt", pressed(Key::Alt)},
        {"key 7", pressed(Key::Character, 0, '7')},
        {"key shift+a", pressed(Key::Character, ModShift, 'A')},
        {"key ctrl+shift+Tab", pressed(Key::Tab, ModCtrl | ModShift)},
        {"  KEY Space   # a comment", pressed(Key::Space, 0, ' ')},
        {"text aB c#",
         {{KeyDown, Key::Character, 'a'},
          {KeyUp, Key::Character, 'a'},
          {KeyDown, Key::Character, 'B'},
          {KeyUp, Key::Character, 'B'},
          {KeyDown, Key::Space, ' '},
          {KeyUp, Key::Space, ' '},
          {KeyDown, Key::Character, 'c'},
          {KeyUp, Key::Character, 'c'},
          {KeyDown, Key::Character, '#'},
          {KeyUp, Key::Character, '#'}}},
        {"text \xc3\xa9", {{KeyDown, Key::Character, 0xE9}, {KeyUp, Key::Character, 0xE9}}},
        {"click 10 20", {mouse(MouseDown, 1, 10, 20), mouse(MouseUp, 1, 10, 20)}},
        {"rclick 10 20", {mouse(MouseDown, 2, 10, 20), mouse(MouseUp, 2, 10, 20)}},
        {"dblclick 5 6",
         {mouse(MouseDown, 1, 5, 6), mouse(MouseUp, 1, 5, 6), mouse(MouseDown, 1, 5, 6, 2),
          mouse(MouseUp, 1, 5, 6, 2)}},
        {"down 1 2", {mouse(MouseDown, 1, 1, 2)}},
        {"up 1 2", {mouse(MouseUp, 1, 1, 2)}},
        {"move 3 4", {mouse(MouseMove, 0, 3, 4)}},
        {"close", {{CloseRequested}}},
        {"wait 250", {}, 250'000},
        {"# only a comment", {}},
        {"", {}},
    };
    for (const Row& row : rows) {
        HeadlessHost host;
        // Covers the area from the desktop origin, so window coordinates equal those in the
        // script, and keys and `close` have a window to go to.
        add_window(host, 0, 0, 1024, 768);
        std::string error;
        ASSERT_TRUE(load_script(row.line, host, error)) << row.line << ": " << error;
        std::vector<Event> events = run_script(host);
        std::vector<std::string> actual, expected;
        for (const Event& event : events) actual.push_back(describe(event));
        for (const ExpectedEvent& event : row.events) expected.push_back(describe(event));
        EXPECT_EQ(actual, expected) << row.line;
        // Only `wait` moves the clock; the other lines must leave it at 0.
        EXPECT_EQ(host.now_us(), row.clock_us) << row.line;
    }
    // `type` is `text` under the name other tools give it.
    HeadlessHost host;
    add_window(host, 0, 0, 1024, 768);
    std::string error;
    ASSERT_TRUE(load_script("type x", host, error)) << error;
    EXPECT_EQ(run_script(host).size(), 2u) << "x pressed and released";
}

TEST(HeadlessScript, ABadLineIsNamedAndNothingIsLoaded) {
    const char* bad_lines[] = {
        "key",
        "key f13",
        "key hyper+a",
        "key alt+",
        "key a b",
        "key ab",
        "click 10",
        "click 10 x",
        "click 1 2 3",
        "dblclick",
        "wait -5",
        "wait",
        "wait 10ms",
        "wait 99999999999",
        "jump 1 2",
        "snapshot",
        "snapshot ../evil",
        "snapshot a/b",
        "snapshot .hidden",
        "close now",
        "text",
        "text \xff",
        "Click 1 2.5",
    };
    for (const char* bad : bad_lines) {
        HeadlessHost host;
        // Puts the bad line third, after a valid key and a comment ending in CR LF, which must
        // count as one line. The valid key must not stay queued when loading fails.
        std::string script = std::string("key enter\n# fine so far\r\n") + bad + "\nkey esc\n";
        std::string error;
        EXPECT_FALSE(load_script(script, host, error)) << bad;
        // rfind with position 0 looks only at the start, so this tests for a prefix without
        // scanning the whole message.
        EXPECT_EQ(error.rfind("TAMSEL_SCRIPT:3: ", 0), 0u) << bad << " -> " << error;
        EXPECT_TRUE(host.script_finished()) << bad;
    }
}

// --- Start-up from the environment and the record directory -----------------------------------

class HeadlessEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests apart that run at the same time; a leftover
        // directory from an earlier process with the same id is removed first.
        directory_ = std::filesystem::temp_directory_path() /
                     ("headless_test_" + std::to_string(::getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override {
        // The variables belong to the whole process, so one left set would change how a later test
        // starts its host.
        for (const char* name : {"TAMSEL_SCRIPT", "TAMSEL_RECORD", "TAMSEL_DESKTOP"}) ::unsetenv(name);
        std::filesystem::remove_all(directory_);
    }
    std::string write_script(const std::string& text) {
        std::filesystem::path path = directory_ / "script.txt";
        // The stream is a temporary and is closed at the end of this statement, so the text is in
        // the file before the path is handed out.
        std::ofstream(path) << text;
        return path.string();
    }
    std::filesystem::path directory_;
};

TEST_F(HeadlessEnvironment, RecordsTimelineSnapshotsAndTheFinalDesktop) {
    ::setenv("TAMSEL_SCRIPT", write_script("wait 100\nsnapshot early\nclick 5 5\n").c_str(), 1);
    ::setenv("TAMSEL_RECORD", (directory_ / "record").c_str(), 1);
    ::setenv("TAMSEL_DESKTOP", "64x48", 1);
    std::unique_ptr<Host> made = make_headless_host_from_environment();
    ASSERT_TRUE(made);
    // The factory returns the general interface; the cast gives access to the script and recording
    // calls of the headless host.
    auto& host = static_cast<HeadlessHost&>(*made);
    std::string error;
    ASSERT_TRUE(host.open(error)) << error;
    int width, height;
    host.desktop_size(width, height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);

    HostWindowId frame = add_window(host, 0, 0, 32, 32);
    present_filled(host, frame, 32, 32, gfx::rgb(200, 0, 0));
    host.set_title(frame, "Tamsel");
    std::vector<Event> events = run_script(host);
    // Only the click yields events. The pause and the snapshot are carried out during the run and
    // deliver nothing.
    ASSERT_EQ(events.size(), 2u);
    // Played after the scripted pause of 100 ms, so the timeline must list it at 100.000.
    host.play_tone(440, 10);
    // The script has ended: the environment's host asks the topmost window to close.
    std::optional<Event> close = next_after_idle(host);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->type, EventType::CloseRequested);
    // Removed before close(), so the final desktop shows the bare desktop colour at (10, 10),
    // while early.png, taken during the script, still shows the red window.
    host.destroy_window(frame);
    host.close();

    std::filesystem::path record = directory_ / "record";
    // Owner access only, mode 0700. The record directory did not exist before, so the host chose
    // these permissions.
    EXPECT_EQ(std::filesystem::status(record).permissions(), std::filesystem::perms::owner_all)
        << "made private";
    std::string timeline = read_file(record / "timeline.txt");
    EXPECT_NE(timeline.find("0.000 title 1 Tamsel\n"), std::string::npos) << timeline;
    EXPECT_NE(timeline.find("100.000 input mousedown 1 at 5,5 window 1\n"), std::string::npos) << timeline;
    EXPECT_NE(timeline.find("100.000 tone 440 10\n"), std::string::npos) << timeline;
    std::optional<gfx::Image> early = gfx::read_png((record / "early.png").string(), error);
    ASSERT_TRUE(early) << error;
    EXPECT_EQ(early->width, 64);
    EXPECT_EQ(early->at(10, 10), gfx::rgb(200, 0, 0));
    std::optional<gfx::Image> final_desktop = gfx::read_png((record / "desktop.png").string(), error);
    ASSERT_TRUE(final_desktop) << error;
    EXPECT_EQ(final_desktop->at(10, 10), HeadlessHost::kDesktopColor);
}

TEST_F(HeadlessEnvironment, AStuckProgramEndsWithStatusThreeAndKeepsItsRecording) {
    // The block runs in a child process, because without a handler of its own the host ends the
    // process with status 3. The test itself goes on and reads the file the child left.
    EXPECT_EXIT(
        {
            HeadlessHost host;
            host.set_record_directory(directory_.string());
            host.set_stuck_handler(nullptr, 10ms);
            host.play_tone(440, 10);
            host.wait(-1);
        },
        ::testing::ExitedWithCode(3),
        "^" + std::string(program_name()) +
            ": headless: the program is waiting for input but the script has ended\n$");
    // The child never calls close(), so the timeline must have been written on the way out of the
    // stuck state.
    EXPECT_EQ(read_file(directory_ / "timeline.txt"), "0.000 tone 440 10\n");
}

TEST_F(HeadlessEnvironment, BadSettingsFailWithOneLineOnStderr) {
    struct Row {
        const char* variable;
        std::string value;
        // Only the start of the message is compared, after the program name; the remaining wording
        // is free to change.
        std::string message_start;
    };
    std::string fifo = (directory_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string large = (directory_ / "large.txt").string();
    // 1 MiB of '#' and a newline is one byte over the limit. The content is a valid comment line,
    // so only the size can cause the refusal. The same file serves as a record path that is no
    // directory.
    std::ofstream(large) << std::string(size_t(1) << 20, '#') << "\n";
    // A recording writes files by name into its directory: never through a link to another
    // place, nor into a directory that others can write to (they could plant links there).
    std::string shared = (directory_ / "shared").string(), link = (directory_ / "link").string();
    std::filesystem::create_directory(shared);
    // Set in a separate step because the process's umask would remove write permission for others
    // when the directory is created.
    std::filesystem::permissions(shared, std::filesystem::perms::all);
    std::filesystem::create_directory_symlink(directory_, link);
    // Each row sets a single variable, so the message can come only from that setting. The script
    // with a bad second line also shows that the line number reaches the user.
    const Row rows[] = {
        {"TAMSEL_RECORD", link, "TAMSEL_RECORD: cannot use " + link + ": it is not a directory but a link"},
        {"TAMSEL_RECORD", large, "TAMSEL_RECORD: cannot use " + large + ": it is not a directory"},
        {"TAMSEL_RECORD", shared,
         "TAMSEL_RECORD: cannot use " + shared + ": it is not a directory of yours that only you"},
        {"TAMSEL_SCRIPT", write_script("key enter\nkey nope\n"), "TAMSEL_SCRIPT:2: unknown key"},
        {"TAMSEL_SCRIPT", (directory_ / "missing.txt").string(), "TAMSEL_SCRIPT: cannot read"},
        // Read whole before it runs: not a device that never ends, a pipe that may never
        // be written, or a directory that reads as an empty script.
        {"TAMSEL_SCRIPT", "/dev/zero", "TAMSEL_SCRIPT: cannot read /dev/zero: it is not a regular file"},
        {"TAMSEL_SCRIPT", fifo, "TAMSEL_SCRIPT: cannot read " + fifo + ": it is not a regular file"},
        {"TAMSEL_SCRIPT", directory_.string(),
         "TAMSEL_SCRIPT: cannot read " + directory_.string() + ": it is a directory"},
        {"TAMSEL_SCRIPT", large, "TAMSEL_SCRIPT: cannot read " + large + ": it is larger than 1 MiB"},
        {"TAMSEL_DESKTOP", "1024", "TAMSEL_DESKTOP: expected WIDTHxHEIGHT"},
        {"TAMSEL_DESKTOP", "0x768", "TAMSEL_DESKTOP: expected WIDTHxHEIGHT"},
    };
    for (const Row& row : rows) {
        ::setenv(row.variable, row.value.c_str(), 1);
        ::testing::internal::CaptureStderr();
        // Settings are judged here, before open() is called: a bad one yields a null host and a
        // message.
        std::unique_ptr<Host> host = make_headless_host_from_environment();
        std::string output = ::testing::internal::GetCapturedStderr();
        ::unsetenv(row.variable);
        EXPECT_FALSE(host) << row.value;
        EXPECT_EQ(output.rfind(program_name() + (": " + row.message_start), 0), 0u) << output;
        // Exactly one newline, so neither a second message nor a usage text may follow the first.
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    }
}

}  // namespace
}  // namespace pm::host
