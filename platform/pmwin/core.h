// The window core: anchor blocks, queues, classes and windows, and the one lock that guards
// them.
//
// Start reading here. A thread connects with WinInitialize (an anchor block) and gets one
// queue with WinCreateMsgQueue. Every window belongs to the thread that created it; messages
// for it are handled on that thread only: a send from the same thread is a direct, nested
// call of the window procedure; a send from another thread waits in the owner's queue until
// the owner picks it up inside WinGetMsg, WinPeekMsg or a send of its own. Posted messages,
// host input and paint requests wait in the queue too, and WinGetMsg hands them out in the
// order sent > posted > input > paint.
//
// Objects live in a handle table (handles.cpp). A handle carries the object's kind and a
// generation count, so a stale handle or one of the wrong kind resolves to nothing. The table
// is read without a lock and changed under a mutex of its own in handles.cpp; the window tree
// is guarded by `core_lock()`, and window procedures are never called with it held. Window
// fields other than the tree links, the text, the rectangle and WS_VISIBLE (which other
// threads may query, under the lock) are touched only by the owning thread.
#pragma once

#include <pm.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "gfx/gfx.h"
#include "host/host.h"
#include "queue_lock.h"
#include "ring.h"
#include "template_layout.h"
#include "trace.h"

namespace pm::res {
struct DialogTemplate;
}

namespace pm::win {

// ---- Handles ------------------------------------------------------------------------------

enum class HandleKind : uint8_t { Anchor = 1, Queue = 2, Window = 3, Pointer = 4, Accel = 5, PresSpace = 6 };

uint32_t handle_create(HandleKind kind, void* object, const void* owner = nullptr);
void handle_release(uint32_t handle);
void* handle_object(uint32_t handle, HandleKind kind);  // nullptr when stale or of another kind
// The owner given at creation (a window's queue), or nullptr when the handle is stale. A
// window whose owner is the calling thread's queue is safe to use without the core lock: only
// its own thread destroys it.
const void* handle_owner(uint32_t handle);
size_t handle_live_count();
std::recursive_mutex& core_lock();
// What the process's last WinTerminate releases: the pointers (pointer.cpp) and accelerator
// tables (accel.cpp) loaded or made by any of its threads.
void release_pointers_of_process();
void release_accel_tables_of_process();

// ---- Errors -------------------------------------------------------------------------------

// Kept per thread, in its ThreadState (thread_state.cpp).
void set_error(ERRORID code);  // of the calling thread
ERRORID last_error();
// Says once on stderr that a resource of this kind and id could not be read: the programs check
// no result, and a window without its menu or a dialog that never opens is otherwise a mystery.
void report_damaged_resource(const char* kind, ULONG id);
// The same for a resource that is there but could not be read, with PMERR_INVALID_RESOURCE_FORMAT.
void refuse_damaged_resource(const char* kind, ULONG id);
// The bytes of resource (type, id) of `module`, or nullopt and PMERR_RESOURCE_NOT_FOUND.
std::optional<std::span<const uint8_t>> find_resource(HMODULE module, USHORT type, USHORT id);

// ---- Queues -------------------------------------------------------------------------------

struct Window;
struct Queue;

// A message sent from another thread, waiting for its receiver.
struct CrossSend {
    HWND hwnd = 0;
    ULONG msg = 0;
    MPARAM mp1 = nullptr, mp2 = nullptr;
    MRESULT result = nullptr;
    enum class State { Waiting, Done, Failed } state = State::Waiting;
    std::shared_ptr<Queue> sender;
    Origin from = Origin::OtherThread;  // or OtherProcess, for the channel's sends
};

struct Queue : std::enable_shared_from_this<Queue> {
    HMQ handle = 0;
    HAB anchor = 0;
    std::thread::id thread;
    size_t capacity = 0;
    // How the owner waits for work: on `wake_word` when only messages can wake it (the
    // cheapest wake-up there is), on the eventfd `wake_fd` when it also watches the host's
    // connection or a socket.
    enum class Sleep : uint8_t { Awake, OnWord, OnFd };
    int wake_fd = -1;
    std::atomic<uint32_t> wake_word{0};

    // A posted message with its place in the one order of posts (see `posted`), and who posted
    // it: this thread, another thread, or another process through the channel.
    struct Posted {
        QMSG message;
        uint64_t stamp;
        Origin from;
    };

    QueueLock lock;
    // Posted messages wait in two lists. Those the owner posts to itself go to `own_posts`,
    // which only the owner touches, so posting to oneself and fetching it back take no lock;
    // those from other threads go to `posted`, under the lock. Stamps keep the order in which
    // they were posted: a post from another thread is numbered (the count `foreign_posts`
    // after it), a post of the owner's takes the count it saw, so a foreign post numbered k
    // came first exactly when k <= the owner's post's stamp.
    Ring<Posted> own_posts;
    std::deque<Posted> posted;
    std::atomic<uint64_t> foreign_posts{0};  // written under `lock`
    std::atomic<size_t> own_post_count{0};   // own_posts.size(), for others' full check
    // How many sends and foreign posts wait: the owner looks here before it takes the lock.
    std::atomic<size_t> waiting_under_lock{0};
    std::deque<QMSG> input;
    std::deque<std::shared_ptr<CrossSend>> sends;
    // Counts every message put in, so a filtered wait can sleep over those it passed by:
    // `arrivals` those from other threads and the host (written under `lock`), `own_arrivals`
    // the owner's own posts.
    std::atomic<uint64_t> arrivals{0};
    uint64_t own_arrivals = 0;
    Sleep owner_sleep = Sleep::Awake;  // under `lock`
    bool destroyed = false;
    // The owner's: the message WinGetMsg or WinPeekMsg handed out last, and where it came from.
    // When the program gives that message to WinDispatchMsg, the trace and the inspector tell
    // how it came; any other QMSG the program made itself.
    QMSG fetched{};
    Origin fetched_from = Origin::ThisThread;

    // Wakes the owner if it sleeps. Call with `lock` held; when it returns true the owner sleeps
    // on its word, and the caller calls wake_sleeper() after letting go of the lock: woken
    // while the lock is still held, the owner would only fall asleep again on the lock. (The
    // caller holds the queue by a shared pointer, so it is still there then.)
    [[nodiscard]] bool wake();
    void wake_sleeper();
    // Call with `lock` held after something arrived from another thread or from the host.
    void note_arrival() {
        arrivals.store(arrivals.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        count_waiting();
    }
    // Call with `lock` held after sends or foreign posts were put in or taken out.
    void count_waiting() {
        waiting_under_lock.store(sends.size() + posted.size(), std::memory_order_release);
    }
};

struct Anchor {
    HAB handle = 0;
    std::thread::id thread;
    std::shared_ptr<Queue> queue;
};

struct ThreadState {
    Anchor* anchor = nullptr;
    std::shared_ptr<Queue> queue;
    int send_depth = 0;
    ERRORID error = 0;
    // The trace's, per nesting depth: when the message now handled there came in. Kept here so
    // that it outlives the teardown below, which is traced too.
    std::vector<uint64_t> trace_entered_us;
    // A thread that ends with its queue still open must not leave senders waiting for ever.
    ~ThreadState();
};
ThreadState& this_thread();
// The calling thread's anchor block if `hab` is its handle, else nullptr. Decided without
// touching another thread's anchor, which may be freed at any moment.
Anchor* own_anchor(HAB hab);

// Host events are read by one thread: the first that showed a host window.
bool is_host_thread();

// Waits until a message arrives after the count `seen_arrivals` (or a send waits), or the host
// may have input. `HostInput::Wanted` lets the host thread also wake for host events.
enum class HostInput { Wanted, Ignored };
// A timer wakes it only if its WM_TIMER passes the filter of the WinGetMsg that waits.
void wait_for_work(Queue& queue, HostInput host_input, uint64_t seen_arrivals, HWND filter = 0,
                   ULONG first = 0, ULONG last = 0);
// The calling thread's timer that is due and passes the filter, as WM_TIMER (timer.cpp); with
// PM_REMOVE it is set for its next period. And when the earliest of the queue's timers that
// pass the filter is due, on the host's clock (UINT64_MAX: none).
bool take_timer(Queue& queue, QMSG& out, HWND filter, ULONG first, ULONG last, ULONG options);
uint64_t next_timer_due(const Queue& queue, HWND filter, ULONG first, ULONG last);
// Runs every send from another thread now waiting in `queue`.
void deliver_cross_sends(Queue& queue);
// Closes a queue to posts and sends, failing the sends that wait in it.
void close_queue(Queue& queue);
// WinPostMsg and WinSendMsg on behalf of another process (the channel, ipc.cpp): the trace and
// the inspector tell the message as come from another process.
BOOL post_for_process(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT send_for_process(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Destroys the top-level windows of `queue`, and so their children, before WinDestroyMsgQueue
// closes it (window.cpp).
void destroy_windows_of_queue(Queue& queue);

// ---- Classes and windows ------------------------------------------------------------------

struct WindowClass {
    std::string name;    // empty for the predefined classes, found by index
    uint32_t index = 0;  // predefined class index (kFrameClass and so on), 0 for registered ones
    PFNWP proc = nullptr;
    ULONG style = 0;
    ULONG data_bytes = 0;
    HAB anchor = 0;  // registering thread's anchor; 0 for predefined classes
};

// The indexes of the predefined classes (template_layout.h). The min/max buttons' class has no
// name in pm.h: only the frame makes them.
using namespace layout::classes;
constexpr uint32_t kMinMaxClass = 0x100;

// The class name that stands for the predefined class of `index`.
inline PCSZ predefined_class_name(uint32_t index) {
    return reinterpret_cast<PCSZ>(uintptr_t(0xFFFF0000u | index));
}

// Where a top-level window is shown: one host window and the framebuffer it presents.
struct Surface {
    host::HostWindowId host_window = host::kNoHostWindow;
    gfx::Framebuffer pixels;
    bool needs_present = false;
    gfx::Rect changed;               // painted since the last present; empty means "all of it"
    uint64_t windows_gone_seen = 0;  // host_windows_gone() at the last present
};

enum class WindowRole : uint8_t { Child, TopLevel, Popup };

struct DialogState;  // dialog.cpp

struct Window {
    HWND handle = 0;
    const WindowClass* window_class = nullptr;
    PFNWP proc = nullptr;
    Window* parent = nullptr;  // nullptr only for the desktop
    HWND owner = 0;
    std::vector<Window*> children;  // bottom to top
    ULONG id = 0;
    ULONG style = 0;
    std::string text;
    gfx::Rect rect;     // in the parent, pixels, top-left origin
    gfx::Rect invalid;  // in the window; empty when valid
    std::shared_ptr<Queue> queue;
    std::vector<uint8_t> window_data;
    void* control_state = nullptr;     // a built-in control's own state, owned by its procedure
    std::unique_ptr<Surface> surface;  // top-level and popup windows
    WindowRole role = WindowRole::Child;
    host::TaskbarEntry taskbar = host::TaskbarEntry::Hidden;
    std::atomic<bool> destroying{false};  // read by other threads under the core lock
    gfx::Rect restore_rect;               // before minimise or maximise
    DialogState* dialog = nullptr;        // a dialog window's own state (owned by dialog.cpp)
};

Window* desktop();
// The live window of a handle (HWND_DESKTOP included), or nullptr and an error.
Window* window_from_handle(HWND hwnd);
// Same, and also refused (PMERR_WINDOW_NOT_OWNED) unless it belongs to the calling thread.
Window* own_window_from_handle(HWND hwnd);
// The window of a handle unless it is stale or being destroyed; sets no error. For the window
// system's own references (focus, capture, owners, open menus), which may outlive the window.
Window* live_window(HWND hwnd);
Window* top_level_of(Window* window);  // the desktop's child that holds it
gfx::Rect rect_in_top_level(const Window* window);
gfx::Rect rect_on_desktop(const Window* window);
Window* child_from_id(Window* parent, ULONG id);
bool is_visible(const Window* window);  // it and every ancestor WS_VISIBLE

const WindowClass* find_class(PCSZ name, HAB anchor);
void register_builtin_class(uint32_t index, const char* name, PFNWP proc, ULONG style);

// Calls a window procedure on this thread, traced and depth-limited; `how` and `from` are what
// the trace and the inspector tell of the message.
enum class Delivery : uint8_t { Sent, Posted, Dispatched };
MRESULT call_window_proc(Window* window, ULONG msg, MPARAM mp1, MPARAM mp2, Delivery how,
                         Origin from = Origin::ThisThread);

// Creates a window of a class on this thread (geometry already in top-down pixels).
HWND create_window(Window* parent, const WindowClass* window_class, PCSZ text, ULONG style,
                   const gfx::Rect& rect, HWND owner, ULONG id, PVOID control_data, PVOID pres_params);
// Forgets a dying window as focus, capture or active window.
void clear_window_references(Window* window);
void register_builtin_classes();

// The rectangle a window of `role` may have: a top-level window or popup is at most twice the
// desktop across and down (its framebuffer is as large as it is), keeping its lower-left
// corner; a child as asked. set_window_rect and window creation apply it.
gfx::Rect bounded_rect(WindowRole role, gfx::Rect rect);
// Moves or resizes a window, sends WM_SIZE / WM_MOVE, invalidates with CS_SIZEREDRAW. A
// top-level window's host window is moved too, unless the rectangle is where the host has
// put it already (`HostGeometry::Known`: handed back, it could move the window again).
enum class HostGeometry : uint8_t { Tell, Known };
void set_window_rect(Window* window, const gfx::Rect& asked, HostGeometry host = HostGeometry::Tell);
// Clears then sets style bits under the core lock: other threads read a window's style.
void change_style(Window* window, ULONG clear, ULONG set);

// ---- Painting -----------------------------------------------------------------------------

void invalidate(Window* window, const gfx::Rect& area);  // window coordinates
void invalidate_all(Window* window);
void validate(Window* window);
// The next window of this thread that needs painting, parents before children.
Window* next_window_to_paint(Queue& queue);
// Paints every invalid window under `window` now, then presents its top level.
void update_now(Window* window);
void present_pending(Queue& queue);
// Presents what was painted since the last present, or the whole framebuffer (after the host
// window was uncovered).
enum class Presented { Changes, Whole };
void present(Window* top_level, Presented what = Presented::Changes);
// A host window hidden or destroyed may uncover any other, and the display may show what it
// covered until the window beneath is presented again: after this, every present is whole.
void note_host_window_gone();
// For measurements: `observer` is called on the presenting thread after each frame a top-level
// window has handed to the host (nullptr stops it).
using PresentObserver = void (*)(HWND top_level, void* context);
void observe_presents(PresentObserver observer, void* context);

// A painter for a window's own area, clipped to what is invalid (or, with `Whole`, to the
// whole window). Ending the scope validates the window and invalidates its visible children
// under the painted area: a parent paints over them, so they must be drawn again even if one
// was painted on its own (update_now) while the parent's area was still pending.
class PaintScope {
public:
    enum class Area { Invalid, Whole };
    explicit PaintScope(Window* window, Area area = Area::Invalid);
    ~PaintScope();
    gfx::Painter& painter() { return *painter_; }
    gfx::Rect bounds() const { return {0, 0, window_->rect.width, window_->rect.height}; }

private:
    Window* window_;
    gfx::Rect painted_;  // window coordinates
    std::optional<gfx::Painter> painter_;
};

// The end of painting `painted` (window coordinates) of a window: it is valid now, and its
// visible children under that area are invalid, for their parent painted over them.
void finish_paint(Window* window, const gfx::Rect& painted);

// Code page 437 to UTF-8, for the host's window titles.
std::string utf8_from_cp437(std::string_view text);

// The system font (system_font.cpp) and colours of the classic look.
const gfx::Font& system_font();
// The display's scale (TAMSEL_SCALE, the host's, or GDK_SCALE), and its whole part, at least 1,
// by which lines, borders and bitmaps grow so that they stay sharp (display_scale.cpp).
double display_scale();
int pixel_scale();
namespace color {
constexpr gfx::Color desktop = gfx::rgb(0x40, 0x80, 0x80);
constexpr gfx::Color window = gfx::rgb(0xFF, 0xFF, 0xFF);
constexpr gfx::Color face = gfx::rgb(0xCC, 0xCC, 0xCC);
constexpr gfx::Color light = gfx::rgb(0xFF, 0xFF, 0xFF);
constexpr gfx::Color shadow = gfx::rgb(0x80, 0x80, 0x80);
constexpr gfx::Color dark = gfx::rgb(0x00, 0x00, 0x00);
constexpr gfx::Color text = gfx::rgb(0x00, 0x00, 0x00);
constexpr gfx::Color disabled_text = gfx::rgb(0x80, 0x80, 0x80);
constexpr gfx::Color active_title = gfx::rgb(0x00, 0x00, 0x80);
constexpr gfx::Color active_title_text = gfx::rgb(0xFF, 0xFF, 0xFF);
constexpr gfx::Color inactive_title = gfx::rgb(0xCC, 0xCC, 0xCC);
constexpr gfx::Color inactive_title_text = gfx::rgb(0x80, 0x80, 0x80);
constexpr gfx::Color highlight = gfx::rgb(0x00, 0x00, 0x80);
constexpr gfx::Color highlight_text = gfx::rgb(0xFF, 0xFF, 0xFF);
}  // namespace color

// ---- Input --------------------------------------------------------------------------------

// Reads the host's pending events into the host thread's queue.
void pump_host_events(Queue& queue);
HWND focus_window();
// Where a key goes now: the focus window, else the active one (0 when there is neither).
HWND keyboard_target();
void set_focus(Window* window);
HWND capture_window();
void set_capture(Window* window);  // nullptr releases
HWND active_window();
void activate(Window* top_level);

// Mouse position of a mouse message in the window's own top-left pixel coordinates.
gfx::Point mouse_point(const Window* window, MPARAM mp1);
// The pointer's desktop position (top-left pixels) when the mouse message `msg` with `mp1`
// now being dispatched to `window` was made; else, as for a message sent, where the message's
// position lies now. Unlike the window's own coordinates, it does not change when the window
// is moved or resized after the message was made.
gfx::Point mouse_point_on_desktop(const Window* window, ULONG msg, MPARAM mp1);
// Called by WinDispatchMsg with each input message it dispatches.
void note_dispatched_input(const QMSG& message);
// Asks the host where a top-level window really is and takes that as its rectangle: a window
// manager may have put it elsewhere than asked without saying so.
void take_geometry_from_host(Window* top_level);
// The deepest visible window under a desktop point.
Window* window_at(gfx::Point desktop_point);

// ---- Modal loops --------------------------------------------------------------------------

// Runs WinGetMsg / WinDispatchMsg until `done()` holds or `stay_alive` is destroyed. A WM_QUIT
// is put back for the outer loop and ends this one. Used by dialogs and menu tracking.
template <typename Done>
void run_modal_loop(HWND stay_alive, Done done);
void run_modal_loop_impl(HWND stay_alive, bool (*done)(void*), void* context);
template <typename Done>
void run_modal_loop(HWND stay_alive, Done done) {
    run_modal_loop_impl(
        stay_alive, [](void* c) { return (*static_cast<Done*>(c))(); }, &done);
}

// ---- Dialogs ------------------------------------------------------------------------------

// A dialog made from a template built in memory (a message box's), on the desktop, loaded as
// WinLoadDlg loads one but not shown: WinProcessDlg shows it.
HWND load_dialog_from_template(const res::DialogTemplate& dialog, HWND owner, PFNWP dialog_proc,
                               PVOID create_params);
// Frees a dialog window's state as the window goes.
void forget_dialog(Window* window);
// The enabled window that a disabled top-level window waits for (its modal dialog, or that
// dialog's own), or nullptr when it is not disabled or nothing holds it so.
Window* modal_stand_in(Window* top_level);
// Activates a top-level window and has the host raise it and give it the keyboard, even when
// it is active already (the user clicked another of the program's windows meanwhile).
void bring_forward(Window* top_level);

// What the calling thread's last WinTerminate returned (TRUE or FALSE), or -1 before one.
int last_terminate_result();

// ---- Host ---------------------------------------------------------------------------------

// The process's host, opened by the first WinInitialize.
host::Host& the_host();
bool host_is_open();
// Called when a window becomes a top-level or popup window that is shown (surface.cpp).
void ensure_surface(Window* window);
void release_surface(Window* window);
// The window's text as its host window's title, when it has one; and pixels put on the screen.
// Both, and a surface shown, wait until the sound played so far has been heard (surface.cpp).
void show_title(Window* window);
void present_surface(const Surface& surface, const gfx::Rect& area);

// ---- Internal messages (built-in controls only) -------------------------------------------

constexpr ULONG WM_PRIVATE_FIRST = 0x0F00;
// Frame -> its controls: the frame's active state changed (mp1 TRUE/FALSE).
constexpr ULONG WMP_ACTIVE_CHANGED = 0x0F01;
// Frame -> menu bar: a mnemonic key was pressed with Alt (mp1 character); TRUE if used.
constexpr ULONG WMP_MENU_MNEMONIC = 0x0F02;
// Frame -> menu: the height the bar needs at a width (mp1 width); result height.
constexpr ULONG WMP_MENU_BAR_HEIGHT = 0x0F03;
// Host -> a frame's menus: the frame was moved or resized from outside; open pull-downs follow.
constexpr ULONG WMP_FRAME_MOVED = 0x0F04;

}  // namespace pm::win
