// Messages between processes: the socket directory, the wire records, the listener that
// serves other processes, and the client side behind WinPostMsg / WinSendMsg for their
// windows. The overview of the design is in ipc.h.
#include "ipc.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <list>
#include <map>
#include <utility>

#include "core.h"
#include "host/program_name.h"

namespace pm::win::ipc {
namespace {

// ---- Wire records -------------------------------------------------------------------------

constexpr uint32_t kMagic = 0x47534D54;  // "TMSG" in the machine's byte order
constexpr uint16_t kVersion = 1;
enum class Kind : uint16_t { List = 1, Post = 2, Send = 3 };

struct Request {
    uint32_t magic;
    uint16_t version;
    uint16_t kind;
    uint32_t window, message, mp1, mp2;
    uint32_t reserved;  // zero
};
static_assert(sizeof(Request) == 28);

struct Reply {
    uint32_t magic;
    uint16_t version;
    uint16_t kind;
    uint32_t status, result;
    uint32_t count;  // window records that follow a list reply
};
static_assert(sizeof(Reply) == 20);

struct WindowRecord {
    uint32_t window, parent, pid;
    char class_name[48];  // zero-terminated, cut to fit
    char text[100];
};
static_assert(sizeof(WindowRecord) == 160);

constexpr uint32_t kMaxWindows = 256;
constexpr int kRequestTimeoutMs = 2000;  // for a whole request: a peer that trickles is dropped
constexpr int kAnswerTimeoutMs = 5000;   // list and post; a send waits as long as it takes
// Connections whose request has not all come yet; a new one beyond this drops the oldest.
constexpr size_t kMaxPendingConnections = 64;
// Sends from outside in progress at once, each on a thread of its own; more are refused.
constexpr size_t kMaxSendsInProgress = 8;

// Messages below WM_USER whose parameters and result are plain numbers.
constexpr ULONG kNumericSystemMessages[] = {WM_NULL, WM_COMMAND, WM_SYSCOMMAND, WM_HELP,
                                            WM_CLOSE, WM_QUIT, WM_CHAR};

// ---- Descriptors and sockets --------------------------------------------------------------

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

bool write_all(int fd, const void* data, size_t size) {
    auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

// Waits until `fd` is readable (or hung up).
enum class Readiness { Ready, TimedOut };
Readiness wait_readable(int fd, int timeout_ms) {
    pollfd wanted{fd, POLLIN, 0};
    for (;;) {
        int n = ::poll(&wanted, 1, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? Readiness::Ready : Readiness::TimedOut;
    }
}

uint64_t now_ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

int remaining_ms(uint64_t deadline_ms) {
    uint64_t now = now_ms();
    return now >= deadline_ms ? 0 : int(std::min<uint64_t>(deadline_ms - now, 1u << 30));
}

// Reads exactly `size` bytes, all of them within the timeout; false on end, error or timeout
// (`timed_out` tells which).
bool read_all(int fd, void* data, size_t size, int timeout_ms, bool* timed_out = nullptr) {
    auto* bytes = static_cast<char*>(data);
    uint64_t deadline = now_ms() + uint64_t(timeout_ms);
    if (timed_out) *timed_out = false;
    while (size > 0) {
        if (wait_readable(fd, remaining_ms(deadline)) != Readiness::Ready) {
            if (timed_out) *timed_out = true;
            return false;
        }
        ssize_t n = ::recv(fd, bytes, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

bool peer_credentials(int fd, ucred& peer) {
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer;
}

std::string socket_path(const std::string& directory, uint32_t pid) {
    return directory + "/" + std::to_string(pid) + ".sock";
}

// A socket's address: a path in the socket directory, or a name in the abstract namespace
// (no file at all), which `abstract` marks.
struct Address {
    sockaddr_un address{};
    socklen_t length = 0;
};

bool fill_address(Address& out, const std::string& name, bool abstract) {
    out = {};
    out.address.sun_family = AF_UNIX;
    size_t offset = abstract ? 1 : 0;  // an abstract name starts with a zero byte
    if (name.size() + offset >= sizeof out.address.sun_path) return false;
    std::memcpy(out.address.sun_path + offset, name.data(), name.size());
    out.length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
    return true;
}

// The longest path of a socket in `directory` (for the largest pid there can be).
bool fits_socket_names(const std::string& directory) {
    return socket_path(directory, 4194304).size() < sizeof(sockaddr_un{}.sun_path);
}

void copy_field(char* field, size_t size, const std::string& value) {
    size_t count = std::min(value.size(), size - 1);
    std::memcpy(field, value.data(), count);
    std::memset(field + count, 0, size - count);
}

std::string read_field(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// ---- Remote handles -----------------------------------------------------------------------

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

void release_remote_handles() {
    std::lock_guard guard(core_lock());
    for (auto& [key, handle] : remote_handles()) {
        delete static_cast<RemoteTarget*>(handle_object(handle, kRemoteHandleKind));
        handle_release(handle);
    }
    remote_handles().clear();
}

std::optional<RemoteTarget> target_of(HWND hwnd) {
    std::lock_guard guard(core_lock());
    auto* target = static_cast<RemoteTarget*>(handle_object(hwnd, kRemoteHandleKind));
    if (!target) return std::nullopt;
    return *target;
}

}  // namespace

// ---- The channel ----------------------------------------------------------------------------

std::string socket_directory(std::string& error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') {
        error = "XDG_RUNTIME_DIR is not set: the channel uses abstract socket names, no directory";
        return {};
    }
    std::string directory = std::string(runtime) + "/tamsel";
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + directory + ": " + std::strerror(errno);
        return {};
    }
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0) {
        error = "cannot read " + directory + ": " + std::strerror(errno);
        return {};
    }
    if (!S_ISDIR(info.st_mode)) error = directory + " is not a directory";
    else if (info.st_uid != ::getuid()) error = directory + " belongs to another user";
    else if (info.st_mode & 077) error = directory + " is open to other users (it must be 0700)";
    else if (!fits_socket_names(directory))
        error = directory + " is too long a path for socket names (at most " +
                std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) + " bytes with the file name)";
    return error.empty() ? directory : std::string();
}

namespace {

// Where the listeners of this user are: sockets in the user's runtime directory, or, without
// one, names in the abstract namespace, "tamsel-<uid>/<pid>.<random>". The abstract namespace
// has no files another user could create first, and the random part makes a listener's name
// unguessable, so nobody can take it before the process does. Anyone may make a name that
// looks like ours: a client uses only names held by a process of this user's (see
// abstract_listeners), and checks the peer's credentials once connected, as it would anyway.
struct Channel {
    bool abstract = false;
    std::string directory;  // when not abstract
};

bool open_channel(Channel& channel, std::string& error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') {
        channel.abstract = true;
        return true;
    }
    channel.directory = socket_directory(error);
    return !channel.directory.empty();
}

std::string abstract_prefix() { return "tamsel-" + std::to_string(::getuid()) + "/"; }

// Whether the socket `inode` is open in the process `pid`, and that process is this user's.
// Only a process of one's own lets its descriptors be read, so this tells a listener of ours
// from anyone's decoy without connecting to it: a decoy whose queue is kept full would
// otherwise cost a connect's whole timeout before its credentials could be asked.
bool held_by_own_process(uint32_t pid, unsigned long inode) {
    const std::string process = "/proc/" + std::to_string(pid);
    struct stat info {};
    if (::stat(process.c_str(), &info) != 0 || info.st_uid != ::getuid()) return false;
    DIR* descriptors = ::opendir((process + "/fd").c_str());
    if (!descriptors) return false;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    bool held = false;
    while (dirent* entry = ::readdir(descriptors)) {
        if (entry->d_name[0] == '.') continue;
        char target[64];
        ssize_t length = ::readlinkat(::dirfd(descriptors), entry->d_name, target, sizeof target);
        if (length > 0 && std::string_view(target, size_t(length)) == wanted) {
            held = true;
            break;
        }
    }
    ::closedir(descriptors);
    return held;
}

// The abstract names of the listening sockets of this user's channel, by pid, as the kernel
// lists them, each held by the process its name gives and run by this user. Anyone may bind
// a name that looks like ours; such a name is left out here, so it neither shows in a list
// nor costs a client time.
std::multimap<uint32_t, std::string> abstract_listeners() {
    std::multimap<uint32_t, std::string> found;
    std::ifstream table("/proc/net/unix");
    std::string line;
    const std::string prefix = "@" + abstract_prefix();
    constexpr unsigned kAcceptConnections = 0x10000;  // __SO_ACCEPTCON: a listening socket
    std::getline(table, line);                          // the heading
    for (size_t lines = 0; lines < 1'000'000 && std::getline(table, line); ++lines) {
        // Num RefCount Protocol Flags Type St Inode Path
        char path[256] = "";
        unsigned flags = 0;
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%*s %*s %*s %x %*s %*s %lu %255s", &flags, &inode, path) != 3)
            continue;
        std::string_view name(path);
        if (!(flags & kAcceptConnections) || !name.starts_with(prefix)) continue;
        name.remove_prefix(prefix.size());
        uint32_t pid = 0;
        auto [end, problem] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (problem == std::errc() && pid > 0 && end != name.data() + name.size() && *end == '.' &&
            held_by_own_process(pid, inode))
            found.emplace(pid, std::string(path + 1));
    }
    return found;
}

std::string random_suffix() {
    uint64_t value = 0;
    if (::getrandom(&value, sizeof value, 0) != sizeof value)
        value = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ uint64_t(::getpid()) << 32;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)value);
    return text;
}

}  // namespace

const char* describe(Status status) {
    switch (status) {
        case Status::Ok: return "done";
        case Status::Refused: return "the program refused the request";
        case Status::WindowGone: return "that window does not exist (any more)";
        case Status::NotNumbers: return "that message may carry pointers; only plain numbers cross between programs";
        case Status::QueueFull: return "the program's message queue is full";
        case Status::ReceiverGone: return "the program ended before handling the message";
        case Status::NoSuchProcess: return "no such program is running";
        case Status::NotSameUser: return "that program does not belong to you";
        case Status::ChannelError: return "the message channel cannot be used";
        case Status::BadReply: return "the program gave a malformed answer";
        case Status::TimedOut:
            return "the program did not answer in time (it may be stopped or busy); the message may "
                   "still arrive";
        case Status::SentAsPost:
            return "posted instead of sent: a system command or key from another program could "
                   "start a menu or a move that waits for the user; there is no result";
        case Status::Busy: return "the program is handling too many sends from other programs; try again";
    }
    return "unknown failure";
}

bool carries_only_numbers(ULONG msg) {
    if (msg >= WM_USER) return true;
    return std::find(std::begin(kNumericSystemMessages), std::end(kNumericSystemMessages), msg) !=
           std::end(kNumericSystemMessages);
}

// ---- Client side --------------------------------------------------------------------------

namespace {

// Connects to `address` within the deadline. A listener whose queue of connections is full
// (a stopped or swamped process) makes a blocking connect wait for good: this one retries.
Status connect_within(int fd, const Address& address, uint64_t deadline_ms) {
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0)
            break;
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
    bool answered = Kind(request.kind) == Kind::Send ? wait_for_send_answer(fd.get())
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

Status send_to_process(uint32_t pid, HWND window, ULONG msg, uint32_t mp1, uint32_t mp2,
                       uint32_t& result) {
    result = 0;
    if (!carries_only_numbers(msg)) return Status::NotNumbers;
    Reply reply{};
    Status status = exchange(pid, make_request(Kind::Send, window, msg, mp1, mp2), reply);
    if (status == Status::Ok) result = reply.result;
    return status;
}

bool is_remote_handle(HWND hwnd) { return hwnd >> 28 == uint32_t(kRemoteHandleKind); }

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

// ---- The listener -------------------------------------------------------------------------
//
// One thread owns the listening socket and every connection until its request has come whole:
// it waits on all of them at once, so a peer that trickles its bytes or never writes holds up
// nobody, and each connection has a deadline for its whole request. Lists and posts are
// answered there and then. A send is handed to a thread of its own, which waits as long as the
// window's thread takes; the listener meanwhile serves everyone else.

namespace {

thread_local bool on_listener_thread = false;

struct Sender {
    std::thread thread;
    std::atomic<bool> done{false};
};

struct Listener {
    Descriptor socket;
    Descriptor stop;  // eventfd: the process's last anchor block is going away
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
        std::fprintf(stderr, "%s: other programs cannot send messages to this one: %s\n", host::program_name(),
                     problem.c_str());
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
    if (WinPostMsg(request.window, request.message, MPFROMLONG(request.mp1), MPFROMLONG(request.mp2)))
        return Status::Ok;
    return (last_error() & 0xFFFF) == PMERR_QUEUE_FULL ? Status::QueueFull : Status::WindowGone;
}

// Messages that, sent, may not return until the user acts: a system command can start moving
// or sizing the frame from the keyboard or open the system menu, a key can start menu mode,
// each in a loop of its own inside the send. From outside they are posted instead.
bool may_wait_for_the_user(ULONG msg) { return msg == WM_SYSCOMMAND || msg == WM_CHAR; }

Status send_here(const Request& request, uint32_t& result) {
    ThreadState& state = this_thread();
    if (!state.queue) {  // a send needs a queue of this thread's own to wait on
        HAB hab = state.anchor ? state.anchor->handle : WinInitialize(0);
        if (hab) WinCreateMsgQueue(hab, 0);
    }
    set_error(0);
    MRESULT answer = WinSendMsg(request.window, request.message, MPFROMLONG(request.mp1),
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
        Descriptor connection(::accept4(listener.socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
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

bool is_listener_thread() { return on_listener_thread; }

}  // namespace pm::win::ipc
