// Window classes and windows: creation, destruction, the tree, text and geometry.
//
// Geometry is kept in pixels with a top-left origin, relative to the parent. The platform's
// lower-left origin is met only in the public calls, and every turn between the two is one of
// origin.h's; here that is the calls that take or give a position (WinCreateWindow,
// WinSetWindowPos, WinQueryWindowPos).
#include <algorithm>
#include <cstring>
#include <map>

#include "controls.h"
#include "core.h"
#include "frame.h"
#include "origin.h"
#include "trace.h"

namespace pm::win {

namespace {

// A window with a host window of its own (a top-level window or a popup) has a framebuffer
// as large as itself, so no template, caller or count of menu items may make it larger than
// this many desktops across and down. Children paint into their top-level window's
// framebuffer and may be as large as the numbers allow.
constexpr int kLargestPerDesktop = 2;

// Keeps the process-wide list of window classes and the tree of windows under a desktop made on
// first use, and implements the public calls that work on them. A call turns its handle into a
// Window through window_from_handle, or through own_window_from_handle when only the owning thread
// may act; both set an error code on failure. create_window links a window into the tree before
// sending WM_CREATE, and destroy_tree takes it out again after WM_DESTROY. Tree links, rectangles
// and styles of linked windows change under core_lock() so that other threads can read them, while
// window procedures are called with that lock released.
std::vector<std::unique_ptr<WindowClass>>& classes() {
    static std::vector<std::unique_ptr<WindowClass>> list;
    return list;
}

// A class can be named by number instead of text: a pointer value with exactly 0xFFFF above its
// low 16 bits, so 0xFFFF0004 means index 4. Such a value points at no string and must not be read
// as one.
bool is_class_index(PCSZ name) {
    auto value = uintptr_t(name);
    return (value >> 16) == 0xFFFF;
}

// Sets no parent and no queue, so walks up the tree end here and own_window_from_handle refuses
// it. WS_VISIBLE is needed because is_visible tests the desktop too.
Window* make_desktop() {
    auto* window = new Window;
    window->handle = HWND_DESKTOP;
    window->style = WS_VISIBLE;
    int width = 1024, height = 768;
    if (host_is_open()) the_host().desktop_size(width, height);
    window->rect = {0, 0, width, height};
    return window;
}

// Positions further off than this are taken as this far: the sums of positions and sizes
// then always fit an int, and such a window is off every screen either way.
constexpr LONG kFarthest = 0x100000;

LONG bounded_position(LONG value) {
    return std::clamp(value, -kFarthest, kFarthest);
}

// Does nothing for a window that has no parent, so a repeated call does no harm. The null parent
// left behind ends any later walk up from this window.
void unlink(Window* window) {
    std::lock_guard guard(core_lock());
    if (!window->parent) return;
    auto& siblings = window->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    window->parent = nullptr;
}

// The procedure gets WM_DESTROY while its children still exist; then the children go, then the
// top-level windows it owns, and only then its own surface, tree link and handle. The window is
// deleted at the end, so callers must save what they need from it beforehand.
void destroy_tree(Window* window) {
    // Set before the message goes out: from here on child_from_id and live_window skip the window,
    // create_window refuses it as a parent, and a nested WinDestroyWindow returns at once.
    window->destroying = true;
    call_window_proc(window, WM_DESTROY, nullptr, nullptr, Delivery::Sent);
    // A copy, because each child's unlink erases it from the original list. Taken after
    // WM_DESTROY, so children the procedure destroyed itself are no longer in it.
    std::vector<Window*> children = window->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) destroy_tree(*it);
    std::vector<Window*> owned;
    {
        std::lock_guard guard(core_lock());
        // Owned windows hang from the desktop, not from their owner, so the loop above misses
        // them. They are gathered first and destroyed after the lock is released, since destroying
        // one changes this list and calls its procedure.
        for (Window* other : desktop()->children)
            if (other->owner == window->handle && !other->destroying) owned.push_back(other);
    }
    for (Window* other : owned) destroy_tree(other);
    release_surface(window);
    unlink(window);
    clear_window_references(window);
    {
        // Other threads look windows up under the core lock: once the handle is gone under
        // it, none holds this window any more.
        std::lock_guard guard(core_lock());
        handle_release(window->handle);
    }
    forget_dialog(window);
    delete window;
}

}  // namespace

void register_builtin_classes() {
    register_frame_classes();
    register_menu_classes();
    register_control_classes();
}

// The static is built once even if several threads ask first at the same time. The size is read at
// that moment only, so a host opened later does not change it.
Window* desktop() {
    static Window* window = make_desktop();
    return window;
}

// Stricter than window_from_handle: a dying window is refused even on its own thread, no error is
// set here, and HWND_DESKTOP gets no special treatment.
Window* live_window(HWND hwnd) {
    auto* window = static_cast<Window*>(handle_object(hwnd, HandleKind::Window));
    return window && !window->destroying ? window : nullptr;
}

// Callers that read another thread's window hold core_lock() around this call and every use of the
// result: the owner releases the handle under that lock before it deletes the window.
Window* window_from_handle(HWND hwnd) {
    if (hwnd == HWND_DESKTOP) return desktop();
    auto* window = static_cast<Window*>(handle_object(hwnd, HandleKind::Window));
    // A dying window is still there for its own thread: in WM_DESTROY its procedure queries
    // it and frees what it keeps. For other threads it is gone already.
    if (!window || (window->destroying && handle_owner(hwnd) != this_thread().queue.get())) {
        set_error(PMERR_INVALID_HWND);
        return nullptr;
    }
    return window;
}

Window* own_window_from_handle(HWND hwnd) {
    // Another thread's window may be freed at any moment: tell by the handle's owner, without
    // reading the window itself.
    const void* owner = handle_owner(hwnd);
    // The kind is checked as well, so a queue or anchor handle of another thread is not reported
    // as a window owned elsewhere but falls through to PMERR_INVALID_HWND.
    if (owner && owner != this_thread().queue.get() && handle_object(hwnd, HandleKind::Window)) {
        set_error(PMERR_WINDOW_NOT_OWNED);
        return nullptr;
    }
    Window* window = window_from_handle(hwnd);
    if (!window) return nullptr;
    // window_from_handle accepts the desktop, but no thread owns it, so calls that need ownership
    // refuse it. WinCreateWindow handles HWND_DESKTOP as a parent before it gets here.
    if (window == desktop() || !window->queue) {
        set_error(PMERR_INVALID_HWND);
        return nullptr;
    }
    return window;
}

// Climbs to the window directly below the desktop. The result is null for the desktop itself and
// for a window whose chain of parents no longer reaches it.
Window* top_level_of(Window* window) {
    while (window && window->parent && window->parent != desktop()) window = window->parent;
    return window && window->parent == desktop() ? window : nullptr;
}

// Adds the offsets of the window and its ancestors but leaves out the top-level window's own
// position. A button at 10,20 in a client at 4,30 of a frame gives 14,50.
gfx::Rect rect_in_top_level(const Window* window) {
    gfx::Rect rect{0, 0, window->rect.width, window->rect.height};
    for (const Window* w = window; w->parent && w->parent != desktop(); w = w->parent)
        rect = rect.translated(w->rect.x, w->rect.y);
    return rect;
}

// Goes one step further than rect_in_top_level and adds the top-level window's position. With that
// frame at 100,100 the button lands at 114,150.
gfx::Rect rect_on_desktop(const Window* window) {
    gfx::Rect rect{0, 0, window->rect.width, window->rect.height};
    for (const Window* w = window; w->parent; w = w->parent) rect = rect.translated(w->rect.x, w->rect.y);
    return rect;
}

// Looks at direct children only. If two share an id, the one lower in the stacking order wins,
// because the list runs from bottom to top. A null parent is allowed, so a failed lookup can be
// passed straight in.
Window* child_from_id(Window* parent, ULONG id) {
    if (!parent) return nullptr;
    for (Window* child : parent->children)
        if (child->id == id && !child->destroying) return child;
    return nullptr;
}

// The whole chain must carry WS_VISIBLE: a child with its own bit set inside a hidden frame is not
// visible.
bool is_visible(const Window* window) {
    for (const Window* w = window; w; w = w->parent)
        if (!(w->style & WS_VISIBLE)) return false;
    return true;
}

// The anchor is ignored, so one list serves every thread. The returned pointer stays valid as the
// list grows, because the vector moves the unique_ptrs and not the classes, and nothing here
// removes one.
const WindowClass* find_class(PCSZ name, HAB) {
    if (!name) return nullptr;
    std::lock_guard guard(core_lock());
    for (auto& window_class : classes()) {
        // A text name matches only classes without an index, so a built-in class can be found by
        // its number but not by its name.
        if (is_class_index(name) ? window_class->index == (uintptr_t(name) & 0xFFFF)
                                 : (!window_class->index && window_class->name == name))
            return window_class.get();
    }
    return nullptr;
}

// The first registration of an index wins and later ones are ignored. The index must not be 0,
// which marks a class registered by text name.
void register_builtin_class(uint32_t index, const char* name, PFNWP proc, ULONG style) {
    std::lock_guard guard(core_lock());
    for (auto& window_class : classes())
        if (window_class->index == index) return;
    auto window_class = std::make_unique<WindowClass>();
    window_class->name = name;
    window_class->index = index;
    window_class->proc = proc;
    window_class->style = style;
    classes().push_back(std::move(window_class));
}

gfx::Rect bounded_rect(WindowRole role, gfx::Rect rect) {
    if (role == WindowRole::Child) return rect;
    const gfx::Rect& screen = desktop()->rect;
    int height = std::min(rect.height, kLargestPerDesktop * std::max(screen.height, 1));
    rect.width = std::min(rect.width, kLargestPerDesktop * std::max(screen.width, 1));
    rect.y += rect.height - height;  // the lower-left corner stays where it was asked
    rect.height = height;
    return rect;
}

void set_window_rect(Window* window, const gfx::Rect& asked, HostGeometry host) {
    gfx::Rect old = window->rect;
    gfx::Rect rect = bounded_rect(window->role, asked);
    if (old == rect) return;
    {
        std::lock_guard guard(core_lock());  // other threads query it
        window->rect = rect;
    }
    bool resized = old.width != rect.width || old.height != rect.height;
    if (window->surface) {
        if (resized) {
            window->surface->pixels.resize(std::max(rect.width, 1), std::max(rect.height, 1));
            window->surface->changed = {};  // the next present is of all of it
        }
        if (host == HostGeometry::Tell)
            the_host().move_resize(window->surface->host_window, rect.x, rect.y, rect.width, rect.height);
    } else if (window->parent) {
        invalidate(window->parent, old.united(rect));
    }
    if (resized) {
        call_window_proc(window, WM_SIZE, MPFROM2SHORT(old.width, old.height),
                         MPFROM2SHORT(rect.width, rect.height), Delivery::Sent);
        if ((window->window_class && (window->window_class->style & CS_SIZEREDRAW)) || window->surface)
            invalidate_all(window);
    }
    if (old.x != rect.x || old.y != rect.y)
        call_window_proc(window, WM_MOVE, nullptr, nullptr, Delivery::Sent);
}

// Handles are collected rather than pointers: destroying one window can take along another in the
// list that it owns, and WinDestroyWindow then merely refuses the stale handle. Must run on the
// queue's own thread, as other threads' windows are refused.
void destroy_windows_of_queue(Queue& queue) {
    std::vector<HWND> doomed;
    {
        std::lock_guard guard(core_lock());
        for (Window* window : desktop()->children)
            if (window->queue.get() == &queue) doomed.push_back(window->handle);
    }
    for (HWND hwnd : doomed) WinDestroyWindow(hwnd);
}

HWND create_window(Window* parent, const WindowClass* window_class, PCSZ text, ULONG style,
                   const gfx::Rect& rect, HWND owner, ULONG id, PVOID control_data, PVOID pres_params) {
    if (parent->destroying) {  // its children are being destroyed: a new one would outlive it
        set_error(PMERR_INVALID_HWND);
        return NULLHANDLE;
    }
    auto* window = new Window;
    window->window_class = window_class;
    window->proc = window_class->proc;
    window->owner = owner;
    window->id = id;
    window->style = style & ~WS_VISIBLE;  // shown once it exists
    window->text = text ? text : "";
    window->queue = this_thread().queue;
    // A predefined class's windows have room for the program's one pointer (QWL_USER).
    window->window_data.assign(window_class->index ? std::max<size_t>(window_class->data_bytes, sizeof(void*))
                                                   : window_class->data_bytes,
                               0);
    window->role = parent != desktop()                 ? WindowRole::Child
                   : window_class->index == kMenuClass ? WindowRole::Popup
                                                       : WindowRole::TopLevel;
    window->rect = bounded_rect(window->role, rect);
    window->handle = handle_create(HandleKind::Window, window, window->queue.get());
    if (!window->handle) {  // the table is full: handle_create has set the error
        delete window;
        return NULLHANDLE;
    }
    {
        std::lock_guard guard(core_lock());
        window->parent = parent;
        parent->children.push_back(window);
    }
    trace_call("WinCreateWindow", window->handle, id);
    HWND hwnd = window->handle;
    if (call_window_proc(window, WM_CREATE, control_data, pres_params, Delivery::Sent)) {
        WinDestroyWindow(hwnd);
        return NULLHANDLE;
    }
    if (!handle_object(hwnd, HandleKind::Window)) return NULLHANDLE;
    if (!window->rect.empty())
        call_window_proc(window, WM_SIZE, MPFROM2SHORT(0, 0),
                         MPFROM2SHORT(window->rect.width, window->rect.height), Delivery::Sent);
    if (style & WS_VISIBLE) WinShowWindow(hwnd, TRUE);
    return hwnd;
}

namespace {

// SWP_ZORDER: puts the window on top of its siblings (HWND_TOP), beneath them all
// (HWND_BOTTOM) or right beneath a sibling; a top-level window's host window follows. False
// (and the error) for an `insert_behind` that is no sibling.
bool reorder(Window* window, HWND insert_behind) {
    Window* parent = window->parent;
    {
        std::lock_guard guard(core_lock());
        std::vector<Window*>& siblings = parent->children;  // bottom to top
        Window* behind = nullptr;
        if (insert_behind != HWND_TOP && insert_behind != HWND_BOTTOM) {
            behind = window_from_handle(insert_behind);
            if (!behind || behind->parent != parent) {
                set_error(PMERR_INVALID_HWND);
                return false;
            }
            if (behind == window) return true;
        }
        siblings.erase(std::find(siblings.begin(), siblings.end(), window));
        auto at = insert_behind == HWND_TOP      ? siblings.end()
                  : insert_behind == HWND_BOTTOM ? siblings.begin()
                                                 : std::find(siblings.begin(), siblings.end(), behind);
        siblings.insert(at, window);
    }
    if (parent == desktop()) {
        if (insert_behind == HWND_TOP && window->surface) the_host().raise(window->surface->host_window);
    } else {
        invalidate(parent, window->rect);  // what lay above or beneath it is drawn again
    }
    return true;
}

// For a query that writes its answer, with the core lock held: the window of `hwnd`, or
// nullptr and the error (PMERR_INVALID_PARAMETER where the caller gave no room for the answer).
Window* window_to_query(HWND hwnd, bool has_room) {
    Window* window = window_from_handle(hwnd);
    if (window && !has_room) {
        set_error(PMERR_INVALID_PARAMETER);
        return nullptr;
    }
    return window;
}

}  // namespace

// Clears before it sets, so a bit named in both arguments ends up set.
void change_style(Window* window, ULONG clear, ULONG set) {
    std::lock_guard guard(core_lock());
    window->style = (window->style & ~clear) | set;
}

}  // namespace pm::win

using namespace pm::win;
namespace gfx = pm::gfx;

extern "C" {

BOOL APIENTRY WinRegisterClass(HAB hab, PCSZ class_name, PFNWP window_proc, ULONG class_style,
                               ULONG window_data_bytes) {
    if (!own_anchor(hab)) {
        set_error(PMERR_INVALID_HAB);
        return FALSE;
    }
    // The index test must come before the empty-string test, which reads through the pointer.
    // Window data may be up to and including 0x10000 bytes.
    if (!class_name || (uintptr_t(class_name) >> 16) == 0xFFFF || !*class_name || !window_proc ||
        window_data_bytes > 0x10000) {
        set_error(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(core_lock());
    for (auto& existing : classes()) {
        // Built-in classes have an index and are passed over, so a program class with the same
        // text becomes a separate entry.
        if (!existing->index && existing->name == class_name) {  // registering again replaces it
            existing->proc = window_proc;
            existing->style = class_style;
            existing->data_bytes = window_data_bytes;
            return TRUE;
        }
    }
    auto window_class = std::make_unique<WindowClass>();
    window_class->name = class_name;
    window_class->proc = window_proc;
    window_class->style = class_style;
    window_class->data_bytes = window_data_bytes;
    window_class->anchor = hab;
    classes().push_back(std::move(window_class));
    return TRUE;
}

HWND APIENTRY WinCreateWindow(HWND parent, PCSZ class_name, PCSZ text, ULONG style, LONG x, LONG y, LONG cx,
                              LONG cy, HWND owner, HWND, ULONG id, PVOID control_data, PVOID pres_params) {
    if (!this_thread().queue) {
        set_error(PMERR_NO_MSG_QUEUE);
        return NULLHANDLE;
    }
    Window* parent_window = parent == HWND_DESKTOP ? desktop() : own_window_from_handle(parent);
    if (!parent_window) return NULLHANDLE;
    if (owner && owner != HWND_DESKTOP && !window_from_handle(owner)) return NULLHANDLE;
    const WindowClass* window_class = find_class(class_name,
                                                 this_thread().anchor ? this_thread().anchor->handle : 0);
    if (!window_class) {
        set_error(PMERR_CLASS_NOT_FOUND);
        return NULLHANDLE;
    }
    if (cx < 0 || cy < 0 || cx > 0x7FFF || cy > 0x7FFF) {
        set_error(PMERR_PARAMETER_OUT_OF_RANGE);
        return NULLHANDLE;
    }
    LONG left = bounded_position(x), bottom = bounded_position(y);
    gfx::Rect rect = to_pixels(parent_window->rect.height, RECTL{left, bottom, left + cx, bottom + cy});
    return create_window(parent_window, window_class, text, style, rect,
                         owner == HWND_DESKTOP ? NULLHANDLE : owner, id, control_data, pres_params);
}

BOOL APIENTRY WinDestroyWindow(HWND hwnd) {
    Window* window = own_window_from_handle(hwnd);
    if (!window) return FALSE;
    if (window->destroying) return TRUE;  // asked again from inside its destruction
    trace_call("WinDestroyWindow", hwnd);
    // Parent, area and role are saved because destroy_tree deletes the window; the parent then
    // repaints the area a child has left.
    Window* parent = window->parent;
    gfx::Rect area = window->rect;
    bool was_child = window->role == WindowRole::Child;
    destroy_tree(window);
    if (was_child && parent) invalidate(parent, area);
    return TRUE;
}

BOOL APIENTRY WinSetWindowText(HWND hwnd, PCSZ text) {
    {
        std::lock_guard guard(core_lock());  // the window may be another thread's
        Window* window = window_from_handle(hwnd);
        if (!window || window == desktop() || !text) {
            if (!text) set_error(PMERR_INVALID_PARAMETER);
            if (window == desktop()) set_error(PMERR_INVALID_HWND);
            return FALSE;
        }
    }
    // The text is not stored here: the window's procedure receives it with the message. The lock
    // is released first, since that procedure may run on another thread and need it. The send
    // waits for its answer, so params can live on this stack.
    WNDPARAMS params{};
    params.fsStatus = WPM_TEXT;
    params.cchText = ULONG(std::strlen(text));
    params.pszText = const_cast<PSZ>(text);
    return WinSendMsg(hwnd, WM_SETWINDOWPARAMS, MPFROMP(&params), nullptr) ? TRUE : FALSE;
}

LONG APIENTRY WinQueryWindowText(HWND hwnd, LONG buffer_length, PCH buffer) {
    // A window of this thread is asked, so that a procedure of one's own can answer for it;
    // another thread's is read under the lock, never waited for (its thread may be busy).
    if (hwnd != HWND_DESKTOP && this_thread().queue && handle_owner(hwnd) == this_thread().queue.get()) {
        if (!buffer || buffer_length <= 0) {
            set_error(PMERR_INVALID_PARAMETER);
            return 0;
        }
        buffer[0] = '\0';
        WNDPARAMS params{WPM_TEXT, ULONG(buffer_length), buffer, 0, nullptr, 0, nullptr};
        WinSendMsg(hwnd, WM_QUERYWINDOWPARAMS, MPFROMP(&params), nullptr);
        buffer[buffer_length - 1] = '\0';
        return LONG(std::strlen(buffer));
    }
    std::lock_guard guard(core_lock());
    Window* window = window_to_query(hwnd, buffer && buffer_length > 0);
    if (!window) return 0;
    size_t count = std::min(window->text.size(), size_t(buffer_length - 1));
    std::memcpy(buffer, window->text.data(), count);
    buffer[count] = '\0';
    return LONG(count);
}

LONG APIENTRY WinQueryWindowTextLength(HWND hwnd) {
    if (hwnd != HWND_DESKTOP && this_thread().queue && handle_owner(hwnd) == this_thread().queue.get()) {
        WNDPARAMS params{WPM_CCHTEXT, 0, nullptr, 0, nullptr, 0, nullptr};
        WinSendMsg(hwnd, WM_QUERYWINDOWPARAMS, MPFROMP(&params), nullptr);
        return LONG(params.cchText);
    }
    std::lock_guard guard(core_lock());
    Window* window = window_from_handle(hwnd);
    return window ? LONG(window->text.size()) : 0;
}

BOOL APIENTRY WinIsWindow(HAB, HWND hwnd) {
    if (hwnd == HWND_DESKTOP) return TRUE;
    std::lock_guard guard(core_lock());  // the window may be another thread's
    auto* window = static_cast<Window*>(handle_object(hwnd, HandleKind::Window));
    // As window_from_handle: a dying window is one until it is freed, for its own thread.
    bool own = handle_owner(hwnd) == this_thread().queue.get();
    return window && (own || !window->destroying) ? TRUE : FALSE;
}

HWND APIENTRY WinQueryWindow(HWND hwnd, LONG relation) {
    std::lock_guard guard(core_lock());
    Window* window = window_from_handle(hwnd);
    if (!window) return NULLHANDLE;
    if (relation == QW_PARENT) return window->parent ? window->parent->handle : NULLHANDLE;
    if (relation == QW_OWNER) return window->owner;
    const std::vector<Window*>* siblings = window->parent ? &window->parent->children : nullptr;
    // Children are stored from bottom to top. With A, B, C in the list, QW_TOP is C, QW_NEXT of C
    // is B, and QW_NEXT of A is NULLHANDLE.
    if (relation == QW_TOP || relation == QW_BOTTOM) {
        if (window->children.empty()) return NULLHANDLE;
        return relation == QW_TOP ? window->children.back()->handle : window->children.front()->handle;
    }
    if (!siblings) return NULLHANDLE;
    auto it = std::find(siblings->begin(), siblings->end(), window);
    if (relation == QW_NEXT) return it != siblings->begin() ? (*(it - 1))->handle : NULLHANDLE;
    if (relation == QW_PREV) return it + 1 != siblings->end() ? (*(it + 1))->handle : NULLHANDLE;
    set_error(PMERR_PARAMETER_OUT_OF_RANGE);
    return NULLHANDLE;
}

HWND APIENTRY WinWindowFromID(HWND parent, ULONG id) {
    std::lock_guard guard(core_lock());
    Window* window = window_from_handle(parent);
    Window* child = child_from_id(window, id);
    return child ? child->handle : NULLHANDLE;
}

BOOL APIENTRY WinShowWindow(HWND hwnd, BOOL show) {
    Window* window = own_window_from_handle(hwnd);
    if (!window) return FALSE;
    bool visible = window->style & WS_VISIBLE;
    // Compares with the window's own bit, not with is_visible, so showing a child of a hidden
    // parent still counts as a change. Without a change no WM_SHOW is sent.
    if (bool(show) == visible) return TRUE;
    if (show) {
        change_style(window, 0, WS_VISIBLE);
        if (window->role != WindowRole::Child) ensure_surface(window);
        invalidate_all(window);
    } else {
        change_style(window, WS_VISIBLE, 0);
        if (window->surface) {
            the_host().show_window(window->surface->host_window, false);
            note_host_window_gone();
        } else if (window->parent) {
            invalidate(window->parent, window->rect);
        }
    }
    call_window_proc(window, WM_SHOW, MPFROMSHORT(show ? TRUE : FALSE), nullptr, Delivery::Sent);
    return TRUE;
}

BOOL APIENTRY WinEnableWindow(HWND hwnd, BOOL enable) {
    Window* window = own_window_from_handle(hwnd);
    if (!window) return FALSE;
    bool enabled = !(window->style & WS_DISABLED);
    if (bool(enable) == enabled) return TRUE;
    // The style bit means disabled, so enabling clears it and disabling sets it.
    change_style(window, enable ? WS_DISABLED : 0, enable ? 0 : WS_DISABLED);
    if (!enable) {
        // Keys to a disabled window are dropped: the focus goes up to its top-level window,
        // where the dialog's keys still work (or nowhere, when that is the one disabled).
        Window* focus = static_cast<Window*>(handle_object(focus_window(), HandleKind::Window));
        Window* top = top_level_of(window);
        // The focus may be on a descendant, so its ancestors are searched for the window being
        // disabled; if it is not among them, the focus stays where it is.
        for (Window* w = focus; w; w = w->parent) {
            if (w != window) continue;
            set_focus(top && top != window ? top : nullptr);
            break;
        }
    }
    call_window_proc(window, WM_ENABLE, MPFROMSHORT(enable ? TRUE : FALSE), nullptr, Delivery::Sent);
    invalidate_all(window);
    return TRUE;
}

// Tests the window's own bit only; unlike WinIsWindowVisible it does not look at the parents.
BOOL APIENTRY WinIsWindowEnabled(HWND hwnd) {
    std::lock_guard guard(core_lock());  // the window may be another thread's
    Window* window = window_from_handle(hwnd);
    return window && !(window->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL APIENTRY WinIsWindowVisible(HWND hwnd) {
    std::lock_guard guard(core_lock());  // the window may be another thread's
    Window* window = window_from_handle(hwnd);
    return window && is_visible(window) ? TRUE : FALSE;
}

BOOL APIENTRY WinSetWindowPos(HWND hwnd, HWND insert_behind, LONG x, LONG y, LONG cx, LONG cy,
                              ULONG options) {
    Window* window = own_window_from_handle(hwnd);
    if (!window) return FALSE;
    if ((options & SWP_ZORDER) && window != desktop() && !reorder(window, insert_behind)) return FALSE;
    gfx::Rect rect = window->rect;
    if (options & SWP_SIZE) {
        if (cx < 0 || cy < 0 || cx > 0x7FFF || cy > 0x7FFF) {
            set_error(PMERR_PARAMETER_OUT_OF_RANGE);
            return FALSE;
        }
        int bottom = rect.bottom();  // the lower-left corner stays
        rect.width = int(cx);
        rect.height = int(cy);
        rect.y = bottom - rect.height;
    }
    if (options & SWP_MOVE) {
        rect.x = int(bounded_position(x));
        rect.y = flip_edge(window->parent->rect.height, int(bounded_position(y)) + rect.height);
    }
    if (options & (SWP_SIZE | SWP_MOVE)) set_window_rect(window, rect);
    if (options & SWP_SHOW) WinShowWindow(hwnd, TRUE);
    if (options & SWP_HIDE) WinShowWindow(hwnd, FALSE);
    if ((options & SWP_ACTIVATE) && window->role == WindowRole::TopLevel) activate(window);
    // A frame is minimised, maximised and restored as its system commands do it.
    bool frame = window->window_class && window->window_class->index == kFrameClass;
    USHORT command = (options & SWP_MINIMIZE)   ? SC_MINIMIZE
                     : (options & SWP_MAXIMIZE) ? SC_MAXIMIZE
                     : (options & SWP_RESTORE)  ? SC_RESTORE
                                                : 0;
    if (frame && command)
        WinSendMsg(hwnd, WM_SYSCOMMAND, MPFROMSHORT(command), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    return TRUE;
}

BOOL APIENTRY WinQueryWindowPos(HWND hwnd, PSWP swp) {
    std::lock_guard guard(core_lock());
    Window* window = window_to_query(hwnd, swp != nullptr);
    if (!window) return FALSE;
    int parent_height = window->parent ? window->parent->rect.height : window->rect.height;
    *swp = {};
    swp->hwnd = hwnd;
    swp->x = window->rect.x;
    swp->y = flip_edge(parent_height, window->rect.bottom());
    swp->cx = window->rect.width;
    swp->cy = window->rect.height;
    swp->fl = (window->style & WS_VISIBLE ? SWP_SHOW : SWP_HIDE) |
              (window->style & WS_MINIMIZED ? SWP_MINIMIZE : 0) |
              (window->style & WS_MAXIMIZED ? SWP_MAXIMIZE : 0);
    return TRUE;
}

BOOL APIENTRY WinQueryWindowRect(HWND hwnd, PRECTL rect) {
    std::lock_guard guard(core_lock());
    Window* window = window_to_query(hwnd, rect != nullptr);
    if (!window) return FALSE;
    *rect = {0, 0, window->rect.width, window->rect.height};
    return TRUE;
}

}  // extern "C"
