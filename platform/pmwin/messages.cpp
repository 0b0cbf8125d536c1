// Sending, posting, getting and dispatching messages.
//
// Order in WinGetMsg: sends from other threads first (they run inside the call and are not
// returned), then posted messages first in first out, then host input, then WM_PAINT for an
// invalid window, which comes only when nothing else waits, and last WM_TIMER for a timer that
// is due (timer.cpp). With nothing to do a thread
// sleeps on its queue's wake word (a futex, sleep_on_word); only the host thread, waiting for
// host input too, sleeps in Host::wait on its queue's eventfd and the host's connection
// (sleep_on_host): an idle program uses no CPU. WM_QUIT is an ordinary posted message that
// makes WinGetMsg return FALSE.
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include "controls.h"
#include "core.h"
#include "frame.h"
#include "inspector.h"
#include "ipc.h"
#include "trace.h"

namespace pm::win {
namespace {

constexpr int kMaxSendDepth = 200;

bool matches(const QMSG& message, HWND filter, ULONG first, ULONG last) {
    if (filter && message.hwnd != filter) return false;
    if (first == 0 && last == 0) return true;
    if (first <= last) return message.msg >= first && message.msg <= last;
    return message.msg >= first || message.msg <= last;  // a wrapped range excludes the middle
}

// Milliseconds for a message's time stamp: the coarse clock, which costs no system call.
ULONG now_ms() {
    timespec now;
#ifdef __EMSCRIPTEN__
    clock_gettime(CLOCK_MONOTONIC, &now);  // a page has no coarse clock
#else
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
#endif
    return ULONG(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1'000'000);
}

bool is_own_window(HWND hwnd) {
    const Queue* queue = this_thread().queue.get();
    return queue && handle_owner(hwnd) == queue;
}

const QMSG& message_of(const QMSG& message) {
    return message;
}
const QMSG& message_of(const Queue::Posted& posted) {
    return posted.message;
}
// Who put a message in the queue: a post says; the list of input holds the host's only.
Origin origin_of(const QMSG&) {
    return Origin::System;
}
Origin origin_of(const Queue::Posted& posted) {
    return posted.from;
}

bool is_dead(const QMSG& message) {
    return message.hwnd && !handle_object(message.hwnd, HandleKind::Window);
}

template <typename T>
void erase_at(std::deque<T>& list, size_t index) {
    if (index == 0) {
        list.pop_front();  // the usual case, and much cheaper than erase
    } else {
        list.erase(list.begin() + std::ptrdiff_t(index));
    }
}

template <typename T>
void erase_at(Ring<T>& list, size_t index) {
    list.erase_at(index);
}

// Takes the first message of `list` that passes the filter, and where it came from; dead
// windows' messages are dropped on the way.
template <typename List>
bool take_from(List& list, QMSG& out, Origin& from, HWND filter, ULONG first, ULONG last, ULONG options) {
    for (size_t i = 0; i < list.size();) {
        const QMSG& message = message_of(list[i]);
        if (is_dead(message)) {
            erase_at(list, i);
            continue;
        }
        if (matches(message, filter, first, last)) {
            out = message;
            from = origin_of(list[i]);
            if (options & PM_REMOVE) erase_at(list, i);
            return true;
        }
        ++i;
    }
    return false;
}

// Walks both lists of posted messages in the order of posting (see Queue::posted) and takes the
// first that passes the filter; dead windows' messages are dropped on the way.
bool take_merged(Ring<Queue::Posted>& own, std::deque<Queue::Posted>& foreign, QMSG& out, Origin& from,
                 HWND filter, ULONG first, ULONG last, ULONG options) {
    size_t in_own = 0, in_foreign = 0;
    for (;;) {
        bool own_done = in_own == own.size(), foreign_done = in_foreign == foreign.size();
        if (own_done && foreign_done) return false;
        bool from_foreign = own_done || (!foreign_done && foreign[in_foreign].stamp <= own[in_own].stamp);
        size_t& index = from_foreign ? in_foreign : in_own;
        const Queue::Posted& posted = from_foreign ? foreign[index] : own[index];
        const QMSG& message = posted.message;
        auto erase = [&] { from_foreign ? erase_at(foreign, index) : erase_at(own, index); };
        if (is_dead(message)) {
            erase();
            continue;
        }
        if (!matches(message, filter, first, last)) {
            ++index;
            continue;
        }
        out = message;
        from = posted.from;
        if (options & PM_REMOVE) erase();
        return true;
    }
}

// Takes the first posted message that passes the filter, in the order of posting: the owner's
// own posts merged with `foreign` (the queue's foreign posts, when the caller holds the lock;
// nullptr when nothing waits under the lock and the caller did not take it).
bool take_posted(Queue& queue, std::deque<Queue::Posted>* foreign, QMSG& out, Origin& from, HWND filter,
                 ULONG first, ULONG last, ULONG options) {
    Ring<Queue::Posted>& own = queue.own_posts;
    bool found;
    if (!foreign || foreign->empty()) {
        found = take_from(own, out, from, filter, first, last, options);
    } else if (own.empty()) {
        found = take_from(*foreign, out, from, filter, first, last, options);
    } else {
        found = take_merged(own, *foreign, out, from, filter, first, last, options);
    }
    queue.own_post_count.store(own.size(), std::memory_order_relaxed);
    if (foreign) queue.count_waiting();
    return found;
}

// A key waits in the queue without a window; the first in line gets the window that has the
// keyboard now, and is dropped when none has. Call with the queue's lock held.
void address_next_key(Queue& queue) {
    while (!queue.input.empty() && queue.input.front().msg == WM_CHAR && !queue.input.front().hwnd) {
        queue.input.front().hwnd = keyboard_target();
        if (queue.input.front().hwnd) return;
        queue.input.pop_front();
    }
}

// One pass over the queue; true when a message was found, with where it came from in `from`.
// `seen_arrivals`, when given, is the queue's count of arrivals as it was when the posted
// messages were looked at.
bool find_message(Queue& queue, QMSG& out, Origin& from, HWND filter, ULONG first, ULONG last, ULONG options,
                  uint64_t* seen_arrivals = nullptr) {
    for (;;) {
        if (seen_arrivals) {
            *seen_arrivals = queue.arrivals.load(std::memory_order_acquire) + queue.own_arrivals;
        }
        if (queue.waiting_under_lock.load(std::memory_order_acquire) == 0) {
            // Nothing from other threads: the owner's own posts need no lock.
            if (take_posted(queue, nullptr, out, from, filter, first, last, options)) return true;
            break;
        }
        std::unique_lock guard(queue.lock);
        if (!queue.sends.empty()) {
            guard.unlock();
            deliver_cross_sends(queue);
            continue;
        }
        if (take_posted(queue, &queue.posted, out, from, filter, first, last, options)) return true;
        break;
    }
    if (is_host_thread()) pump_host_events(queue);
    bool took_input;
    {
        std::lock_guard guard(queue.lock);
        address_next_key(queue);
        took_input = take_from(queue.input, out, from, filter, first, last, options);
    }
    if (took_input) {
        if (options & PM_REMOVE) translate_accelerator(out);  // a command made of a key is input too
        return true;
    }
    from = Origin::System;  // painting and timers are the queue's own
    if (Window* window = next_window_to_paint(queue)) {
        QMSG paint{window->handle, WM_PAINT, nullptr, nullptr, now_ms(), {0, 0}, 0};
        if (matches(paint, filter, first, last)) {
            out = paint;
            return true;
        }
    }
    return take_timer(queue, out, filter, first, last, options);
}

Queue* own_queue(HAB hab) {
    Anchor* anchor = own_anchor(hab);
    if (!anchor) {
        set_error(PMERR_INVALID_HAB);
        return nullptr;
    }
    if (!anchor->queue) {
        set_error(PMERR_NO_MSG_QUEUE);
        return nullptr;
    }
    return anchor->queue.get();
}

// Whether a post of `msg` gets in while `waiting` posted messages wait; says why not if not.
bool admits(const Queue& queue, size_t waiting, ULONG msg) {
    if (queue.destroyed) {
        set_error(PMERR_INVALID_HMQ);
        return false;
    }
    if (waiting >= queue.capacity && msg != WM_QUIT) {
        set_error(PMERR_QUEUE_FULL);
        return false;
    }
    return true;
}

// A post of the owner to its own queue: no lock, no wake-up (the owner is awake).
bool post_own(Queue& queue, const QMSG& message, Origin from) {
    size_t waiting = queue.own_posts.size() + queue.waiting_under_lock.load(std::memory_order_relaxed);
    if (!admits(queue, waiting, message.msg)) return false;
    queue.own_posts.push_back({message, queue.foreign_posts.load(std::memory_order_acquire), from});
    queue.own_post_count.store(queue.own_posts.size(), std::memory_order_relaxed);
    ++queue.own_arrivals;
    return true;
}

bool post_foreign(Queue& queue, const QMSG& message, Origin from) {
    std::unique_lock guard(queue.lock);
    size_t waiting = queue.posted.size() + queue.own_post_count.load(std::memory_order_relaxed);
    if (!admits(queue, waiting, message.msg)) return false;
    uint64_t number = queue.foreign_posts.load(std::memory_order_relaxed) + 1;
    queue.foreign_posts.store(number, std::memory_order_release);
    queue.posted.push_back({message, number, from});
    queue.note_arrival();
    bool sleeper = queue.wake();
    guard.unlock();
    if (sleeper) queue.wake_sleeper();
    return true;
}

// Tells the inspector that `queue` changed; apart, so that a post nobody watches stays small.
[[gnu::noinline, gnu::cold]] void tell_inspector(const Queue& queue) {
    if (Inspector* watcher = inspector()) watcher->queue_changed(queue.handle);
}

// `for_process`: posted by the channel for another process.
bool post_to(Queue& queue, const QMSG& message, bool for_process) {
    bool own = &queue == this_thread().queue.get();
    Origin from = for_process ? Origin::OtherProcess : own ? Origin::ThisThread : Origin::OtherThread;
    bool posted = own ? post_own(queue, message, from) : post_foreign(queue, message, from);
    if (inspector() && posted) [[unlikely]]
        tell_inspector(queue);
    return posted;
}

// Sleeps until Queue::wake, or until the host's clock reaches `deadline_us` (a timer). Call
// with `guard` (the queue's lock) held; returns with it held.
void sleep_on_word(Queue& queue, std::unique_lock<QueueLock>& guard, uint64_t deadline_us = UINT64_MAX) {
    uint32_t word = queue.wake_word.load(std::memory_order_relaxed);
    queue.owner_sleep = Queue::Sleep::OnWord;
    guard.unlock();
    while (queue.wake_word.load(std::memory_order_acquire) == word) {
        if (deadline_us == UINT64_MAX) {
            futex_wait(queue.wake_word, word);
            continue;
        }
        uint64_t now = the_host().now_us();
        if (now >= deadline_us) break;
        futex_wait_for(queue.wake_word, word, deadline_us - now);
    }
    guard.lock();
    queue.owner_sleep = Queue::Sleep::Awake;
}

// Sleeps until Queue::wake, the host has input or `deadline_us`. Same contract as sleep_on_word.
void sleep_on_host(Queue& queue, std::unique_lock<QueueLock>& guard, uint64_t deadline_us) {
    queue.owner_sleep = Queue::Sleep::OnFd;
    guard.unlock();
    if (deadline_us == UINT64_MAX) {
        the_host().wait(queue.wake_fd);
    } else {
        the_host().wait_until(queue.wake_fd, deadline_us);
    }
    uint64_t count;
    pollfd fd{queue.wake_fd, POLLIN, 0};
    if (poll(&fd, 1, 0) > 0) {
        [[maybe_unused]] ssize_t n = read(queue.wake_fd, &count, sizeof count);
    }
    guard.lock();
    queue.owner_sleep = Queue::Sleep::Awake;
}

// Blocks the sender until its send is answered, running sends addressed to it meanwhile.
void wait_for_reply(Queue& own, const CrossSend& send) {
    for (;;) {
        deliver_cross_sends(own);
        std::unique_lock guard(own.lock);
        if (send.state != CrossSend::State::Waiting) return;
        if (!own.sends.empty()) continue;
        sleep_on_word(own, guard);
    }
}

MRESULT send_to_other_thread(HWND hwnd, const std::shared_ptr<Queue>& receiver, ULONG msg, MPARAM mp1,
                             MPARAM mp2, Origin from) {
    std::shared_ptr<Queue> own = this_thread().queue;
    if (!own) {
        set_error(PMERR_NO_MSG_QUEUE);
        return nullptr;
    }
    auto send = std::make_shared<CrossSend>();
    *send = {hwnd, msg, mp1, mp2, nullptr, CrossSend::State::Waiting, own, from};
    {
        std::unique_lock guard(receiver->lock);
        if (receiver->destroyed) {
            set_error(PMERR_RECEIVER_GONE);
            return nullptr;
        }
        receiver->sends.push_back(send);
        receiver->note_arrival();
        bool sleeper = receiver->wake();
        guard.unlock();
        if (sleeper) receiver->wake_sleeper();
    }
    wait_for_reply(*own, *send);
    if (send->state == CrossSend::State::Failed) set_error(PMERR_RECEIVER_GONE);
    return send->result;
}

}  // namespace

bool Queue::wake() {
    if (destroyed) return false;
    Sleep sleep = owner_sleep;
    owner_sleep = Sleep::Awake;  // once is enough: on waking the owner looks at everything
    if (sleep == Sleep::OnWord) {
        wake_word.store(wake_word.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        return true;
    }
    if (sleep == Sleep::OnFd) {
        // Written under the lock: the descriptor is closed under it when the queue goes.
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake_fd, &one, sizeof one);
    }
    return false;
}

void Queue::wake_sleeper() {
    futex_wake_one(wake_word);
}

void deliver_cross_sends(Queue& queue) {
    for (;;) {
        std::shared_ptr<CrossSend> send;
        {
            std::lock_guard guard(queue.lock);
            if (queue.sends.empty()) return;
            send = queue.sends.front();
            queue.sends.pop_front();
            queue.count_waiting();
        }
        Window* window = static_cast<Window*>(handle_object(send->hwnd, HandleKind::Window));
        MRESULT result = nullptr;
        bool delivered = window && window->queue.get() == &queue;
        if (delivered)
            result = call_window_proc(window, send->msg, send->mp1, send->mp2, Delivery::Sent, send->from);
        std::unique_lock guard(send->sender->lock);
        send->result = result;
        send->state = delivered ? CrossSend::State::Done : CrossSend::State::Failed;
        bool sleeper = send->sender->wake();
        guard.unlock();
        if (sleeper) send->sender->wake_sleeper();
    }
}

void fail_cross_sends(Queue& queue) {
    std::deque<std::shared_ptr<CrossSend>> pending;
    {
        std::lock_guard guard(queue.lock);
        pending.swap(queue.sends);
        queue.count_waiting();
    }
    for (auto& send : pending) {
        std::unique_lock guard(send->sender->lock);
        send->state = CrossSend::State::Failed;
        bool sleeper = send->sender->wake();
        guard.unlock();
        if (sleeper) send->sender->wake_sleeper();
    }
}

void close_queue(Queue& queue) {
    {
        std::lock_guard guard(queue.lock);
        queue.destroyed = true;  // no send or post gets in from here on
        queue.posted.clear();
        queue.input.clear();
        queue.count_waiting();
    }
    queue.own_posts.clear();  // the queue is closed on its own thread
    queue.own_post_count.store(0, std::memory_order_relaxed);
    fail_cross_sends(queue);
}

void wait_for_work(Queue& queue, HostInput host_input, uint64_t seen_arrivals, HWND filter, ULONG first,
                   ULONG last) {
    std::unique_lock guard(queue.lock);
    // Messages already looked at and left (a filter passed them by) are no reason to wake.
    uint64_t arrived = queue.arrivals.load(std::memory_order_relaxed) + queue.own_arrivals;
    if (!queue.sends.empty() || arrived != seen_arrivals) return;
    uint64_t timer_due = next_timer_due(queue, filter, first, last);
    if (host_input == HostInput::Wanted && is_host_thread()) {
        sleep_on_host(queue, guard, timer_due);
    } else {
        sleep_on_word(queue, guard, timer_due);
    }
}

// Calls `proc` watched: through the inspector's gate first (what waits there has not been
// received yet), and with the trace's records around it. Apart, so that the path of a message
// nobody watches pays only for the test.
[[gnu::noinline]] MRESULT watched_call(PFNWP proc, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, Delivery how,
                                       Origin from, int depth) {
    Inspector* watcher = inspector();
    CallKind kind = how == Delivery::Sent     ? CallKind::Sent
                    : how == Delivery::Posted ? CallKind::Posted
                                              : CallKind::Dispatched;
    InspectedMessage call{hwnd, msg, mp1, mp2, kind, from};
    if (watcher) inspecting::enter(*watcher, call, depth);
    TraceKind traced = how == Delivery::Sent     ? TraceKind::Sent
                       : how == Delivery::Posted ? TraceKind::Posted
                                                 : TraceKind::Dispatched;
    trace_message(traced, hwnd, msg, mp1, mp2, nullptr, from);
    MRESULT result = proc(hwnd, msg, mp1, mp2);
    trace_message(TraceKind::Returned, hwnd, msg, mp1, mp2, result);
    if (watcher) inspecting::leave(*watcher, call, depth, result);
    return result;
}

MRESULT call_window_proc(Window* window, ULONG msg, MPARAM mp1, MPARAM mp2, Delivery how, Origin from) {
    ThreadState& state = this_thread();
    if (state.send_depth >= kMaxSendDepth) {
        set_error(PMERR_SEND_TOO_DEEP);
        return nullptr;
    }
    PFNWP proc = window->proc;
    HWND hwnd = window->handle;
    if (!proc) return nullptr;
    ++state.send_depth;
    MRESULT result = tracing() ? watched_call(proc, hwnd, msg, mp1, mp2, how, from, state.send_depth)
                               : proc(hwnd, msg, mp1, mp2);
    --state.send_depth;
    return result;
}

void run_modal_loop_impl(HWND stay_alive, bool (*done)(void*), void* context) {
    ThreadState& state = this_thread();
    if (!state.anchor || !state.queue) return;
    QMSG message{};
    while (!done(context) && handle_object(stay_alive, HandleKind::Window)) {
        if (!WinGetMsg(state.anchor->handle, &message, 0, 0, 0)) {
            if (message.msg == WM_QUIT)
                post_own(*state.queue, message, state.queue->fetched_from);  // the outer loop ends on it too
            return;
        }
        WinDispatchMsg(state.anchor->handle, &message);
    }
}

namespace {

bool same_message(const QMSG& a, const QMSG& b) {
    return a.hwnd == b.hwnd && a.msg == b.msg && a.mp1 == b.mp1 && a.mp2 == b.mp2 && a.time == b.time &&
           a.ptl.x == b.ptl.x && a.ptl.y == b.ptl.y;
}

// Keeps the message that WinGetMsg or WinPeekMsg hands out, for WinDispatchMsg (delivery_of).
void note_fetched(Queue& queue, const QMSG& message, Origin from) {
    queue.fetched = message;
    queue.fetched_from = from;
}

// How a message given to WinDispatchMsg came, from the queue's record of the one it handed out
// last: posted, or made by the window system (dispatched). A QMSG that the program made itself
// never was in the queue: the program dispatches it.
Delivery delivery_of(const Queue& queue, const QMSG& message, Origin& from) {
    if (!same_message(message, queue.fetched)) {
        from = Origin::ThisThread;
        return Delivery::Dispatched;
    }
    from = queue.fetched_from;
    return from == Origin::System ? Delivery::Dispatched : Delivery::Posted;
}

// WinPostMsg and WinSendMsg; `for_process`: on behalf of another process, by the channel.
BOOL post_message(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, bool for_process) {
    if (ipc::is_remote_handle(hwnd)) return ipc::post_remote(hwnd, msg, mp1, mp2);  // another process's
    QMSG message{hwnd, msg, mp1, mp2, now_ms(), {0, 0}, 0};
    if (!hwnd || is_own_window(hwnd)) {
        // Ours: the queue lives as long as this thread's anchor, and no lock is needed to find it.
        Queue* own = this_thread().queue.get();
        if (!own) {
            set_error(PMERR_NO_MSG_QUEUE);
            return FALSE;
        }
        return post_to(*own, message, for_process) ? TRUE : FALSE;
    }
    std::shared_ptr<Queue> queue;
    {
        std::lock_guard guard(core_lock());
        Window* window = window_from_handle(hwnd);
        if (!window || window == desktop() || !window->queue) {
            set_error(PMERR_INVALID_HWND);
            return FALSE;
        }
        queue = window->queue;
    }
    return post_to(*queue, message, for_process) ? TRUE : FALSE;
}

MRESULT send_message(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, bool for_process) {
    if (ipc::is_remote_handle(hwnd)) return ipc::send_remote(hwnd, msg, mp1, mp2);  // another process's
    if (is_own_window(hwnd)) {
        // A window being destroyed is still a window for its own thread until it is freed: in
        // its WM_DESTROY it may send to itself, and its children to it in theirs.
        auto* window = static_cast<Window*>(handle_object(hwnd, HandleKind::Window));
        Origin from = for_process ? Origin::OtherProcess : Origin::ThisThread;
        if (window) return call_window_proc(window, msg, mp1, mp2, Delivery::Sent, from);
    }
    std::shared_ptr<Queue> receiver;
    {
        std::lock_guard guard(core_lock());
        Window* window = window_from_handle(hwnd);
        if (!window || window == desktop() || !window->queue) {
            if (window) set_error(PMERR_INVALID_HWND);
            return nullptr;
        }
        receiver = window->queue;
    }
    if (receiver.get() == this_thread().queue.get()) {  // freed meanwhile: never wait on ourselves
        set_error(PMERR_INVALID_HWND);
        return nullptr;
    }
    Origin from = for_process ? Origin::OtherProcess : Origin::OtherThread;
    return send_to_other_thread(hwnd, receiver, msg, mp1, mp2, from);
}

}  // namespace

BOOL post_for_process(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return post_message(hwnd, msg, mp1, mp2, true);
}

MRESULT send_for_process(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return send_message(hwnd, msg, mp1, mp2, true);
}

}  // namespace pm::win

using namespace pm::win;
namespace gfx = pm::gfx;

extern "C" {

BOOL APIENTRY WinGetMsg(HAB hab, PQMSG qmsg, HWND filter, ULONG first, ULONG last) {
    Queue* queue = own_queue(hab);
    if (!queue || !qmsg) {
        if (!qmsg) set_error(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    for (;;) {
        uint64_t seen = 0;
        Origin from{};
        if (find_message(*queue, *qmsg, from, filter, first, last, PM_REMOVE, &seen)) {
            note_fetched(*queue, *qmsg, from);
            if (inspector()) [[unlikely]]
                tell_inspector(*queue);
            return qmsg->msg == WM_QUIT ? FALSE : TRUE;
        }
        present_pending(*queue);
        wait_for_work(*queue, HostInput::Wanted, seen, filter, first, last);
    }
}

BOOL APIENTRY WinPeekMsg(HAB hab, PQMSG qmsg, HWND filter, ULONG first, ULONG last, ULONG options) {
    Queue* queue = own_queue(hab);
    if (!queue || !qmsg) {
        if (!qmsg) set_error(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    Origin from{};
    if (!find_message(*queue, *qmsg, from, filter, first, last, options)) return FALSE;
    note_fetched(*queue, *qmsg, from);
    if ((options & PM_REMOVE) && inspector()) [[unlikely]]
        tell_inspector(*queue);
    return TRUE;
}

MRESULT APIENTRY WinDispatchMsg(HAB hab, PQMSG qmsg) {
    Queue* queue = own_queue(hab);
    if (!queue || !qmsg) {
        if (!qmsg) set_error(PMERR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!qmsg->hwnd) return nullptr;
    Window* window = own_window_from_handle(qmsg->hwnd);
    if (!window) return nullptr;
    bool input = qmsg->msg >= WM_MOUSEMOVE && qmsg->msg <= WM_CHAR;
    if (input && is_disabled(window)) return nullptr;  // a disabled window takes no input
    if (input) note_dispatched_input(*qmsg);
    Origin from = Origin::ThisThread;
    Delivery how = delivery_of(*queue, *qmsg, from);
    MRESULT result = call_window_proc(window, qmsg->msg, qmsg->mp1, qmsg->mp2, how, from);
    // A procedure that paints without validating would be asked again and again.
    if (qmsg->msg == WM_PAINT && handle_object(qmsg->hwnd, HandleKind::Window)) validate(window);
    return result;
}

MRESULT APIENTRY WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return send_message(hwnd, msg, mp1, mp2, false);
}

BOOL APIENTRY WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return post_message(hwnd, msg, mp1, mp2, false);
}

BOOL APIENTRY WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::shared_ptr<Queue> queue;
    {
        // A queue's handle is released under the core lock while its owner still holds it.
        std::lock_guard guard(core_lock());
        auto* raw = static_cast<Queue*>(handle_object(hmq, HandleKind::Queue));
        if (!raw) {
            set_error(PMERR_INVALID_HMQ);
            return FALSE;
        }
        queue = raw->shared_from_this();
    }
    QMSG message{0, msg, mp1, mp2, now_ms(), {0, 0}, 0};
    return post_to(*queue, message, false) ? TRUE : FALSE;
}

}  // extern "C"
