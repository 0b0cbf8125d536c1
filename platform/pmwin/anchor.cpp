// Connecting threads to the window system: anchor blocks, queues, and the host behind them.
//
// The first WinInitialize of the process opens the host (the display, or the headless
// desktop). Without a display it says so in one line on stderr and fails; every later call
// then fails cleanly with the null handles the program passes on, so nothing hangs.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "core.h"
#include "host/program_name.h"
#include "ipc.h"
#include "resources.h"
#include "trace.h"

namespace pm::win {

namespace {

// Ties each thread to the window system through an anchor and at most one queue, both kept in the
// thread's ThreadState. WinInitialize opens the shared host if needed and creates the anchor;
// WinCreateMsgQueue then needs that anchor, and WinTerminate takes down a remaining queue before
// the anchor. The host state and the anchor count are shared by the process and change under the
// core lock. The count starts the ipc listener with the first anchor and stops it with the last.
// Damaged or absent resources are also reported here.
enum class HostState { Closed, Open, Failed };
HostState host_state = HostState::Closed;
host::Host* opened_host = nullptr;  // tests install a fresh host between runs
// Anchors of threads other than the ipc listener's. The step from 0 to 1 starts the listener, the
// step from 1 to 0 stops it.
int live_anchors = 0;
std::thread::id host_thread_id;
constexpr size_t kDefaultQueueSize = 256;
constexpr size_t kMaxQueueSize = 65536;

// A failure sticks: later calls return false without trying again or printing the message twice.
// Only a different host instance resets the state to Closed and allows a new attempt.
bool open_host() {
    std::lock_guard guard(core_lock());
    if (opened_host != &host::instance()) host_state = HostState::Closed;
    if (host_state == HostState::Open) return true;
    if (host_state == HostState::Failed) return false;
    opened_host = &host::instance();
    std::string error;
    if (!host::instance().open(error)) {
        host_state = HostState::Failed;
        std::fprintf(stderr, "%s: %s\n", host::program_name(), error.c_str());
        return false;
    }
    host_state = HostState::Open;
    // The thread that opens the host stays the host thread, whichever threads initialize later.
    host_thread_id = std::this_thread::get_id();
    return true;
}

}  // namespace

host::Host& the_host() {
    return host::instance();
}

bool host_is_open() {
    return host_state == HostState::Open;
}

bool is_host_thread() {
    return host_state == HostState::Open && host_thread_id == std::this_thread::get_id();
}

void report_damaged_resource(const char* kind, ULONG id) {
    static std::mutex lock;
    static std::set<std::pair<std::string, ULONG>> reported;
    std::lock_guard guard(lock);
    // emplace yields false for a pair already in the set, so each kind and ID is printed once per
    // process, however often the program retries the load.
    if (!reported.emplace(kind, id).second) return;
    std::fprintf(stderr, "%s: the %s resource %lu is damaged and was not loaded\n", host::program_name(),
                 kind, static_cast<unsigned long>(id));
}

void refuse_damaged_resource(const char* kind, ULONG id) {
    set_error(PMERR_INVALID_RESOURCE_FORMAT);
    report_damaged_resource(kind, id);
}

std::optional<std::span<const uint8_t>> find_resource(HMODULE module, USHORT type, USHORT id) {
    auto bytes = res::find(module, type, id);
    if (!bytes) set_error(PMERR_RESOURCE_NOT_FOUND);
    return bytes;
}

}  // namespace pm::win

using namespace pm::win;
namespace gfx = pm::gfx;

namespace pm::win {
namespace {
thread_local int terminate_result = -1;  // what this thread's last WinTerminate returned
}  // namespace
int last_terminate_result() {
    return terminate_result;
}
}  // namespace pm::win

extern "C" {

HAB APIENTRY WinInitialize(ULONG) {
    ThreadState& state = this_thread();
    if (state.anchor) {
        set_error(PMERR_ALREADY_INITIALIZED);
        return NULLHANDLE;
    }
    // The font is needed for the first window; finding it overlaps opening the display.
    gfx::Font::start_system_lookup();
    if (!open_host()) {
        set_error(PMERR_NO_DISPLAY);
        return NULLHANDLE;
    }
    register_builtin_classes();
    auto* anchor = new Anchor;
    anchor->thread = std::this_thread::get_id();
    anchor->handle = handle_create(HandleKind::Anchor, anchor);
    state.anchor = anchor;
    bool first;
    {
        std::lock_guard guard(core_lock());
        // The listener test comes first, so its thread skips the increment altogether;
        // WinTerminate skips the decrement by the same test, which keeps the count balanced.
        first = !ipc::is_listener_thread() && ++live_anchors == 1;  // its own anchor does not count
    }
    if (first) ipc::start_listener();
    return anchor->handle;
}

BOOL APIENTRY WinTerminate(HAB hab) {
    trace_call("WinTerminate");
    Anchor* anchor = own_anchor(hab);
    // Recorded before the early return, so a refused call counts as the last result too.
    terminate_result = anchor ? TRUE : FALSE;
    if (!anchor) {
        set_error(PMERR_INVALID_HAB);
        return FALSE;
    }
    // The queue goes while the anchor still exists, because WinDestroyMsgQueue clears the anchor's
    // reference to it.
    if (anchor->queue) WinDestroyMsgQueue(anchor->queue->handle);
    handle_release(hab);
    this_thread().anchor = nullptr;
    delete anchor;
    bool last;
    {
        std::lock_guard guard(core_lock());
        last = !ipc::is_listener_thread() && --live_anchors == 0;
    }
    if (last) ipc::stop_listener();
    if (last) release_pointers_of_process();
    if (last) release_accel_tables_of_process();
    // Drops any error left by the teardown calls above, so success leaves none behind.
    set_error(0);
    return TRUE;
}

ERRORID APIENTRY WinGetLastError(HAB hab) {
    ERRORID error = last_error();
    // Without a valid anchor the stored error is returned but not cleared; if there is none, the
    // result carries the severity in its upper 16 bits and PMERR_INVALID_HAB in the lower. With a
    // valid anchor, reading resets the error, so a second call gives 0.
    if (!own_anchor(hab)) return error ? error : ((SEVERITY_ERROR << 16) | PMERR_INVALID_HAB);
    this_thread().error = 0;
    return error;
}

HMQ APIENTRY WinCreateMsgQueue(HAB hab, LONG queue_size) {
    Anchor* anchor = own_anchor(hab);
    if (!anchor) {
        set_error(PMERR_INVALID_HAB);
        return NULLHANDLE;
    }
    if (anchor->queue) {
        set_error(PMERR_MSG_QUEUE_ALREADY_EXISTS);
        return NULLHANDLE;
    }
    // The sign is tested before the cast, which would turn -1 into a huge size. 65536 is accepted,
    // 65537 refused, and 0 selects the default of 256 below.
    if (queue_size < 0 || size_t(queue_size) > kMaxQueueSize) {
        set_error(PMERR_PARAMETER_OUT_OF_RANGE);
        return NULLHANDLE;
    }
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        set_error(PMERR_INVALID_PARAMETER);
        return NULLHANDLE;
    }
    auto queue = std::make_shared<Queue>();
    queue->anchor = hab;
    queue->thread = std::this_thread::get_id();
    queue->capacity = queue_size ? size_t(queue_size) : kDefaultQueueSize;
    queue->wake_fd = fd;
    queue->handle = handle_create(HandleKind::Queue, queue.get());
    anchor->queue = queue;
    this_thread().queue = queue;
    return queue->handle;
}

// Only the thread owning the queue can destroy it. Windows go first, while the queue still works,
// then the queue is closed, its descriptor and its handle.
BOOL APIENTRY WinDestroyMsgQueue(HMQ hmq) {
    trace_call("WinDestroyMsgQueue");
    Queue* queue = this_thread().queue.get();
    if (!queue || !hmq || queue->handle != hmq) {
        set_error(PMERR_INVALID_HMQ);
        return FALSE;
    }
    destroy_windows_of_queue(*queue);
    close_queue(*queue);
    {
        // Closing and setting -1 happen under one lock, so a holder of it never finds the number
        // of a closed descriptor, which the system may reuse.
        std::lock_guard guard(queue->lock);
        close(queue->wake_fd);
        queue->wake_fd = -1;
    }
    {
        std::lock_guard guard(core_lock());  // WinPostQueueMsg looks queues up under it
        handle_release(hmq);
    }
    ThreadState& state = this_thread();
    std::shared_ptr<Queue> keep = state.queue;  // the object outlives its handle
    if (state.anchor) state.anchor->queue.reset();
    state.queue.reset();
    return TRUE;
}

}  // extern "C"
