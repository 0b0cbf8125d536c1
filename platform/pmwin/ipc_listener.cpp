// The listener: the thread that serves other processes' requests for this one's windows, on
// the process's socket, and the threads it hands their sends to. ipc.h has the design; the
// requests come from the client side, ipc_client.cpp.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "core.h"
#include "host/program_name.h"
#include "ipc_channel.h"

namespace pm::win::ipc {

// ---- The listener -------------------------------------------------------------------------
//
// One thread owns the listening socket and every connection until its request has come whole:
// it waits on all of them at once, so a peer that trickles its bytes or never writes holds up
// nobody, and each connection has a deadline for its whole request. Lists and posts are
// answered there and then. A send is handed to a thread of its own, which waits as long as the
// window's thread takes; the listener meanwhile serves everyone else.

namespace {

thread_local bool on_listener_thread = false;

std::string random_suffix() {
    uint64_t value = 0;
    if (::getrandom(&value, sizeof value, 0) != sizeof value)
        value = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ uint64_t(::getpid())
                                                                                            << 32;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)value);
    return text;
}

struct Sender {
    std::thread thread;
    std::atomic<bool> done{false};
};

struct Listener {
    Descriptor socket;
    Descriptor stop;   // eventfd: the process's last anchor block is going away
    std::string path;  // the socket file; empty for an abstract name
    std::thread thread;
    std::list<Sender> senders;  // touched by the listener thread only
};

std::mutex& listener_lock() {
    static std::mutex lock;
    return lock;
}
// Never destroyed: a process that exits without WinTerminate must not join the thread from a
// static destructor. Its socket file is removed at exit all the same.
std::unique_ptr<Listener>& the_listener() {
    static auto* listener = new std::unique_ptr<Listener>;
    return *listener;
}

void remove_socket_at_exit() {
    if (std::unique_ptr<Listener>& listener = the_listener(); listener && !listener->path.empty())
        ::unlink(listener->path.c_str());
}

void report_once(const std::string& problem) {
    static std::once_flag once;
    std::call_once(once, [&] {
        std::fprintf(stderr, "%s: other programs cannot send messages to this one: %s\n",
                     host::program_name(), problem.c_str());
    });
}

// The window a request names, if it may receive messages from outside.
bool is_addressable(HWND hwnd) {
    std::lock_guard guard(core_lock());
    auto* window = static_cast<Window*>(handle_object(hwnd, HandleKind::Window));
    return window && window != desktop() && !window->destroying && window->queue;
}

std::string class_name_of(const Window* window) {
    if (!window->window_class) return {};
    if (window->window_class->index) return "#" + std::to_string(window->window_class->index);
    return window->window_class->name;
}

void add_record(std::vector<WindowRecord>& records, const Window* window) {
    if (records.size() >= kMaxWindows || window->destroying) return;
    WindowRecord record{};
    record.window = window->handle;
    record.parent = window->parent == desktop() ? 0 : window->parent->handle;
    record.pid = uint32_t(::getpid());
    copy_field(record.class_name, sizeof record.class_name, class_name_of(window));
    copy_field(record.text, sizeof record.text, window->text);
    records.push_back(record);
}

// Windows of classes the program registered, below a top-level window.
void add_program_windows(std::vector<WindowRecord>& records, const Window* parent) {
    for (const Window* child : parent->children) {
        if (child->window_class && !child->window_class->index) add_record(records, child);
        add_program_windows(records, child);
    }
}

std::vector<WindowRecord> window_records() {
    std::vector<WindowRecord> records;
    std::lock_guard guard(core_lock());  // the tree and the texts are written under it
    for (const Window* window : desktop()->children) {
        if (window->role != WindowRole::TopLevel) continue;
        add_record(records, window);
        add_program_windows(records, window);
    }
    return records;
}

bool well_formed(const Request& request) {
    if (request.magic != kMagic || request.version != kVersion || request.reserved != 0) return false;
    switch (Kind(request.kind)) {
        case Kind::List: return !request.window && !request.message && !request.mp1 && !request.mp2;
        case Kind::Post:
        case Kind::Send: return true;
    }
    return false;
}

// A post from outside obeys the queue's bound whatever the message: WM_QUIT, which a program
// may always post to itself, included, so another process cannot fill memory with it.
bool queue_has_room(HWND hwnd) {
    std::shared_ptr<Queue> queue;
    {
        std::lock_guard guard(core_lock());
        auto* window = static_cast<Window*>(handle_object(hwnd, HandleKind::Window));
        if (window) queue = window->queue;
    }
    if (!queue) return true;  // WinPostMsg says what is wrong
    std::lock_guard guard(queue->lock);
    return queue->posted.size() + queue->own_post_count.load(std::memory_order_relaxed) < queue->capacity;
}

Status post_here(const Request& request) {
    if (!queue_has_room(request.window)) return Status::QueueFull;
    set_error(0);
    if (post_for_process(request.window, request.message, MPFROMLONG(request.mp1), MPFROMLONG(request.mp2)))
        return Status::Ok;
    return (last_error() & 0xFFFF) == PMERR_QUEUE_FULL ? Status::QueueFull : Status::WindowGone;
}

// Messages that, sent, may not return until the user acts: a system command can start moving
// or sizing the frame from the keyboard or open the system menu, a key can start menu mode,
// each in a loop of its own inside the send. From outside they are posted instead.
bool may_wait_for_the_user(ULONG msg) {
    return msg == WM_SYSCOMMAND || msg == WM_CHAR;
}

Status send_here(const Request& request, uint32_t& result) {
    ThreadState& state = this_thread();
    if (!state.queue) {  // a send needs a queue of this thread's own to wait on
        HAB hab = state.anchor ? state.anchor->handle : WinInitialize(0);
        if (hab) WinCreateMsgQueue(hab, 0);
    }
    set_error(0);
    MRESULT answer = send_for_process(request.window, request.message, MPFROMLONG(request.mp1),
                                      MPFROMLONG(request.mp2));
    ERRORID error = last_error() & 0xFFFF;
    if (error == PMERR_RECEIVER_GONE) return Status::ReceiverGone;
    if (error == PMERR_INVALID_HWND) return Status::WindowGone;
    result = uint32_t(uintptr_t(answer));
    return Status::Ok;
}

// Writes a reply without waiting: a fresh connection's buffer holds far more than a reply.
void write_reply(int fd, const Reply& reply, const std::vector<WindowRecord>& records = {}) {
    timeval limit{kRequestTimeoutMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (write_all(fd, &reply, sizeof reply) && !records.empty())
        write_all(fd, records.data(), records.size() * sizeof(WindowRecord));
}

// A send on a thread of its own: its anchor block and queue live as long as the send.
void run_sender(Sender* sender, Descriptor connection, Request request) {
    on_listener_thread = true;
    Reply reply{kMagic, kVersion, request.kind, 0, 0, 0};
    reply.status = uint32_t(send_here(request, reply.result));
    write_reply(connection.get(), reply);
    connection.reset();
    ThreadState& state = this_thread();
    if (state.queue) WinDestroyMsgQueue(state.queue->handle);
    if (state.anchor) WinTerminate(state.anchor->handle);
    sender->done.store(true, std::memory_order_release);
}

void reap_senders(Listener& listener, bool all) {
    for (auto sender = listener.senders.begin(); sender != listener.senders.end();) {
        if (!all && !sender->done.load(std::memory_order_acquire)) {
            ++sender;
            continue;
        }
        sender->thread.join();
        sender = listener.senders.erase(sender);
    }
}

// Answers a whole request: at once, or for a send by handing the connection to a sender.
void answer(Listener& listener, Descriptor connection, const Request& request) {
    Reply reply{kMagic, kVersion, request.kind, uint32_t(Status::Refused), 0, 0};
    std::vector<WindowRecord> records;
    Kind kind = Kind(request.kind);
    if (!well_formed(request)) {
        write_reply(connection.get(), reply);
        return;
    }
    Status status = Status::Ok;
    if (kind == Kind::List) {
        records = window_records();
        reply.count = uint32_t(records.size());
    } else if (!carries_only_numbers(request.message)) {
        status = Status::NotNumbers;
    } else if (!is_addressable(request.window)) {
        status = Status::WindowGone;
    } else if (kind == Kind::Post) {
        status = post_here(request);
    } else if (may_wait_for_the_user(request.message)) {
        status = post_here(request);
        if (status == Status::Ok) status = Status::SentAsPost;
    } else {
        reap_senders(listener, false);
        if (listener.senders.size() >= kMaxSendsInProgress) {
            status = Status::Busy;
        } else {
            Sender& sender = listener.senders.emplace_back();
            sender.thread = std::thread(run_sender, &sender, std::move(connection), request);
            return;
        }
    }
    reply.status = uint32_t(status);
    write_reply(connection.get(), reply, records);
}

// A connection whose request is still coming.
struct Pending {
    Descriptor fd;
    uint64_t deadline_ms = 0;
    Request request{};
    size_t received = 0;
};

// Takes every connection waiting to be accepted. Another user's is closed unread. False when
// the process is out of descriptors: the rest wait, and the caller pauses before trying again
// rather than spin on a socket that stays readable.
bool accept_all(Listener& listener, std::deque<Pending>& pending) {
    for (;;) {
        Descriptor connection(
            ::accept4(listener.socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection) return errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM;
        ucred peer{};
        if (!peer_credentials(connection.get(), peer) || peer.uid != ::getuid()) continue;
        if (pending.size() >= kMaxPendingConnections) pending.pop_front();  // the longest waiting
        pending.push_back({std::move(connection), now_ms() + kRequestTimeoutMs, {}, 0});
    }
}

// Reads what has come of a request; false when the connection is done with (answered,
// closed or broken).
bool receive(Listener& listener, Pending& connection) {
    auto* bytes = reinterpret_cast<char*>(&connection.request);
    for (;;) {
        ssize_t n = ::recv(connection.fd.get(), bytes + connection.received,
                           sizeof(Request) - connection.received, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
        connection.received += size_t(n);
        if (connection.received == sizeof(Request)) {
            answer(listener, std::move(connection.fd), connection.request);
            return false;
        }
    }
}

void run_listener(Listener* listener) {
    on_listener_thread = true;
    std::deque<Pending> pending;
    std::vector<pollfd> fds;
    uint64_t accept_again_ms = 0;  // after running out of descriptors
    for (;;) {
        bool accepting = now_ms() >= accept_again_ms;
        fds.assign({{accepting ? listener->socket.get() : -1, POLLIN, 0}, {listener->stop.get(), POLLIN, 0}});
        uint64_t soonest = accepting ? UINT64_MAX : accept_again_ms;
        for (const Pending& connection : pending) {
            fds.push_back({connection.fd.get(), POLLIN, 0});
            soonest = std::min(soonest, connection.deadline_ms);
        }
        int timeout = soonest == UINT64_MAX ? -1 : remaining_ms(soonest);
        int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR) break;
        if (fds[1].revents) break;
        // Requests that came, then the deadlines, then new connections.
        std::deque<Pending> kept;
        uint64_t now = now_ms();
        for (size_t i = 0; i < pending.size(); ++i) {
            Pending& connection = pending[i];
            if (n > 0 && fds[i + 2].revents && !receive(*listener, connection)) continue;
            if (now >= connection.deadline_ms) continue;  // too slow: closed without an answer
            kept.push_back(std::move(connection));
        }
        pending = std::move(kept);
        if (n > 0 && fds[0].revents && !accept_all(*listener, pending)) accept_again_ms = now_ms() + 100;
        reap_senders(*listener, false);
    }
    pending.clear();
    reap_senders(*listener, true);
    ThreadState& state = this_thread();
    if (state.queue) WinDestroyMsgQueue(state.queue->handle);
    if (state.anchor) WinTerminate(state.anchor->handle);
}

std::unique_ptr<Listener> open_listener(std::string& error) {
    Channel channel;
    if (!open_channel(channel, error)) return nullptr;
    auto listener = std::make_unique<Listener>();
    Address address;
    std::string name;
    if (channel.abstract) {
        name = abstract_prefix() + std::to_string(::getpid()) + "." + random_suffix();
        fill_address(address, name, true);
    } else {
        listener->path = name = socket_path(channel.directory, uint32_t(::getpid()));
        if (!fill_address(address, listener->path, false)) {
            error = listener->path + " is too long for a socket name";
            return nullptr;
        }
        ::unlink(listener->path.c_str());  // left by an earlier process with our pid
    }
    listener->socket = Descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    listener->stop = Descriptor(::eventfd(0, EFD_CLOEXEC));
    if (!listener->socket || !listener->stop ||
        ::bind(listener->socket.get(), reinterpret_cast<sockaddr*>(&address.address), address.length) != 0 ||
        ::listen(listener->socket.get(), SOMAXCONN) != 0) {
        error = "cannot listen on " + (channel.abstract ? "@" + name : name) + ": " + std::strerror(errno);
        return nullptr;
    }
    return listener;
}

}  // namespace

void start_listener() {
    std::lock_guard guard(listener_lock());
    if (the_listener()) return;
    std::string error;
    std::unique_ptr<Listener> listener = open_listener(error);
    if (!listener) {
        report_once(error);
        return;
    }
    static std::once_flag at_exit;
    std::call_once(at_exit, [] { std::atexit(remove_socket_at_exit); });
    listener->thread = std::thread(run_listener, listener.get());
    the_listener() = std::move(listener);
}

void stop_listener() {
    std::unique_ptr<Listener> listener;
    {
        std::lock_guard guard(listener_lock());
        listener = std::move(the_listener());
    }
    if (listener) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(listener->stop.get(), &one, sizeof one);
        listener->thread.join();
        if (!listener->path.empty()) ::unlink(listener->path.c_str());
    }
    release_remote_handles();
}

bool is_listener_thread() {
    return on_listener_thread;
}

}  // namespace pm::win::ipc
