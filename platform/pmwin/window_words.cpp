// Window words: the data bytes a window's class gives each of its windows, and the window's own
// fields by their negative indexes.
//
// The bytes are the window's (Window::window_data, zeroed at creation) and only its thread
// touches them, so they take no lock. An index is a byte offset; a value that does not fit
// wholly inside the bytes is refused with PMERR_PARAMETER_OUT_OF_RANGE, and a query of one
// returns 0.
#include <cstring>

#include "core.h"

namespace pm::win {
namespace {

// The bytes at `index` of the window's data, `size` of them, or nullptr (and the error).
uint8_t* word_at(HWND hwnd, LONG index, size_t size) {
    Window* window = own_window_from_handle(hwnd);
    if (!window) return nullptr;
    if (window == desktop() || index < 0 || size_t(index) + size > window->window_data.size()) {
        set_error(PMERR_PARAMETER_OUT_OF_RANGE);
        return nullptr;
    }
    return window->window_data.data() + index;
}

template <typename T>
BOOL set_word(HWND hwnd, LONG index, T value) {
    uint8_t* bytes = word_at(hwnd, index, sizeof value);
    if (!bytes) return FALSE;
    std::memcpy(bytes, &value, sizeof value);
    return TRUE;
}

template <typename T>
T query_word(HWND hwnd, LONG index) {
    T value{};
    if (const uint8_t* bytes = word_at(hwnd, index, sizeof value)) std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace
}  // namespace pm::win

using namespace pm::win;

extern "C" {

BOOL APIENTRY WinSetWindowULong(HWND hwnd, LONG index, ULONG value) {
    if (index == QWL_STYLE) {
        Window* window = own_window_from_handle(hwnd);
        if (!window) return FALSE;
        // WS_VISIBLE and WS_DISABLED change only through WinShowWindow and WinEnableWindow,
        // which also repaint and move the focus.
        constexpr ULONG kKept = WS_VISIBLE | WS_DISABLED;
        change_style(window, ~kKept, value & ~kKept);
        invalidate_all(window);
        return TRUE;
    }
    return set_word(hwnd, index, value);
}

ULONG APIENTRY WinQueryWindowULong(HWND hwnd, LONG index) {
    if (index == QWL_STYLE || index == QWL_HMQ) {
        std::lock_guard guard(core_lock());
        Window* window = window_from_handle(hwnd);
        if (!window || window == desktop()) return 0;
        return index == QWL_STYLE ? window->style : (window->queue ? window->queue->handle : 0);
    }
    return query_word<ULONG>(hwnd, index);
}

BOOL APIENTRY WinSetWindowUShort(HWND hwnd, LONG index, USHORT value) {
    if (index == QWS_ID) {
        Window* window = own_window_from_handle(hwnd);
        if (!window) return FALSE;
        window->id = value;
        return TRUE;
    }
    return set_word(hwnd, index, value);
}

USHORT APIENTRY WinQueryWindowUShort(HWND hwnd, LONG index) {
    if (index == QWS_ID) {
        std::lock_guard guard(core_lock());
        Window* window = window_from_handle(hwnd);
        return window && window != desktop() ? USHORT(window->id) : 0;
    }
    return query_word<USHORT>(hwnd, index);
}

BOOL APIENTRY WinSetWindowPtr(HWND hwnd, LONG index, PVOID value) {
    return set_word(hwnd, index, value);
}

PVOID APIENTRY WinQueryWindowPtr(HWND hwnd, LONG index) {
    return query_word<PVOID>(hwnd, index);
}

}  // extern "C"
