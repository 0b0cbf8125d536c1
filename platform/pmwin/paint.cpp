// Invalidation, painting and presenting.
//
// Each top-level window owns a software framebuffer (its Surface, surface.cpp) that the host presents; its
// children paint into the same framebuffer, clipped to their rectangles. An invalid area is
// kept per window as one bounding rectangle. Invalidating a window invalidates the visible
// children under the area as well, and painting goes parents first, so a child is always drawn
// over its parent. The client area of a frame is the frame's to erase: invalidating a client
// also invalidates the frame beneath it. Painted surfaces are presented when the thread runs
// out of work, or at once by update_now.
#include "core.h"
#include "origin.h"
#include "trace.h"

namespace pm::win {
namespace {

std::atomic<uint64_t> windows_gone{0};  // host windows hidden or destroyed so far
PresentObserver present_observer = nullptr;
void* present_observer_context = nullptr;

bool is_frame_client(const Window* window) {
    return window->id == FID_CLIENT && window->parent && window->parent->window_class &&
           window->parent->window_class->index == kFrameClass;
}

Window* first_invalid(Window* window) {
    if (!(window->style & WS_VISIBLE)) return nullptr;
    if (!window->invalid.empty()) return window;
    for (Window* child : window->children)
        if (Window* found = first_invalid(child)) return found;
    return nullptr;
}

void paint_tree_now(Window* window) {
    if (!(window->style & WS_VISIBLE)) return;
    HWND hwnd = window->handle;
    if (!window->invalid.empty()) call_window_proc(window, WM_PAINT, nullptr, nullptr, Delivery::Sent);
    if (!handle_object(hwnd, HandleKind::Window)) return;
    if (!window->invalid.empty()) validate(window);
    std::vector<Window*> children = window->children;
    for (Window* child : children) paint_tree_now(child);
}

// Adds `area` (clipped to the window) to the window's invalid area and its visible children's.
void mark_invalid(Window* window, const gfx::Rect& area) {
    window->invalid = window->invalid.empty() ? area : window->invalid.united(area);
    for (Window* child : window->children) {
        gfx::Rect in_child = area.intersected(child->rect).translated(-child->rect.x, -child->rect.y);
        if (!in_child.empty() && (child->style & WS_VISIBLE)) mark_invalid(child, in_child);
    }
}

gfx::Framebuffer& scratch() {
    static gfx::Framebuffer pixels(1, 1);
    return pixels;
}

}  // namespace

void invalidate(Window* window, const gfx::Rect& area) {
    if (!window || window == desktop()) return;
    gfx::Rect clipped = area.intersected({0, 0, window->rect.width, window->rect.height});
    if (clipped.empty() || !is_visible(window)) return;
    if (is_frame_client(window)) {
        invalidate(window->parent, clipped.translated(window->rect.x, window->rect.y));
        return;
    }
    mark_invalid(window, clipped);
}

void invalidate_all(Window* window) {
    if (window) invalidate(window, {0, 0, window->rect.width, window->rect.height});
}

void validate(Window* window) {
    window->invalid = {};
}

Window* next_window_to_paint(Queue& queue) {
    std::vector<Window*> top_levels;
    {
        std::lock_guard guard(core_lock());
        for (Window* window : desktop()->children)
            if (window->queue.get() == &queue) top_levels.push_back(window);
    }
    for (Window* window : top_levels)
        if (Window* found = first_invalid(window)) return found;
    return nullptr;
}

void update_now(Window* window) {
    if (!window || !is_visible(window)) return;
    paint_tree_now(window);
    if (Window* top = top_level_of(window)) present(top);
}

void present(Window* top_level, Presented what) {
    Surface* surface = top_level ? top_level->surface.get() : nullptr;
    if (!surface || !(top_level->style & WS_VISIBLE)) return;
    gfx::Rect whole{0, 0, surface->pixels.width(), surface->pixels.height()};
    uint64_t gone = windows_gone.load(std::memory_order_relaxed);
    bool uncovered = surface->windows_gone_seen != gone;
    surface->windows_gone_seen = gone;
    gfx::Rect area = what == Presented::Whole || uncovered || surface->changed.empty() ? whole
                                                                                       : surface->changed;
    present_surface(*surface, area);
    surface->changed = {};
    surface->needs_present = false;
    if (present_observer) present_observer(top_level->handle, present_observer_context);
}

void observe_presents(PresentObserver observer, void* context) {
    present_observer = observer;
    present_observer_context = context;
}

void present_pending(Queue& queue) {
    std::vector<Window*> pending;
    {
        std::lock_guard guard(core_lock());
        for (Window* window : desktop()->children)
            if (window->queue.get() == &queue && window->surface && window->surface->needs_present)
                pending.push_back(window);
    }
    for (Window* window : pending) present(window);
}

PaintScope::PaintScope(Window* window, Area area) : window_(window) {
    Window* top = top_level_of(window);
    if (!top || !top->surface) {
        painter_.emplace(scratch(), gfx::Rect{0, 0, 0, 0});  // not shown: draws nowhere
        return;
    }
    gfx::Rect own = rect_in_top_level(window);
    gfx::Rect clip = area == Area::Whole || window->invalid.empty()
                         ? own
                         : window->invalid.translated(own.x, own.y);
    for (const Window* w = window; w && w != top; w = w->parent)
        clip = clip.intersected(rect_in_top_level(w));
    painter_.emplace(top->surface->pixels, clip, gfx::Point{own.x, own.y});
    painted_ = clip.translated(-own.x, -own.y);
    top->surface->needs_present = true;
    top->surface->changed = top->surface->changed.united(clip);
}

PaintScope::~PaintScope() {
    finish_paint(window_, painted_);
}

void finish_paint(Window* window, const gfx::Rect& painted) {
    validate(window);
    for (Window* child : window->children) {
        gfx::Rect under = painted.intersected(child->rect).translated(-child->rect.x, -child->rect.y);
        if (!under.empty() && (child->style & WS_VISIBLE)) mark_invalid(child, under);
    }
}

void note_host_window_gone() {
    windows_gone.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace pm::win

using namespace pm::win;
namespace gfx = pm::gfx;

extern "C" {

BOOL APIENTRY WinInvalidateRect(HWND hwnd, const RECTL* rect, BOOL) {
    Window* window = own_window_from_handle(hwnd);
    if (!window) return FALSE;
    if (!rect) {
        invalidate_all(window);
        return TRUE;
    }
    invalidate(window, to_pixels(window->rect.height, *rect));
    return TRUE;
}

BOOL APIENTRY WinUpdateWindow(HWND hwnd) {
    Window* window = own_window_from_handle(hwnd);
    if (!window) return FALSE;
    update_now(window);
    return TRUE;
}

}  // extern "C"
