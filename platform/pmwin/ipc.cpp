// Messages between processes: the socket directory, the wire records, the listener that
// serves other processes, and the client side behind WinPostMsg / WinSendMsg for their
// windows. The overview of the design is in ipc.h.
#include "ipc.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "core.h"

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
constexpr int kRequestTimeoutMs = 2000;  // a peer that stalls mid-record is dropped
constexpr int kAnswerTimeoutMs = 5000;   // list and post; a send waits as long as it takes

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

// Waits until `fd` is readable. With `stop_fd`, also ends when that is signalled.
enum class Readiness { Ready, TimedOut, Stopped };
Readiness wait_readable(int fd, int timeout_ms, int stop_fd = -1) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
        int n = ::poll(fds, stop_fd >= 0 ? 2 : 1, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Readiness::TimedOut;
        if (stop_fd >= 0 && fds[1].revents) return Readiness::Stopped;
        return Readiness::Ready;
    }
}

// Reads exactly `size` bytes, each piece within the timeout; false on end, error or timeout.
bool read_all(int fd, void* data, size_t size, int timeout_ms, int stop_fd = -1) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        if (wait_readable(fd, timeout_ms, stop_fd) != Readiness::Ready) return false;
        ssize_t n = ::recv(fd, bytes, size, 0);
        if (n < 0 && errno == EINTR) continue;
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

bool fill_address(sockaddr_un& address, const std::string& path) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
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

// ---- The socket directory -----------------------------------------------------------------

std::string socket_directory(std::string& error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string directory = runtime && runtime[0] == '/'
                                ? std::string(runtime) + "/tamsel"
                                : "/tmp/tamsel-" + std::to_string(::getuid());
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
    return error.empty() ? directory : std::string();
}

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

// Connects to the listener of `pid` and makes sure it is that process, run by this user.
Descriptor connect_to(const std::string& directory, uint32_t pid, Status& status) {
    sockaddr_un address;
    if (!fill_address(address, socket_path(directory, pid))) {
        status = Status::ChannelError;
        return Descriptor();
    }
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        status = (errno == ENOENT || errno == ECONNREFUSED) ? Status::NoSuchProcess : Status::ChannelError;
        return Descriptor();
    }
    ucred peer{};
    if (!peer_credentials(fd.get(), peer) || peer.uid != ::getuid() || uint32_t(peer.pid) != pid) {
        status = Status::NotSameUser;
        return Descriptor();
    }
    status = Status::Ok;
    return fd;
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
    if (reply.status > uint32_t(Status::BadReply)) return false;
    return reply.count == 0 || (Kind(request.kind) == Kind::List && reply.count <= kMaxWindows);
}

// One request and its reply; window records of a list go to `windows`.
Status exchange(uint32_t pid, const Request& request, Reply& reply,
                std::vector<WindowRecord>* windows = nullptr) {
    std::string error;
    std::string directory = socket_directory(error);
    if (directory.empty()) return Status::ChannelError;
    Status status;
    Descriptor fd = connect_to(directory, pid, status);
    if (!fd) return status;
    if (!write_all(fd.get(), &request, sizeof request)) return Status::ReceiverGone;
    bool answered = Kind(request.kind) == Kind::Send ? wait_for_send_answer(fd.get())
                                                       : wait_readable(fd.get(), kAnswerTimeoutMs) == Readiness::Ready;
    if (!answered) return Status::ReceiverGone;
    if (!read_all(fd.get(), &reply, sizeof reply, kAnswerTimeoutMs)) return Status::ReceiverGone;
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

// The pids of the sockets in the directory, in order. Sockets left by processes that died
// without cleaning up are removed on the way.
std::vector<uint32_t> listening_pids(const std::string& directory) {
    std::vector<uint32_t> pids;
    DIR* dir = ::opendir(directory.c_str());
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

void forget_if_dead(const std::string& directory, uint32_t pid) {
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) ::unlink(socket_path(directory, pid).c_str());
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

void list_process(const std::string& directory, uint32_t pid, ListResult& result) {
    Reply reply{};
    std::vector<WindowRecord> records;
    Status status = exchange(pid, make_request(Kind::List, 0, 0, 0, 0), reply, &records);
    if (status == Status::NoSuchProcess) {
        forget_if_dead(directory, pid);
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
        case Status::ReceiverGone:
        case Status::NoSuchProcess: set_error(PMERR_RECEIVER_GONE); break;
        case Status::NotNumbers: set_error(PMERR_INVALID_PARAMETER); break;
        default: set_error(PMERR_INVALID_HWND); break;
    }
}

}  // namespace

ListResult list_windows() {
    ListResult result;
    std::string error;
    std::string directory = socket_directory(error);
    if (directory.empty()) {
        result.problems.push_back(error);
        return result;
    }
    for (uint32_t pid : listening_pids(directory)) list_process(directory, pid, result);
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
    return status == Status::Ok ? TRUE : FALSE;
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

namespace {

thread_local bool on_listener_thread = false;

struct Listener {
    Descriptor socket;
    Descriptor stop;  // eventfd: the process's last anchor block is going away
    std::string path;
    std::thread thread;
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
    if (std::unique_ptr<Listener>& listener = the_listener()) ::unlink(listener->path.c_str());
}

void report_once(const std::string& problem) {
    static std::once_flag once;
    std::call_once(once, [&] {
        const char* name = program_invocation_short_name ? program_invocation_short_name : "tamsel";
        std::fprintf(stderr, "%s: other programs cannot send messages to this one: %s\n", name,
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

Status post_here(const Request& request) {
    set_error(0);
    if (WinPostMsg(request.window, request.message, MPFROMLONG(request.mp1), MPFROMLONG(request.mp2)))
        return Status::Ok;
    return (last_error() & 0xFFFF) == PMERR_QUEUE_FULL ? Status::QueueFull : Status::WindowGone;
}

// A send from this thread needs a queue of its own to wait on. Made at the first send, so a
// process that is only listed or posted to traces no calls of the listener's.
void ensure_sender_queue() {
    ThreadState& state = this_thread();
    if (state.queue) return;
    HAB hab = state.anchor ? state.anchor->handle : WinInitialize(0);
    if (hab) WinCreateMsgQueue(hab, 0);
}

Status send_here(const Request& request, uint32_t& result) {
    ensure_sender_queue();
    set_error(0);
    MRESULT answer = WinSendMsg(request.window, request.message, MPFROMLONG(request.mp1),
                                MPFROMLONG(request.mp2));
    ERRORID error = last_error() & 0xFFFF;
    if (error == PMERR_RECEIVER_GONE) return Status::ReceiverGone;
    if (error == PMERR_INVALID_HWND) return Status::WindowGone;
    result = uint32_t(uintptr_t(answer));
    return Status::Ok;
}

Reply answer(const Request& request, std::vector<WindowRecord>& records) {
    Reply reply{kMagic, kVersion, request.kind, uint32_t(Status::Refused), 0, 0};
    if (!well_formed(request)) return reply;
    Status status = Status::Ok;
    if (Kind(request.kind) == Kind::List) {
        records = window_records();
        reply.count = uint32_t(records.size());
    } else if (!carries_only_numbers(request.message)) {
        status = Status::NotNumbers;
    } else if (!is_addressable(request.window)) {
        status = Status::WindowGone;
    } else {
        status = Kind(request.kind) == Kind::Post ? post_here(request) : send_here(request, reply.result);
    }
    reply.status = uint32_t(status);
    return reply;
}

void serve_connection(int fd, int stop_fd) {
    ucred peer{};
    if (!peer_credentials(fd, peer) || peer.uid != ::getuid()) return;  // another user: nothing
    Request request;
    if (!read_all(fd, &request, sizeof request, kRequestTimeoutMs, stop_fd)) return;
    std::vector<WindowRecord> records;
    Reply reply = answer(request, records);
    timeval limit{kRequestTimeoutMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (write_all(fd, &reply, sizeof reply) && !records.empty())
        write_all(fd, records.data(), records.size() * sizeof(WindowRecord));
}

void run_listener(Listener* listener) {
    on_listener_thread = true;
    for (;;) {
        if (wait_readable(listener->socket.get(), -1, listener->stop.get()) != Readiness::Ready) break;
        Descriptor connection(::accept4(listener->socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection) serve_connection(connection.get(), listener->stop.get());
    }
    ThreadState& state = this_thread();
    if (state.queue) WinDestroyMsgQueue(state.queue->handle);
    if (state.anchor) WinTerminate(state.anchor->handle);
}

std::unique_ptr<Listener> open_listener(std::string& error) {
    std::string directory = socket_directory(error);
    if (directory.empty()) return nullptr;
    auto listener = std::make_unique<Listener>();
    listener->path = socket_path(directory, uint32_t(::getpid()));
    sockaddr_un address;
    if (!fill_address(address, listener->path)) {
        error = listener->path + " is too long for a socket name";
        return nullptr;
    }
    ::unlink(listener->path.c_str());  // left by an earlier process with our pid
    listener->socket = Descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    listener->stop = Descriptor(::eventfd(0, EFD_CLOEXEC));
    if (!listener->socket || !listener->stop ||
        ::bind(listener->socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener->socket.get(), 16) != 0) {
        error = "cannot listen on " + listener->path + ": " + std::strerror(errno);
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
        ::unlink(listener->path.c_str());
    }
    release_remote_handles();
}

bool is_listener_thread() { return on_listener_thread; }

}  // namespace pm::win::ipc
