// The window system seen from inside, for whoever shows a program at work (the browser page's
// panels): the messages posted to a thread and not yet fetched, the window procedures running
// now, and a gate that holds the thread before a window procedure receives its next message.
//
// One inspector at a time (set_inspector). Without one, the message path pays one load of a
// pointer per message and per post. With one, the window system tells it when a window
// procedure is entered and returns and when a thread's queue of posted messages changes, and
// keeps each thread's running calls for running_calls(). While messages are paused
// (pause_messages), every message a window procedure would receive, sent or fetched, stops at
// the gate: the inspector's wait_at_gate() is called, on the receiving thread, until
// step_message() lets one through or pause_messages(false) lets all of them go. How a thread
// waits there is the inspector's to say (a page must hand its one thread back to the browser).
#pragma once

#include <pm.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "trace.h"

namespace pm::win {

// How a message reached the window procedure: sent (a direct call), posted (put in the queue
// and fetched by the loop) or dispatched (made by the window system, such as input and
// painting, or a message the program made itself). The same record of the queue as the trace's.
enum class CallKind : uint8_t { Sent, Posted, Dispatched };

struct InspectedMessage {
    HWND hwnd = 0;
    ULONG msg = 0;
    MPARAM mp1 = nullptr, mp2 = nullptr;
    CallKind how = CallKind::Posted;
    Origin from = Origin::ThisThread;  // who sent or posted it (trace.h)
};

class Inspector {
public:
    virtual ~Inspector() = default;
    // A window procedure is entered for `call`, `depth` calls deep on this thread (1 outermost);
    // after the gate let it through.
    virtual void entered(const InspectedMessage& /*call*/, int /*depth*/) {}
    virtual void returned(const InspectedMessage& /*call*/, int /*depth*/, MRESULT /*result*/) {}
    // A message was posted to `queue`, or taken from it (on the thread that did it).
    virtual void queue_changed(HMQ /*queue*/) {}
    // The gate holds `call` (the thread's next message): wait, the host's way, until something
    // may have changed (a step, the end of the pause); the gate asks again after each return.
    virtual void wait_at_gate(const InspectedMessage& call) = 0;
};

// nullptr removes it. Set it before the threads that it watches start, or while they wait.
void set_inspector(Inspector* inspector);
namespace inspecting {
extern std::atomic<Inspector*> current;
}  // namespace inspecting
inline Inspector* inspector() {
    return inspecting::current.load(std::memory_order_acquire);
}

// The calling thread's posted messages not yet fetched, oldest first (WM_QUIT included).
std::vector<InspectedMessage> waiting_messages();
// The calling thread's window procedures running now, outermost first, as the inspector saw
// them entered (empty while none is set).
std::vector<InspectedMessage> running_calls();

// Pauses every thread's messages at the gate, or lets them go. Steps not yet taken are dropped.
void pause_messages(bool paused);
bool messages_paused();
// While paused: lets the next message through the gate (each call one more).
void step_message();
// The message the calling thread holds at the gate now, if it does.
bool held_message(InspectedMessage& out);

// For the window system itself (messages.cpp).
namespace inspecting {
// Called with the inspector set: the gate, then the record of the call.
void enter(Inspector& inspector, const InspectedMessage& call, int depth);
void leave(Inspector& inspector, const InspectedMessage& call, int depth, MRESULT result);
}  // namespace inspecting

}  // namespace pm::win
