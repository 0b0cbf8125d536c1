// A thread's own state in the window system: its anchor block, its queue, how deep its sends
// nest, and its last error (what WinGetLastError reports).
//
// The state is thread_local and made at a thread's first call. A thread that ends while still
// connected is torn down as WinTerminate would do it: its windows get WM_DESTROY and leave the
// desktop, its queue closes (failing the sends that wait in it) and its anchor block goes. The
// main thread is left alone: when it ends, the process ends, and its windows go with the
// display connection.
#include <thread>

#include "core.h"

namespace pm::win {
namespace {
const std::thread::id main_thread_id = std::this_thread::get_id();  // set while the process starts
}  // namespace

ThreadState::~ThreadState() {
    bool main_thread = std::this_thread::get_id() == main_thread_id;
    if (!main_thread && anchor) {
        WinTerminate(anchor->handle);
    } else if (!main_thread && queue) {
        WinDestroyMsgQueue(queue->handle);
    }
    if (queue) close_queue(*queue);
}

Anchor* own_anchor(HAB hab) {
    Anchor* mine = this_thread().anchor;
    return mine && hab && mine->handle == hab ? mine : nullptr;
}

ThreadState& this_thread() {
    thread_local ThreadState state;
    return state;
}

// The error is kept with its severity, as WinGetLastError hands it out; 0 clears it.
void set_error(ERRORID code) {
    this_thread().error = code ? ((ERRORID(SEVERITY_ERROR) << 16) | code) : 0;
}

ERRORID last_error() {
    return this_thread().error;
}

}  // namespace pm::win
