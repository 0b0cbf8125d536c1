// The inspector's side of the window system; see inspector.h. The message path calls in here
// only when an inspector is set.
#include "inspector.h"

#include <mutex>

#include "core.h"
#include "trace.h"

namespace pm::win {
namespace inspecting {
std::atomic<Inspector*> current{nullptr};
}  // namespace inspecting

namespace {

std::atomic<bool> paused{false};
std::atomic<int> steps{0};  // messages the gate may still let through while paused

struct Running {
    InspectedMessage call;
    int depth;
};

// A thread's calls as the inspector saw them, and what it holds at the gate.
struct ThreadCalls {
    std::vector<Running> calls;
    InspectedMessage held;
    bool holding = false;
};

ThreadCalls& thread_calls() {
    thread_local ThreadCalls calls;
    return calls;
}

// Takes one step if one is left; false when none is.
bool take_step() {
    int left = steps.load(std::memory_order_acquire);
    while (left > 0) {
        if (steps.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel)) return true;
    }
    return false;
}

void pass_gate(Inspector& inspector, const InspectedMessage& call, ThreadCalls& mine) {
    mine.held = call;
    mine.holding = true;
    while (paused.load(std::memory_order_acquire) && !take_step()) inspector.wait_at_gate(call);
    mine.holding = false;
}

// Calls deeper than `depth` were left without a return the inspector saw (set meanwhile).
void forget_from(ThreadCalls& mine, int depth) {
    while (!mine.calls.empty() && mine.calls.back().depth >= depth) mine.calls.pop_back();
}

bool is_dead(const QMSG& message) {
    return message.hwnd && !handle_object(message.hwnd, HandleKind::Window);
}

InspectedMessage inspected(const Queue::Posted& posted) {
    const QMSG& message = posted.message;
    return {message.hwnd, message.msg, message.mp1, message.mp2, CallKind::Posted, posted.from};
}

}  // namespace

void set_inspector(Inspector* inspector) {
    inspecting::current.store(inspector, std::memory_order_release);
    note_inspector(inspector != nullptr);
}

std::vector<InspectedMessage> waiting_messages() {
    std::vector<InspectedMessage> out;
    Queue* queue = this_thread().queue.get();
    if (!queue) return out;
    // The two lists of posts in the order of posting, as WinGetMsg takes them (see Queue::posted).
    const Ring<Queue::Posted>& own = queue->own_posts;
    std::lock_guard guard(queue->lock);
    const std::deque<Queue::Posted>& foreign = queue->posted;
    size_t in_own = 0, in_foreign = 0;
    while (in_own < own.size() || in_foreign < foreign.size()) {
        bool from_foreign = in_own == own.size() ||
                            (in_foreign < foreign.size() && foreign[in_foreign].stamp <= own[in_own].stamp);
        const Queue::Posted& posted = from_foreign ? foreign[in_foreign++] : own[in_own++];
        if (!is_dead(posted.message)) out.push_back(inspected(posted));
    }
    return out;
}

std::vector<InspectedMessage> running_calls() {
    std::vector<InspectedMessage> out;
    for (const Running& running : thread_calls().calls) out.push_back(running.call);
    return out;
}

void pause_messages(bool pause) {
    steps.store(0, std::memory_order_release);
    paused.store(pause, std::memory_order_release);
}

bool messages_paused() {
    return paused.load(std::memory_order_acquire);
}

void step_message() {
    steps.fetch_add(1, std::memory_order_acq_rel);
}

bool held_message(InspectedMessage& out) {
    const ThreadCalls& mine = thread_calls();
    if (!mine.holding) return false;
    out = mine.held;
    return true;
}

namespace inspecting {

void enter(Inspector& inspector, const InspectedMessage& call, int depth) {
    ThreadCalls& mine = thread_calls();
    forget_from(mine, depth);
    if (paused.load(std::memory_order_acquire)) pass_gate(inspector, call, mine);
    mine.calls.push_back({call, depth});
    inspector.entered(call, depth);
}

void leave(Inspector& inspector, const InspectedMessage& call, int depth, MRESULT result) {
    forget_from(thread_calls(), depth);
    inspector.returned(call, depth, result);
}

}  // namespace inspecting
}  // namespace pm::win
