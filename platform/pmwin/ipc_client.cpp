// The client side of the channel: the requests to other processes behind WinPostMsg and
// WinSendMsg for their windows and behind `list_windows`, and the local handles that stand for
// those windows. ipc.h has the design; the listener that answers is in ipc_listener.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core.h"
#include "ipc_channel.h"

namespace pm::win::ipc {

// ---- Remote handles -----------------------------------------------------------------------

namespace {

// A handle kind of this file's own, above the core's kinds (the kind field has 4 bits).
constexpr HandleKind kRemoteHandleKind = HandleKind(0xF);

struct RemoteTarget {
    uint32_t pid = 0;
    HWND window = NULLHANDLE;
};

// (pid, window) -> the local handle standing for it; guarded by core_lock().
std::map<std::pair<uint32_t, HWND>, HWND>& remote_handles() {
    static std::map<std::pair<uint32_t, HWND>, HWND> table;
    return table;
}

HWND remote_handle_for(uint32_t pid, HWND window) {
    std::lock_guard guard(core_lock());
    auto& table = remote_handles();
    auto found = table.find({pid, window});
    if (found != table.end() && handle_object(found->second, kRemoteHandleKind)) return found->second;
    auto* target = new RemoteTarget{pid, window};
    HWND handle = handle_create(kRemoteHandleKind, target);
    if (!handle) {
        delete target;
        return NULLHANDLE;
    }
    table[{pid, window}] = handle;
    return handle;
}

}  // namespace

void release_remote_handles() {
    std::lock_guard guard(core_lock());
    for (auto& [key, handle] : remote_handles()) {
        delete static_cast<RemoteTarget*>(handle_object(handle, kRemoteHandleKind));
        handle_release(handle);
    }
    remote_handles().clear();
}

namespace {

std::optional<RemoteTarget> target_of(HWND hwnd) {
    std::lock_guard guard(core_lock());
    auto* target = static_cast<RemoteTarget*>(handle_object(hwnd, kRemoteHandleKind));
    if (!target) return std::nullopt;
    return *target;
}

}  // namespace

// ---- Client side --------------------------------------------------------------------------

namespace {

// Connects to `address` within the deadline. A listener whose queue of connections is full
// (a stopped or swamped process) makes a blocking connect wait for good: this one retries.
Status connect_within(int fd, const Address& address, uint64_t deadline_ms) {
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0) break;
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
            if (remaining_ms(deadline_ms) == 0) return Status::TimedOut;
            ::poll(nullptr, 0, 10);
            continue;
        }
        return (errno == ENOENT || errno == ECONNREFUSED) ? Status::NoSuchProcess : Status::ChannelError;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return Status::ChannelError;
    return Status::Ok;
}

// Connects to one address and makes sure the listener is the process `pid`, run by this user.
Descriptor connect_checked(const Address& address, uint32_t pid, Status& status) {
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        status = Status::ChannelError;
        return Descriptor();
    }
    status = connect_within(fd.get(), address, now_ms() + kAnswerTimeoutMs);
    if (status != Status::Ok) return Descriptor();
    ucred peer{};
    if (!peer_credentials(fd.get(), peer) || peer.uid != ::getuid() || uint32_t(peer.pid) != pid) {
        status = Status::NotSameUser;
        return Descriptor();
    }
    return fd;
}

// Connects to the listener of `pid` on the channel.
Descriptor connect_to(const Channel& channel, uint32_t pid, Status& status) {
    Address address;
    if (!channel.abstract) {
        if (!fill_address(address, socket_path(channel.directory, pid), false)) {
            status = Status::ChannelError;
            return Descriptor();
        }
        return connect_checked(address, pid, status);
    }
    status = Status::NoSuchProcess;
    std::multimap<uint32_t, std::string> listeners = abstract_listeners();
    auto [first, last] = listeners.equal_range(pid);
    for (auto name = first; name != last; ++name) {
        if (!fill_address(address, name->second, true)) continue;
        Descriptor fd = connect_checked(address, pid, status);
        if (fd) return fd;
    }
    return Descriptor();
}

// Waits for the answer to a send. Sends from other threads or processes to this thread are
// handled meanwhile, as a cross-thread send does, so a send that comes back does not deadlock.
bool wait_for_send_answer(int fd) {
    std::shared_ptr<Queue> own = this_thread().queue;
    if (!own) return wait_readable(fd, -1) == Readiness::Ready;
    for (;;) {
        deliver_cross_sends(*own);
        {
            std::lock_guard guard(own->lock);
            if (!own->sends.empty()) continue;
            own->owner_sleep = Queue::Sleep::OnFd;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {own->wake_fd, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        uint64_t count;
        if ((fds[1].revents & POLLIN) && ::read(own->wake_fd, &count, sizeof count) < 0) {
            // the counter was drained already
        }
        {
            std::lock_guard guard(own->lock);
            own->owner_sleep = Queue::Sleep::Awake;
        }
        if (n < 0 && errno != EINTR) return false;
        if (n > 0 && fds[0].revents) return true;
    }
}

bool valid_reply(const Reply& reply, const Request& request) {
    if (reply.magic != kMagic || reply.version != kVersion || reply.kind != request.kind) return false;
    if (reply.status > uint32_t(Status::Busy)) return false;
    return reply.count == 0 || (Kind(request.kind) == Kind::List && reply.count <= kMaxWindows);
}

// One request and its reply; window records of a list go to `windows`.
Status exchange(uint32_t pid, const Request& request, Reply& reply,
                std::vector<WindowRecord>* windows = nullptr) {
    std::string error;
    Channel channel;
    if (!open_channel(channel, error)) return Status::ChannelError;
    Status status;
    Descriptor fd = connect_to(channel, pid, status);
    if (!fd) return status;
    if (!write_all(fd.get(), &request, sizeof request)) return Status::ReceiverGone;
    bool answered = Kind(request.kind) == Kind::Send
                        ? wait_for_send_answer(fd.get())
                        : wait_readable(fd.get(), kAnswerTimeoutMs) == Readiness::Ready;
    // No answer in time is not the same as no receiver: the request may still be handled.
    if (!answered) return Status::TimedOut;
    bool timed_out = false;
    if (!read_all(fd.get(), &reply, sizeof reply, kAnswerTimeoutMs, &timed_out))
        return timed_out ? Status::TimedOut : Status::ReceiverGone;
    if (!valid_reply(reply, request)) return Status::BadReply;
    if (windows && reply.count) {
        windows->resize(reply.count);
        if (!read_all(fd.get(), windows->data(), reply.count * sizeof(WindowRecord), kAnswerTimeoutMs))
            return Status::BadReply;
    }
    return Status(reply.status);
}

Request make_request(Kind kind, HWND window, ULONG msg, uint32_t mp1, uint32_t mp2) {
    return {kMagic, kVersion, uint16_t(kind), window, msg, mp1, mp2, 0};
}

// The pids of the listeners on the channel, in order. Sockets left by processes that died
// without cleaning up are removed on the way (abstract names go with their sockets).
std::vector<uint32_t> listening_pids(const Channel& channel) {
    std::vector<uint32_t> pids;
    if (channel.abstract) {
        for (const auto& [pid, name] : abstract_listeners())
            if (pids.empty() || pids.back() != pid) pids.push_back(pid);
        return pids;
    }
    DIR* dir = ::opendir(channel.directory.c_str());
    if (!dir) return pids;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        uint32_t pid = 0;
        auto [end, problem] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (problem == std::errc() && pid > 0 && std::string_view(end) == ".sock") pids.push_back(pid);
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

void forget_if_dead(const Channel& channel, uint32_t pid) {
    if (!channel.abstract && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        ::unlink(socket_path(channel.directory, pid).c_str());
}

RemoteWindow from_record(const WindowRecord& record, uint32_t pid) {
    RemoteWindow window;
    window.pid = pid;
    window.window = record.window;
    window.parent = record.parent;
    window.class_name = read_field(record.class_name, sizeof record.class_name);
    window.text = utf8_from_cp437(read_field(record.text, sizeof record.text));
    window.handle = pid == uint32_t(::getpid()) ? record.window : remote_handle_for(pid, record.window);
    return window;
}

void list_process(const Channel& channel, uint32_t pid, ListResult& result) {
    Reply reply{};
    std::vector<WindowRecord> records;
    Status status = exchange(pid, make_request(Kind::List, 0, 0, 0, 0), reply, &records);
    if (status == Status::NoSuchProcess) {
        forget_if_dead(channel, pid);
        return;
    }
    if (status != Status::Ok) {
        result.problems.push_back("process " + std::to_string(pid) + ": " + describe(status));
        return;
    }
    for (const WindowRecord& record : records) result.windows.push_back(from_record(record, pid));
}

// Turns an MPARAM into the 32-bit number that crosses; a wider value is an address.
bool as_number(MPARAM mp, uint32_t& out) {
    auto value = uintptr_t(mp);
    out = uint32_t(value);
    return (value >> 31 >> 1) == 0;
}

void set_error_for(Status status) {
    switch (status) {
        case Status::Ok: set_error(0); break;
        case Status::QueueFull: set_error(PMERR_QUEUE_FULL); break;
        case Status::SentAsPost: set_error(0); break;
        case Status::ReceiverGone:
        case Status::NoSuchProcess: set_error(PMERR_RECEIVER_GONE); break;
        case Status::TimedOut: set_error(PMERR_NO_ANSWER); break;
        case Status::Busy: set_error(PMERR_QUEUE_FULL); break;
        case Status::NotNumbers: set_error(PMERR_INVALID_PARAMETER); break;
        default: set_error(PMERR_INVALID_HWND); break;
    }
}

}  // namespace

ListResult list_windows() {
    ListResult result;
    std::string error;
    Channel channel;
    if (!open_channel(channel, error)) {
        result.problems.push_back(error);
        return result;
    }
    for (uint32_t pid : listening_pids(channel)) list_process(channel, pid, result);
    return result;
}

Status post_to_process(uint32_t pid, HWND window, ULONG msg, uint32_t mp1, uint32_t mp2) {
    if (!carries_only_numbers(msg)) return Status::NotNumbers;
    Reply reply{};
    return exchange(pid, make_request(Kind::Post, window, msg, mp1, mp2), reply);
}

Status send_to_process(uint32_t pid, HWND window, ULONG msg, uint32_t mp1, uint32_t mp2, uint32_t& result) {
    result = 0;
    if (!carries_only_numbers(msg)) return Status::NotNumbers;
    Reply reply{};
    Status status = exchange(pid, make_request(Kind::Send, window, msg, mp1, mp2), reply);
    if (status == Status::Ok) result = reply.result;
    return status;
}

bool is_remote_handle(HWND hwnd) {
    return hwnd >> 28 == uint32_t(kRemoteHandleKind);
}

BOOL post_remote(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::optional<RemoteTarget> target = target_of(hwnd);
    uint32_t first, second;
    Status status = !target ? Status::WindowGone
                    : (!as_number(mp1, first) || !as_number(mp2, second))
                        ? Status::NotNumbers
                        : post_to_process(target->pid, target->window, msg, first, second);
    set_error_for(status);
    return status == Status::Ok || status == Status::SentAsPost ? TRUE : FALSE;
}

MRESULT send_remote(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    std::optional<RemoteTarget> target = target_of(hwnd);
    uint32_t first, second, result = 0;
    Status status = !target ? Status::WindowGone
                    : (!as_number(mp1, first) || !as_number(mp2, second))
                        ? Status::NotNumbers
                        : send_to_process(target->pid, target->window, msg, first, second, result);
    set_error_for(status);
    return MRESULT(uintptr_t(result));
}

}  // namespace pm::win::ipc
