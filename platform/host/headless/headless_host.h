// The headless host: a virtual desktop, a virtual clock, a scripted user and a recording.
//
// Tests and recordings run the window system against this host instead of a display. Host
// windows live in memory (geometry, flags, title, icon, z-order and the last framebuffer
// presented); pauses and tones advance a virtual clock at once; input comes from a queue of
// scripted steps; and every title change and tone is kept, with its virtual time, for the
// test or for the record directory to show afterwards.
//
// Determinism rests on one delivery rule: `poll_event` hands out at most one scripted input
// event per idle cycle, that is, only once the window system has called `wait` since the last
// event it received (it handled everything that event caused and went idle). The release that
// completes a `key` or `click` pair is the one exception: it follows its press directly.
// Scripted pauses (`wait_ms`) advance the clock only inside `wait`, so whatever the program was
// doing finishes first. Mouse steps use desktop coordinates; the window under the point is
// chosen when the event is delivered, so a step may target a menu that is not open yet.
//
// Every public method takes the host's one mutex; several threads may use it at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "gfx/gfx.h"
#include "host/host.h"

namespace pm::host {

// What `wait` does once every scripted step has been delivered.
enum class EndOfScript {
    CloseWindow,  // deliver CloseRequested to the topmost top-level window once, then wait
    KeepWaiting,  // block on the caller's wake-up descriptor until something arrives
};

struct TitleRecord {
    uint64_t time_us = 0;
    HostWindowId window = kNoHostWindow;
    std::string title;
    bool operator==(const TitleRecord&) const = default;
};

struct ToneRecord {
    uint64_t start_us = 0;
    uint32_t frequency_hz = 0;
    uint32_t duration_ms = 0;
    bool operator==(const ToneRecord&) const = default;
};

enum class Visibility { Hidden, Visible };

struct VirtualWindow {
    HostWindowId id = kNoHostWindow;
    WindowRole role = WindowRole::TopLevel;
    TaskbarEntry taskbar = TaskbarEntry::Hidden;
    int x = 0, y = 0, width = 0, height = 0;
    Visibility visibility = Visibility::Hidden;
    bool minimized = false;
    bool maximized = false;
    bool resizable = false;  // through the host (set_size_limits), down to the least size
    int min_width = 0, min_height = 0;
    std::string title;
    std::string app_id;
    gfx::Image icon;
    gfx::Image pixels;       // the last framebuffer presented; empty before the first
    gfx::Rect last_changed;  // what the window system said had changed at that present
    uint64_t present_count = 0;

    bool shown_on_desktop() const { return visibility == Visibility::Visible && !minimized; }
};

class HeadlessHost : public Host {
public:
    static constexpr gfx::Color kDesktopColor = gfx::rgb(0x40, 0x80, 0x80);

    explicit HeadlessHost(int desktop_width = 1024, int desktop_height = 768);
    ~HeadlessHost() override;
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    // --- Host ---------------------------------------------------------------------------
    bool open(std::string& error) override;
    void close() override;
    void desktop_size(int& width, int& height) override;

    HostWindowId create_window(const WindowDesc& desc) override;
    void destroy_window(HostWindowId id) override;
    void show_window(HostWindowId id, bool visible) override;
    void set_title(HostWindowId id, const std::string& utf8_title) override;
    void set_icon(HostWindowId id, const gfx::Image& icon) override;
    void move_resize(HostWindowId id, int x, int y, int width, int height) override;
    void minimize(HostWindowId id) override;
    void maximize(HostWindowId id) override;
    void restore(HostWindowId id) override;
    void raise(HostWindowId id) override;
    void set_size_limits(HostWindowId id, bool resizable, int min_width, int min_height) override;
    void present(HostWindowId id, const gfx::Framebuffer& pixels, const gfx::Rect& changed) override;
    void capture_mouse(HostWindowId id, bool capture) override;

    bool poll_event(Event& event) override;
    void wait(int wake_fd) override;
    // In virtual time: a scripted pause that reaches past the deadline is cut there and the
    // clock set to it. Only pauses move the clock: once the script has ended, timers wait
    // as input does (a program's timer is no scripted user).
    void wait_until(int wake_fd, uint64_t deadline_us) override;

    uint64_t now_us() override;
    void sleep_us(uint64_t microseconds) override;
    ToneResult play_tone(uint32_t frequency_hz, uint32_t duration_ms) override;

    // --- The scripted user ----------------------------------------------------------------
    // Steps are appended to the script. Steps added from inside a `then` action go right
    // after that action instead, in the order they were added, so an action can react to
    // what is on the desktop at that moment.
    void key(Key key, uint8_t modifiers = 0, uint32_t character = 0);  // press and release
    // A press and release read in the same batch as the step before them, with no idle cycle
    // between: a key typed ahead while the program was busy.
    void key_typed_ahead(Key key, uint8_t modifiers = 0, uint32_t character = 0);
    void key_down(Key key, uint8_t modifiers = 0, uint32_t character = 0);
    void key_up(Key key, uint8_t modifiers = 0, uint32_t character = 0);
    void text(std::string_view utf8);  // one character key per code point
    void mouse_down(int x, int y, int button = 1);
    void mouse_up(int x, int y, int button = 1);
    void mouse_move(int x, int y);
    void click(int x, int y, int button = 1);
    void double_click(int x, int y, int button = 1);
    void close_window();  // CloseRequested to the topmost top-level window, if there is one
    void wait_ms(uint32_t milliseconds);
    void then(std::function<void(HeadlessHost&)> action);

    void set_end_of_script(EndOfScript behaviour);
    // Called when the script has ended and the program has waited `timeout` of real time
    // without being woken. The default (also for a null handler) writes the recording, says
    // so on stderr and ends the process with status 3.
    void set_stuck_handler(std::function<void()> handler,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True once every step has been delivered.
    bool script_finished();

    // --- The recording ----------------------------------------------------------------------
    std::vector<TitleRecord> titles();
    std::vector<ToneRecord> tones();
    // One line per title, tone and delivered input, as timeline.txt holds them:
    // "<ms>.<µs> title <window> <text>", "<ms>.<µs> tone <hz> <ms>", "<ms>.<µs> input ...".
    std::vector<std::string> timeline();
    std::vector<VirtualWindow> windows();  // topmost first
    std::optional<VirtualWindow> window(HostWindowId id);
    HostWindowId window_at(int desktop_x, int desktop_y);  // topmost shown window there
    gfx::Image snapshot(HostWindowId id);                  // the last presented framebuffer
    gfx::Image snapshot_desktop();  // the background with every shown window, in z-order
    bool write_snapshot(const std::string& path, std::string& error);

    // A directory that `close` writes timeline.txt, desktop.png and sound.wav into, and that
    // named snapshots go to. Empty (the default) records nothing to disk.
    void set_record_directory(std::string directory);
    // Writes NAME.png into the record directory (a script's `snapshot NAME`): the desktop, or
    // with `Snapshot::TopWindow` (`snapshot NAME window`) the topmost shown top-level window
    // alone, as it was last presented.
    enum class Snapshot { Desktop, TopWindow };
    bool write_named_snapshot(const std::string& name, std::string& error, Snapshot what = Snapshot::Desktop);

private:
    enum class Pairing { Alone, CompletesPrevious };
    struct InputStep {
        EventType type{};
        Key key = Key::None;
        uint32_t character = 0;
        uint8_t modifiers = 0;
        int button = 0;
        int clicks = 1;
        int x = 0, y = 0;  // desktop coordinates
        Pairing pairing = Pairing::Alone;
    };
    struct WaitStep {
        uint64_t microseconds = 0;
    };
    struct ActionStep {
        std::function<void(HeadlessHost&)> action;
    };
    using Step = std::variant<InputStep, WaitStep, ActionStep>;

    void push_step(Step step);
    void push_pair(const InputStep& press, EventType release_type);
    bool take_idle_action(std::unique_lock<std::mutex>& lock);
    bool resolve_input(const InputStep& step, Event& event);
    void route_mouse(const InputStep& step, Event& event);
    void record_input(const Event& event, const InputStep& step);
    void wait_until_woken(int wake_fd, std::unique_lock<std::mutex>& lock);
    void signal_new_steps();

    VirtualWindow* find(HostWindowId id);
    void to_top(HostWindowId id);
    HostWindowId topmost_top_level();
    HostWindowId window_at_locked(int x, int y);
    gfx::Image compose_desktop();
    void write_recording();

    std::mutex mutex_;
    int desktop_width_, desktop_height_;
    uint64_t clock_us_ = 0;
    HostWindowId next_id_ = 1;
    std::map<HostWindowId, VirtualWindow> windows_;
    std::vector<HostWindowId> z_order_;  // topmost first
    HostWindowId capture_ = kNoHostWindow;

    std::deque<Step> steps_;
    std::deque<Step> inserted_;  // steps added by the running action
    std::thread::id action_thread_;
    bool idle_since_event_ = true;
    bool pair_pending_ = false;  // the last event delivered opened a key or click pair
    EndOfScript end_of_script_ = EndOfScript::KeepWaiting;
    bool end_close_sent_ = false;
    std::function<void()> stuck_handler_;
    std::chrono::milliseconds stuck_timeout_ = std::chrono::seconds(10);
    int steps_fd_ = -1;  // eventfd: new steps arrived while a thread blocks in `wait`

    std::vector<TitleRecord> titles_;
    std::vector<ToneRecord> tones_;
    std::vector<std::string> timeline_;
    std::string record_directory_;
    bool closed_ = false;
};

// The tones as the sound device plays them: signed 16-bit mono samples at 48000 Hz, silence
// between tones, each tone a sine of exactly duration_ms x 48 samples. Tones that follow each
// other without a gap form one run whose phase carries on, and only a run's first and last
// millisecond fade in and out. Frequencies at or above half the sample rate are silent.
// Nothing past `max_frames` is rendered: a tone of 49 days, or one after a pause that long, is
// cut there instead of filling the memory with samples.
constexpr uint64_t kUnlimitedFrames = UINT64_MAX;
std::vector<int16_t> render_tones(const std::vector<ToneRecord>& tones,
                                  uint64_t max_frames = kUnlimitedFrames);
// What a recording's sound.wav holds at most: its first ten minutes (55 MiB).
constexpr uint64_t kRecordedSoundFrames = 48000ull * 60 * 10;
// Writes samples as a WAV file (PCM, 16-bit, mono, 48000 Hz). False and a reason on failure.
bool write_wav(const std::string& path, const std::vector<int16_t>& samples, std::string& error);

// Makes `path` ready for a recording: a new private directory, or an existing one of this user
// that is not a link and that no one else can write to. False and a reason otherwise.
bool prepare_record_directory(const std::string& path, std::string& error);

// The host for TAMSEL_HOST=headless. Reads TAMSEL_SCRIPT (a script file), TAMSEL_RECORD (a
// directory for the recording) and TAMSEL_DESKTOP ("1024x768"). On a bad setting it prints
// one line on stderr and returns nullptr.
std::unique_ptr<Host> make_headless_host_from_environment();

}  // namespace pm::host
