// The headless host: virtual desktop, virtual clock, scripted user and recording.
//
// Start reading at `poll_event` and `wait`: together they implement the delivery rule that
// makes runs deterministic (one scripted input event per idle cycle, scripted pauses taken
// only when the window system is idle). Window operations just keep state; the window system
// owns geometry, so nothing is echoed back as an event. The recording (titles, tones, the
// input delivered) is kept in memory and, when a record directory is set, written there by
// `close` as timeline.txt, desktop.png and sound.wav (the tones as the sound device would have
// played them, rendered in recorded_sound.cpp).
#include "host/headless/headless_host.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/headless/script.h"
#include "host/program_name.h"

namespace pm::host {

namespace {

// Asks without blocking, since the timeout is zero. A negative descriptor means there is none and
// counts as not readable, and a hang-up or error reported without POLLIN does not count either.
bool descriptor_readable(int fd) {
    if (fd < 0) return false;
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN);
}

void report_stuck() {
    std::fprintf(stderr, "%s: headless: the program is waiting for input but the script has ended\n",
                 program_name());
    // Leaves at once with status 3, without running destructors or exit handlers. The default
    // stuck handler therefore has to call `close` first, or the recording would be lost.
    std::_Exit(3);
}

// A default-constructed id stands for no thread, so `action_thread_` serves both as the flag that
// an action is running and as the record of which thread runs it.
bool is_running(std::thread::id thread) {
    return thread != std::thread::id{};
}

// Writes microseconds as milliseconds with three decimals, using integers only: 1234567 becomes
// "1234.567". The padding matters for small remainders, since 5 must become "0.005" and not "0.5".
std::string format_ms(uint64_t time_us) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llu.%03llu", static_cast<unsigned long long>(time_us / 1000),
                  static_cast<unsigned long long>(time_us % 1000));
    return buffer;
}

// Titles may hold anything; the timeline keeps one event per line.
std::string single_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

const char* event_name(EventType type) {
    switch (type) {
        case EventType::KeyDown: return "keydown";
        case EventType::KeyUp: return "keyup";
        case EventType::MouseDown: return "mousedown";
        case EventType::MouseUp: return "mouseup";
        case EventType::MouseMove: return "mousemove";
        case EventType::CloseRequested: return "close";
        default: return "other";
    }
}

// Copies `source` onto `target` at (x, y), clipped to both images and to `width` x `height`.
void blit(gfx::Image& target, const gfx::Image& source, int x, int y, int width, int height) {
    width = std::min(width, source.width);
    height = std::min(height, source.height);
    // The loop bounds do the clipping, so no pixel needs a test of its own. With x = -5, a width
    // of 20 and a target 100 wide, columns 5 to 19 of the source are copied, to target columns 0
    // to 14.
    int first_column = std::max(0, -x), last_column = std::min(width, target.width - x);
    for (int row = std::max(0, -y); row < height && y + row < target.height; ++row)
        for (int column = first_column; column < last_column; ++column)
            target.pixels[size_t(y + row) * target.width + x + column] = source.at(column, row) | 0xFF000000u;
}

}  // namespace

HeadlessHost::HeadlessHost(int desktop_width, int desktop_height)
    : desktop_width_(desktop_width),
      desktop_height_(desktop_height),
      steps_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // A null handler installs the default one, so `stuck_handler_` can be called from the first
    // wait on.
    set_stuck_handler(nullptr);
}

// Closing here writes the recording when the program did not call `close` itself. The descriptor
// goes last, through the global `::close` and not the member of the same name.
HeadlessHost::~HeadlessHost() {
    close();
    if (steps_fd_ >= 0) ::close(steps_fd_);
}

// The constructor creates the descriptor but has no way to report a failure, so the failure shows
// up here.
bool HeadlessHost::open(std::string& error) {
    if (steps_fd_ < 0) {
        error = std::string("headless: cannot create an event descriptor: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void HeadlessHost::close() {
    std::lock_guard lock(mutex_);
    // Only the first call writes the recording; later ones, such as the destructor's after an
    // explicit close, do nothing. The mutex stays held throughout, so what is called from here
    // must not lock it again.
    if (closed_) return;
    closed_ = true;
    if (!record_directory_.empty()) write_recording();
}

void HeadlessHost::desktop_size(int& width, int& height) {
    std::lock_guard lock(mutex_);
    width = desktop_width_;
    height = desktop_height_;
}

// --- Windows ---------------------------------------------------------------------------------

VirtualWindow* HeadlessHost::find(HostWindowId id) {
    // The caller must hold `mutex_` and keep it for as long as it uses the returned pointer,
    // because another thread could otherwise destroy the window meanwhile.
    auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : &found->second;
}

// The front of `z_order_` is the topmost window. Erasing first keeps each id in the list once, and
// makes the same code work for a new window that is not listed yet.
void HeadlessHost::to_top(HostWindowId id) {
    std::erase(z_order_, id);
    z_order_.insert(z_order_.begin(), id);
}

HostWindowId HeadlessHost::create_window(const WindowDesc& desc) {
    std::lock_guard lock(mutex_);
    VirtualWindow window;
    window.id = next_id_++;
    window.role = desc.role;
    window.taskbar = desc.taskbar;
    window.x = desc.x;
    window.y = desc.y;
    window.width = desc.width;
    window.height = desc.height;
    window.title = desc.title;
    window.app_id = desc.app_id;
    // `windows_` and `z_order_` must hold the same ids, because the walks over the stacking order
    // look windows up with `at`, which throws for an id it does not have.
    windows_.emplace(window.id, window);
    to_top(window.id);
    return window.id;
}

void HeadlessHost::destroy_window(HostWindowId id) {
    std::lock_guard lock(mutex_);
    if (!windows_.erase(id)) return;
    std::erase(z_order_, id);
    // Without this, `route_mouse` would go on sending mouse events to a window that no longer
    // exists.
    if (capture_ == id) capture_ = kNoHostWindow;
}

// Mapping a hidden window puts it on top, as a window manager does.
void HeadlessHost::show_window(HostWindowId id, bool visible) {
    std::lock_guard lock(mutex_);
    VirtualWindow* window = find(id);
    if (!window) return;
    // Only the change from hidden to visible restacks. Showing a window that is already visible
    // leaves the order alone.
    if (visible && window->visibility == Visibility::Hidden) to_top(id);
    window->visibility = visible ? Visibility::Visible : Visibility::Hidden;
}

void HeadlessHost::set_title(HostWindowId id, const std::string& utf8_title) {
    std::lock_guard lock(mutex_);
    VirtualWindow* window = find(id);
    if (!window) return;
    window->title = utf8_title;
    // The title list keeps the text as given, and only the timeline gets the flattened form. Each
    // call is recorded, even when the title is the same as before.
    titles_.push_back({clock_us_, id, utf8_title});
    timeline_.push_back(format_ms(clock_us_) + " title " + std::to_string(id) + " " +
                        single_line(utf8_title));
}

void HeadlessHost::set_icon(HostWindowId id, const gfx::Image& icon) {
    std::lock_guard lock(mutex_);
    if (VirtualWindow* window = find(id)) window->icon = icon;
}

void HeadlessHost::move_resize(HostWindowId id, int x, int y, int width, int height) {
    std::lock_guard lock(mutex_);
    VirtualWindow* window = find(id);
    if (!window) return;
    window->x = x;
    window->y = y;
    // Negative sizes become zero. The limits stored by `set_size_limits` are not applied here.
    window->width = std::max(0, width);
    window->height = std::max(0, height);
}

void HeadlessHost::minimize(HostWindowId id) {
    std::lock_guard lock(mutex_);
    if (VirtualWindow* window = find(id)) window->minimized = true;
}

void HeadlessHost::maximize(HostWindowId id) {
    std::lock_guard lock(mutex_);
    if (VirtualWindow* window = find(id)) {
        // Minimized and maximized are separate flags, and maximizing also brings a minimized
        // window back. The stored position and size do not change.
        window->minimized = false;
        window->maximized = true;
    }
}

void HeadlessHost::restore(HostWindowId id) {
    std::lock_guard lock(mutex_);
    if (VirtualWindow* window = find(id)) {
        window->minimized = false;
        window->maximized = false;
    }
}

void HeadlessHost::raise(HostWindowId id) {
    std::lock_guard lock(mutex_);
    if (find(id)) to_top(id);
}

// Nobody drags windows on the virtual desktop, so the hit-test callback is never asked.

void HeadlessHost::set_size_limits(HostWindowId id, bool resizable, int min_width, int min_height) {
    std::lock_guard lock(mutex_);
    if (VirtualWindow* window = find(id)) {
        window->resizable = resizable;
        window->min_width = min_width;
        window->min_height = min_height;
    }
}

// The virtual desktop keeps whole frames: they are what recordings and pictures are made of.
void HeadlessHost::present(HostWindowId id, const gfx::Framebuffer& pixels, const gfx::Rect& changed) {
    std::lock_guard lock(mutex_);
    VirtualWindow* window = find(id);
    if (!window) return;
    window->pixels.width = pixels.width();
    window->pixels.height = pixels.height();
    // The whole frame is copied, so the caller may draw into its framebuffer again as soon as this
    // returns. `changed` does not limit the copy; it is only remembered beside the frame.
    window->pixels.pixels.assign(pixels.data(), pixels.data() + size_t(pixels.width()) * pixels.height());
    window->last_changed = changed;
    ++window->present_count;
}

void HeadlessHost::capture_mouse(HostWindowId id, bool capture) {
    std::lock_guard lock(mutex_);
    if (capture && find(id))
        capture_ = id;
    else if (!capture && (capture_ == id || id == kNoHostWindow))
        capture_ = kNoHostWindow;
}

// --- Delivery --------------------------------------------------------------------------------

bool HeadlessHost::poll_event(Event& event) {
    std::unique_lock lock(mutex_);
    // Steps that an action on another thread is adding come before whatever is queued now.
    if (is_running(action_thread_) && action_thread_ != std::this_thread::get_id()) return false;
    // The loop goes round again after an action has run or an event found no window, so one call
    // can use up several steps before it delivers one event or gives up. The front step is looked
    // up afresh each time, because an action may have changed the queue.
    while (!steps_.empty()) {
        const auto* input = std::get_if<InputStep>(&steps_.front());
        bool completes_pair = input && input->pairing == Pairing::CompletesPrevious && pair_pending_;
        // An event needs a wait since the previous one, unless it completes a pair. A click thus
        // gives its press after one idle cycle and its release on the next poll, even if the
        // program has not waited in between.
        if (!idle_since_event_ && !completes_pair) return false;
        if (take_idle_action(lock)) continue;
        if (!input) return false;  // a scripted pause: `wait` takes it
        // The step is copied because `input` points into the queue, and removing the front step
        // ends its life.
        InputStep step = *input;
        steps_.pop_front();
        // Nothing under the pointer: the bare desktop takes the event.
        if (!resolve_input(step, event)) continue;
        record_input(event, step);
        // Reached only for a delivered event. A click on the bare desktop leaves the idle state as
        // it was, so its press and its release are both dropped and the step after them can still
        // be delivered in the same call.
        idle_since_event_ = false;
        const auto* next = steps_.empty() ? nullptr : std::get_if<InputStep>(&steps_.front());
        // Looks ahead while the queue is at hand. The flag says that the event just delivered is
        // directly followed by one that belongs to it, which lets the next poll skip the idle
        // test.
        pair_pending_ = next && next->pairing == Pairing::CompletesPrevious;
        return true;
    }
    return false;
}

// Runs the action at the front of the script, if there is one, without the lock: actions
// call back into the host. Steps it adds go right after it.
bool HeadlessHost::take_idle_action(std::unique_lock<std::mutex>& lock) {
    auto* step = std::get_if<ActionStep>(&steps_.front());
    if (!step) return false;
    // The action is moved out and its step removed before the lock is released, since other
    // threads may add steps while it runs.
    auto action = std::move(step->action);
    steps_.pop_front();
    // While this is set, steps pushed from this thread collect in `inserted_`, polls from other
    // threads deliver nothing, and waits return at once instead of blocking.
    action_thread_ = std::this_thread::get_id();
    lock.unlock();
    action(*this);
    lock.lock();
    action_thread_ = {};
    // The collected steps go in front of the rest in the order they were pushed. With B left in
    // the queue and an action that adds X and then Y, the script continues X, Y, B.
    steps_.insert(steps_.begin(), std::make_move_iterator(inserted_.begin()),
                  std::make_move_iterator(inserted_.end()));
    inserted_.clear();
    return true;
}

bool HeadlessHost::resolve_input(const InputStep& step, Event& event) {
    event = Event{};
    event.type = step.type;
    // Events carry the virtual time of their delivery, not the time at which they were scripted.
    event.time_us = clock_us_;
    switch (step.type) {
        case EventType::KeyDown:
        case EventType::KeyUp:
            event.key = step.key;
            event.character = step.character;
            event.modifiers = step.modifiers;
            event.window = topmost_top_level();
            break;
        case EventType::CloseRequested: event.window = topmost_top_level(); break;
        default: route_mouse(step, event); break;
    }
    // False means nobody can receive the event: the mouse is over the bare desktop with no
    // capture, or there is no top-level window for a key or close request. The caller then drops
    // the step.
    return event.window != kNoHostWindow;
}

// A captured mouse goes to the capturing window whatever is under it, so coordinates may lie
// outside that window.
void HeadlessHost::route_mouse(const InputStep& step, Event& event) {
    event.button = step.button;
    event.clicks = step.clicks;
    event.window = capture_ != kNoHostWindow ? capture_ : window_at_locked(step.x, step.y);
    // Scripts give desktop coordinates, and windows get them relative to their own corner. For a
    // capturing window at x = 100, a step at x = 90 arrives as -10.
    if (const VirtualWindow* window = find(event.window)) {
        event.x = step.x - window->x;
        event.y = step.y - window->y;
    }
}

// Mouse lines show the desktop position from the step, not the window-relative one in the event,
// so they can be compared with the script. An example is "1500.000 input mousedown 1 at 10,20
// window 3".
void HeadlessHost::record_input(const Event& event, const InputStep& step) {
    std::string line = format_ms(clock_us_) + " input " + event_name(event.type);
    if (event.type == EventType::KeyDown || event.type == EventType::KeyUp)
        line += " " + describe_key(event.key, event.modifiers, event.character);
    else if (event.type != EventType::CloseRequested)
        line += " " + std::to_string(event.button) + " at " + std::to_string(step.x) + "," +
                std::to_string(step.y);
    timeline_.push_back(line + " window " + std::to_string(event.window));
}

void HeadlessHost::wait(int wake_fd) {
    // The largest time value stands for no deadline, so a scripted pause is taken whole and not
    // cut short.
    wait_until(wake_fd, UINT64_MAX);
}

void HeadlessHost::wait_until(int wake_fd, uint64_t deadline_us) {
    std::unique_lock lock(mutex_);
    // Set before any return, because the call itself is what counts as the idle cycle that lets
    // `poll_event` deliver the next event.
    idle_since_event_ = true;
    // Returning when the deadline has been reached also keeps the subtraction below from wrapping
    // round, as both times are unsigned.
    if (descriptor_readable(wake_fd) || is_running(action_thread_) || clock_us_ >= deadline_us) return;
    if (!steps_.empty()) {
        if (auto* pause = std::get_if<WaitStep>(&steps_.front())) {
            // A pause longer than the time to the deadline is split. With the clock at 0, a
            // deadline at 30 ms and a pause of 100 ms, the clock moves to 30 ms and 70 ms of pause
            // stay at the front for later waits.
            if (deadline_us - clock_us_ < pause->microseconds) {
                pause->microseconds -= deadline_us - clock_us_;
                clock_us_ = deadline_us;
            } else {
                clock_us_ += pause->microseconds;
                steps_.pop_front();
            }
        }
        return;  // otherwise the next poll delivers the step
    }
    // Once the script is used up, one close request is queued for the program, and the next poll
    // delivers it. The flag keeps this to a single request, so a program that ignores it ends up
    // in the blocking wait below.
    if (end_of_script_ == EndOfScript::CloseWindow && !end_close_sent_ &&
        topmost_top_level() != kNoHostWindow) {
        end_close_sent_ = true;
        steps_.push_back(InputStep{.type = EventType::CloseRequested});
        return;
    }
    wait_until_woken(wake_fd, lock);
}

// Blocks in poll() on the caller's descriptor and on our own, which new steps signal. Only
// a real-time timeout ends it otherwise: a program that waits for input no script will give
// is stuck, and the handler says so.
void HeadlessHost::wait_until_woken(int wake_fd, std::unique_lock<std::mutex>& lock) {
    uint64_t stale;
    // Each read resets the counter, and the descriptor is non-blocking, so the loop ends when
    // nothing is left. The lock is still held since the queue was found empty, and steps are
    // signalled under that same lock, so a step added from now on leaves a fresh signal and still
    // wakes the poll.
    while (::read(steps_fd_, &stale, sizeof stale) > 0) {
    }
    // Fixed once in real time before the loop, so signals that interrupt the poll do not extend
    // the timeout.
    auto deadline = std::chrono::steady_clock::now() + stuck_timeout_;
    lock.unlock();
    pollfd entries[2] = {{steps_fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int ready;
    for (;;) {
        // Rounded up so that the poll does not give up a fraction of a millisecond early. The
        // lower bound of zero matters because poll takes a negative timeout as waiting for ever.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        ready = ::poll(entries, wake_fd >= 0 ? 2 : 1, int(std::max<int64_t>(0, left.count())));
        if (ready >= 0 || errno != EINTR) break;
    }
    if (ready == 0) {
        lock.lock();
        // The handler is copied under the lock but called without it, since the default one calls
        // `close`, which locks the mutex itself. If a handler returns, the wait simply ends.
        auto handler = stuck_handler_;
        lock.unlock();
        handler();
    }
    lock.lock();
}

void HeadlessHost::signal_new_steps() {
    uint64_t one = 1;
    // The result can be ignored: a write fails for lack of room only when the counter is nearly
    // full, and then the descriptor is readable already.
    if (steps_fd_ >= 0) (void)!::write(steps_fd_, &one, sizeof one);
}

// --- Clock -----------------------------------------------------------------------------------

uint64_t HeadlessHost::now_us() {
    std::lock_guard lock(mutex_);
    return clock_us_;
}

void HeadlessHost::sleep_us(uint64_t microseconds) {
    std::lock_guard lock(mutex_);
    // Only the virtual clock moves, so a sleeping program goes on at once in real time.
    clock_us_ += microseconds;
}

ToneResult HeadlessHost::play_tone(uint32_t frequency_hz, uint32_t duration_ms) {
    std::lock_guard lock(mutex_);
    tones_.push_back({clock_us_, frequency_hz, duration_ms});
    timeline_.push_back(format_ms(clock_us_) + " tone " + std::to_string(frequency_hz) + " " +
                        std::to_string(duration_ms));
    // A tone takes up its whole length on the virtual clock, so tones played one after another do
    // not overlap. One of 250 ms started at 1000 ms leaves the clock at 1250 ms.
    clock_us_ += uint64_t(duration_ms) * 1000;
    return ToneResult::Played;
}

// --- The scripted user -----------------------------------------------------------------------

void HeadlessHost::push_step(Step step) {
    std::lock_guard lock(mutex_);
    // Steps pushed from inside an action must run before the rest of the script, so they are set
    // aside for `take_idle_action` to put in front. Those from any other thread go to the end.
    if (action_thread_ == std::this_thread::get_id())
        inserted_.push_back(std::move(step));
    else
        steps_.push_back(std::move(step));
    signal_new_steps();
}

// A press and the release that completes it: the release follows without an idle cycle.
void HeadlessHost::push_pair(const InputStep& press, EventType release_type) {
    // The release copies the press, so it has the same key, position, button and click count. Both
    // are added under one lock, which keeps a step from another thread from landing between them.
    InputStep release = press;
    release.type = release_type;
    release.pairing = Pairing::CompletesPrevious;
    std::lock_guard lock(mutex_);
    auto& target = action_thread_ == std::this_thread::get_id() ? inserted_ : steps_;
    target.push_back(press);
    target.push_back(release);
    signal_new_steps();
}

void HeadlessHost::key(Key key, uint8_t modifiers, uint32_t character) {
    push_pair({.type = EventType::KeyDown, .key = key, .character = character, .modifiers = modifiers},
              EventType::KeyUp);
}

void HeadlessHost::key_typed_ahead(Key key, uint8_t modifiers, uint32_t character) {
    // Marking the press as completing the previous event lets it arrive with no idle cycle before
    // it. After `key` for A, typing B ahead delivers A down, A up, B down and B up on successive
    // polls without a wait.
    push_pair({.type = EventType::KeyDown,
               .key = key,
               .character = character,
               .modifiers = modifiers,
               .pairing = Pairing::CompletesPrevious},
              EventType::KeyUp);
}

void HeadlessHost::key_down(Key key, uint8_t modifiers, uint32_t character) {
    push_step(
        InputStep{.type = EventType::KeyDown, .key = key, .character = character, .modifiers = modifiers});
}

void HeadlessHost::key_up(Key key, uint8_t modifiers, uint32_t character) {
    push_step(
        InputStep{.type = EventType::KeyUp, .key = key, .character = character, .modifiers = modifiers});
}

void HeadlessHost::text(std::string_view utf8) {
    // Text that does not decode is typed as a single replacement character, however long it is.
    // Each code point becomes a press and release of its own, so the program gets an idle cycle
    // between characters.
    std::u32string code_points = decode_utf8(utf8).value_or(U"\uFFFD");
    for (char32_t c : code_points) key(c == U' ' ? Key::Space : Key::Character, 0, c);
}

void HeadlessHost::mouse_down(int x, int y, int button) {
    push_step(InputStep{.type = EventType::MouseDown, .button = button, .x = x, .y = y});
}

void HeadlessHost::mouse_up(int x, int y, int button) {
    push_step(InputStep{.type = EventType::MouseUp, .button = button, .x = x, .y = y});
}

void HeadlessHost::mouse_move(int x, int y) {
    push_step(InputStep{.type = EventType::MouseMove, .x = x, .y = y});
}

void HeadlessHost::click(int x, int y, int button) {
    push_pair({.type = EventType::MouseDown, .button = button, .x = x, .y = y}, EventType::MouseUp);
}

// The second press of a double click carries clicks = 2, as a host reports it.
void HeadlessHost::double_click(int x, int y, int button) {
    // Four events result: press, release, press, release. The second press is not marked as
    // completing the first click, so the program must wait once between the two clicks.
    click(x, y, button);
    push_pair({.type = EventType::MouseDown, .button = button, .clicks = 2, .x = x, .y = y},
              EventType::MouseUp);
}

void HeadlessHost::close_window() {
    push_step(InputStep{.type = EventType::CloseRequested});
}

void HeadlessHost::wait_ms(uint32_t milliseconds) {
    // Widened before multiplying, since in 32 bits the product would overflow for pauses above
    // 4294967 ms, about 71 minutes.
    push_step(WaitStep{uint64_t(milliseconds) * 1000});
}

void HeadlessHost::then(std::function<void(HeadlessHost&)> action) {
    // The action runs later, on the thread whose `poll_event` reaches it, and only after an idle
    // cycle.
    push_step(ActionStep{std::move(action)});
}

void HeadlessHost::set_end_of_script(EndOfScript behaviour) {
    std::lock_guard lock(mutex_);
    end_of_script_ = behaviour;
}

void HeadlessHost::set_stuck_handler(std::function<void()> handler, std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    // By default the recording so far is kept: it shows where the script and program parted.
    stuck_handler_ = handler ? std::move(handler) : [this] {
        close();
        report_stuck();
    };
    stuck_timeout_ = timeout;
}

bool HeadlessHost::script_finished() {
    std::lock_guard lock(mutex_);
    // Steps added by a running action wait in `inserted_`, so both lists count. The action's own
    // step is already gone by then, so a last action that has added nothing sees the script as
    // finished.
    return steps_.empty() && inserted_.empty();
}

// --- The recording ---------------------------------------------------------------------------

std::vector<TitleRecord> HeadlessHost::titles() {
    std::lock_guard lock(mutex_);
    return titles_;
}

std::vector<ToneRecord> HeadlessHost::tones() {
    std::lock_guard lock(mutex_);
    return tones_;
}

std::vector<std::string> HeadlessHost::timeline() {
    std::lock_guard lock(mutex_);
    return timeline_;
}

std::vector<VirtualWindow> HeadlessHost::windows() {
    std::lock_guard lock(mutex_);
    std::vector<VirtualWindow> result;
    // The result lists copies from the topmost window to the bottom one, hidden and minimized
    // windows included.
    for (HostWindowId id : z_order_) result.push_back(windows_.at(id));
    return result;
}

std::optional<VirtualWindow> HeadlessHost::window(HostWindowId id) {
    std::lock_guard lock(mutex_);
    const VirtualWindow* window = find(id);
    return window ? std::optional(*window) : std::nullopt;
}

HostWindowId HeadlessHost::window_at(int desktop_x, int desktop_y) {
    std::lock_guard lock(mutex_);
    return window_at_locked(desktop_x, desktop_y);
}

// For callers that already hold `mutex_`, such as `route_mouse`. The mutex is not recursive, so
// calling `window_at` from there would deadlock. The first match is the topmost window at that
// point.
HostWindowId HeadlessHost::window_at_locked(int x, int y) {
    for (HostWindowId id : z_order_) {
        const VirtualWindow& window = windows_.at(id);
        if (window.shown_on_desktop() &&
            gfx::Rect{window.x, window.y, window.width, window.height}.contains({x, y}))
            return id;
    }
    return kNoHostWindow;
}

// Keys and close requests go to the active window: the topmost shown top-level window, or
// the topmost top-level one when none is shown.
HostWindowId HeadlessHost::topmost_top_level() {
    HostWindowId fallback = kNoHostWindow;
    for (HostWindowId id : z_order_) {
        const VirtualWindow& window = windows_.at(id);
        if (window.role != WindowRole::TopLevel) continue;
        if (window.shown_on_desktop()) return id;
        // Remembers only the first candidate, which is the highest in the stacking order. This
        // lets a close request reach a program whose windows are all hidden or minimized.
        if (fallback == kNoHostWindow) fallback = id;
    }
    return fallback;
}

gfx::Image HeadlessHost::snapshot(HostWindowId id) {
    std::lock_guard lock(mutex_);
    const VirtualWindow* window = find(id);
    // Gives the last presented frame, whose size may differ from the window's current one. An
    // unknown id gives an empty image.
    return window ? window->pixels : gfx::Image{};
}

gfx::Image HeadlessHost::snapshot_desktop() {
    std::lock_guard lock(mutex_);
    return compose_desktop();
}

gfx::Image HeadlessHost::compose_desktop() {
    gfx::Image desktop{desktop_width_, desktop_height_,
                       std::vector<gfx::Color>(size_t(desktop_width_) * desktop_height_, kDesktopColor)};
    // Paints from the bottom window up, so higher windows cover lower ones. The caller must hold
    // `mutex_`, which lets `close` use this while it writes the recording.
    for (auto id = z_order_.rbegin(); id != z_order_.rend(); ++id) {
        const VirtualWindow& window = windows_.at(*id);
        if (window.shown_on_desktop())
            blit(desktop, window.pixels, window.x, window.y, window.width, window.height);
    }
    return desktop;
}

bool HeadlessHost::write_snapshot(const std::string& path, std::string& error) {
    // The lock is released once the picture is composed, so writing the file does not hold up
    // other threads.
    gfx::Image desktop = snapshot_desktop();
    return gfx::write_png(path, desktop, error);
}

void HeadlessHost::set_record_directory(std::string directory) {
    std::lock_guard lock(mutex_);
    record_directory_ = std::move(directory);
}

bool HeadlessHost::write_named_snapshot(const std::string& name, std::string& error, Snapshot what) {
    std::string directory;
    gfx::Image top_window;
    {
        // The lock covers only this block, where everything needed is copied out. `write_snapshot`
        // below takes the mutex again and would deadlock if it were still held.
        std::lock_guard lock(mutex_);
        directory = record_directory_;
        if (what == Snapshot::TopWindow) {
            for (HostWindowId id : z_order_) {
                const VirtualWindow& window = windows_.at(id);
                // Unlike `topmost_top_level`, this does not fall back to a window that is not
                // shown; the caller gets an error instead.
                if (window.role == WindowRole::TopLevel && window.shown_on_desktop()) {
                    top_window = window.pixels;
                    break;
                }
            }
        }
    }
    if (directory.empty()) {
        error = "snapshot " + name + " not written: TAMSEL_RECORD is not set";
        return false;
    }
    std::string path = (std::filesystem::path(directory) / (name + ".png")).string();
    if (what == Snapshot::Desktop) return write_snapshot(path, error);
    if (top_window.pixels.empty()) {
        error = "snapshot " + name + " not written: no top-level window is shown";
        return false;
    }
    return gfx::write_png(path, top_window, error);
}

// Runs with `mutex_` held by `close`. The three files are written independently, and a failure is
// reported on stderr without stopping the others.
void HeadlessHost::write_recording() {
    std::filesystem::path directory(record_directory_);
    std::ofstream timeline(directory / "timeline.txt");
    for (const std::string& line : timeline_) timeline << line << '\n';
    // Closing before the test flushes the buffered lines, so a write that fails only then is
    // noticed too.
    timeline.close();
    if (!timeline)
        std::fprintf(stderr, "%s: headless: cannot write %s\n", program_name(),
                     (directory / "timeline.txt").c_str());
    std::string error;
    if (!gfx::write_png((directory / "desktop.png").string(), compose_desktop(), error))
        std::fprintf(stderr, "%s: headless: cannot write the desktop picture: %s\n", program_name(),
                     error.c_str());
    if (!write_wav((directory / "sound.wav").string(), render_tones(tones_, kRecordedSoundFrames), error))
        std::fprintf(stderr, "%s: headless: cannot write the sound: %s\n", program_name(), error.c_str());
    // Dividing frames by 48 gives milliseconds, and multiplying by 1000 gives the microseconds of
    // the clock: 480000 frames would be 10000000, or ten seconds. A tone that ends exactly at the
    // limit is not cut.
    bool cut = std::any_of(tones_.begin(), tones_.end(), [](const ToneRecord& tone) {
        return tone.start_us + uint64_t(tone.duration_ms) * 1000 >
               kRecordedSoundFrames / 48 * 1000;  // 48 frames a millisecond
    });
    if (cut)
        std::fprintf(stderr,
                     "%s: headless: sound.wav holds the first ten minutes of sound only; timeline.txt lists "
                     "every tone\n",
                     program_name());
}

// --- Start-up from the environment -----------------------------------------------------------

namespace {

bool parse_desktop(const char* text, int& width, int& height) {
    std::string_view value(text);
    size_t x = value.find('x');
    if (x == std::string_view::npos) return false;
    auto parse = [](std::string_view part, int& out) {
        // The number must fill its whole part, so "800x600x2" fails because the second part,
        // "600x2", is not used up. Zero, negative and empty parts fail as well. A failed parse may
        // already have set the width, so callers must not use the sizes then.
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), out);
        return error == std::errc() && end == part.data() + part.size() && out > 0 && out <= 16384;
    };
    return parse(value.substr(0, x), width) && parse(value.substr(x + 1), height);
}

}  // namespace

// The recording is written into the directory by name (pictures, sound, timeline), so the
// directory must be one nobody else can put anything in: made here, private, when it is new;
// otherwise this user's own directory, not a link, that no one else may write to. Then no
// other user can plant a link at one of the names the recording writes through.
bool prepare_record_directory(const std::string& path, std::string& error) {
    std::error_code made;
    std::filesystem::path directory(path);
    // The error from making the parents is ignored here, because a missing parent makes the
    // `mkdir` below fail, and that failure is reported.
    if (directory.has_parent_path()) std::filesystem::create_directories(directory.parent_path(), made);
    // A directory that exists already is not an error at this point; it has to pass the same
    // checks below as a new one.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        error = "cannot use " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        error = "cannot use " + path + ": it is not a directory" +
                (S_ISLNK(status.st_mode) ? " but a link" : "");
        return false;
    }
    // Compares with the effective user and refuses write permission for group or others: mode 0755
    // passes and 0775 does not.
    if (status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH))) {
        error = "cannot use " + path + ": it is not a directory of yours that only you can write to";
        return false;
    }
    return true;
}

std::unique_ptr<Host> make_headless_host_from_environment() {
    int width = 1024, height = 768;
    const char* desktop = std::getenv("TAMSEL_DESKTOP");
    // A variable that is set but empty counts as not set, here and for the two below. Each bad
    // setting is explained on stderr and gives a null result instead of a host with defaults.
    if (desktop && *desktop && !parse_desktop(desktop, width, height)) {
        std::fprintf(stderr, "%s: TAMSEL_DESKTOP: expected WIDTHxHEIGHT, e.g. 1024x768, not \"%s\"\n",
                     program_name(), desktop);
        return nullptr;
    }
    auto host = std::make_unique<HeadlessHost>(width, height);
    // Lets a run end by itself: when the steps are used up, or at the first idle moment with a
    // window if there was no script, the program is asked to close.
    host->set_end_of_script(EndOfScript::CloseWindow);
    if (const char* record = std::getenv("TAMSEL_RECORD"); record && *record) {
        std::string error;
        if (!prepare_record_directory(record, error)) {
            std::fprintf(stderr, "%s: TAMSEL_RECORD: %s\n", program_name(), error.c_str());
            return nullptr;
        }
        host->set_record_directory(record);
    }
    if (const char* script = std::getenv("TAMSEL_SCRIPT"); script && *script) {
        std::string text, error;
        if (!read_script_file(script, text, error)) {
            std::fprintf(stderr, "%s: %s\n", program_name(), error.c_str());
            return nullptr;
        }
        // The script's steps are queued on the host before the program sees it, so the first wait
        // finds them already there.
        if (!load_script(text, *host, error)) {
            std::fprintf(stderr, "%s: %s\n", program_name(), error.c_str());
            return nullptr;
        }
    }
    return host;
}

}  // namespace pm::host
