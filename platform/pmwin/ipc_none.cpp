// What a page lacks: other processes to exchange messages with, and eventfd.
//
// A page is one process with one thread. Its windows cannot be reached from outside and it
// reaches no other program's, so the channel between processes is absent: no listener starts
// and no handle is ever another process's. The queues' wake-up descriptor is only ever
// written by another thread, which a page does not have. The page has no files either (its
// start-up is quicker without them), so a number that names no file stands in for it: polled
// it is never ready, and nothing reads or writes it.
#include <sys/eventfd.h>

#include "ipc.h"

namespace pm::win::ipc {

void start_listener() {}
void stop_listener() {}
bool is_listener_thread() {
    return false;
}
bool is_remote_handle(HWND) {
    return false;
}
BOOL post_remote(HWND, ULONG, MPARAM, MPARAM) {
    return FALSE;
}
MRESULT send_remote(HWND, ULONG, MPARAM, MPARAM) {
    return nullptr;
}

}  // namespace pm::win::ipc

extern "C" int eventfd(unsigned int, int) {
    constexpr int kQuietDescriptor = 3;  // after standard input, output and error
    return kQuietDescriptor;
}
