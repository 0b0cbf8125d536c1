// Timers: WinStartTimer, WinStopTimer and the WM_TIMER that WinGetMsg makes of them.
//
// A timer belongs to the thread that started it (its queue) and is kept in that thread's own
// list, which no other thread reads: no lock. WM_TIMER is never queued: like WM_PAINT it is
// made when the queue is asked and nothing else waits (messages.cpp asks after the paint), so
// a timer that falls behind is due once, however many periods it missed, and a timer's
// handler that invalidates its window sees the picture drawn before the next tick. Periods are
// kept on the host's clock: real time on a display, virtual time on the headless host, where
// a scripted pause runs the program's timers as they fall due. While nothing is due the
// thread sleeps until the earliest timer (wait_for_work), never polling.
#include <algorithm>

#include "core.h"
#include "trace.h"

namespace pm::win {
namespace {

struct Timer {
    const Queue* queue = nullptr;
    HWND hwnd = 0;  // NULLHANDLE: the queue's own timer
    ULONG id = 0;
    uint64_t period_us = 0;
    uint64_t due_us = 0;
};

thread_local std::vector<Timer> timers;
// Ids for the timers without a window start above those a program picks for its windows'.
thread_local ULONG next_queue_timer_id = TID_USERMAX + 1;

bool stale(const Timer& timer, const Queue& queue) {
    return timer.queue != &queue || (timer.hwnd && !handle_object(timer.hwnd, HandleKind::Window));
}

bool passes(HWND hwnd, HWND filter, ULONG first, ULONG last) {
    if (filter && hwnd != filter) return false;
    if (first == 0 && last == 0) return true;
    if (first <= last) return WM_TIMER >= first && WM_TIMER <= last;
    return WM_TIMER >= first || WM_TIMER <= last;
}

Queue* own_queue_of(HAB hab) {
    Anchor* anchor = own_anchor(hab);
    if (!anchor || !anchor->queue) {
        set_error(anchor ? PMERR_NO_MSG_QUEUE : PMERR_INVALID_HAB);
        return nullptr;
    }
    return anchor->queue.get();
}

}  // namespace

bool take_timer(Queue& queue, QMSG& out, HWND filter, ULONG first, ULONG last, ULONG options) {
    if (timers.empty()) return false;
    std::erase_if(timers, [&](const Timer& timer) { return stale(timer, queue); });
    uint64_t now = the_host().now_us();
    Timer* due = nullptr;
    for (Timer& timer : timers)
        if (timer.due_us <= now && passes(timer.hwnd, filter, first, last) &&
            (!due || timer.due_us < due->due_us))
            due = &timer;
    if (!due) return false;
    out = {due->hwnd, WM_TIMER, MPFROMSHORT(due->id), nullptr, ULONG(now / 1000), {0, 0}, 0};
    if (options & PM_REMOVE) {
        due->due_us += due->period_us;
        if (due->due_us <= now) due->due_us = now + due->period_us;  // behind: once, then on time
    }
    return true;
}

// A timer the filter passes by must not wake the wait: it would be due, and passed by, again
// and again.
uint64_t next_timer_due(const Queue& queue, HWND filter, ULONG first, ULONG last) {
    uint64_t earliest = UINT64_MAX;
    for (const Timer& timer : timers)
        if (timer.queue == &queue && passes(timer.hwnd, filter, first, last))
            earliest = std::min(earliest, timer.due_us);
    return earliest;
}

}  // namespace pm::win

using namespace pm::win;

extern "C" {

ULONG APIENTRY WinStartTimer(HAB hab, HWND hwnd, ULONG id, ULONG milliseconds) {
    Queue* queue = own_queue_of(hab);
    if (!queue) return 0;
    if (hwnd && !own_window_from_handle(hwnd)) return 0;
    if (hwnd == HWND_DESKTOP || (hwnd && id > TID_USERMAX)) {
        set_error(PMERR_PARAMETER_OUT_OF_RANGE);
        return 0;
    }
    std::erase_if(timers, [&](const Timer& timer) { return stale(timer, *queue); });
    uint64_t period = uint64_t(std::max<ULONG>(milliseconds, 1)) * 1000;
    uint64_t due = the_host().now_us() + period;
    if (hwnd) {
        for (Timer& timer : timers) {
            if (timer.hwnd == hwnd && timer.id == id) {  // started again: a new period from now
                timer.period_us = period;
                timer.due_us = due;
                return id;
            }
        }
    } else {
        id = next_queue_timer_id;
        next_queue_timer_id = next_queue_timer_id == 0xFFFF ? TID_USERMAX + 1 : next_queue_timer_id + 1;
    }
    timers.push_back({queue, hwnd, id, period, due});
    trace_call("WinStartTimer", hwnd, id);
    return id;
}

HAB APIENTRY WinQueryAnchorBlock(HWND hwnd) {
    std::lock_guard guard(core_lock());
    Window* window = window_from_handle(hwnd);
    return window && window->queue ? window->queue->anchor : NULLHANDLE;
}

BOOL APIENTRY WinStopTimer(HAB hab, HWND hwnd, ULONG id) {
    Queue* queue = own_queue_of(hab);
    if (!queue) return FALSE;
    auto gone = std::erase_if(timers, [&](const Timer& timer) {
        return timer.queue == queue && timer.hwnd == hwnd && timer.id == id;
    });
    if (!gone) {
        set_error(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
