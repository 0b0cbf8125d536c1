// The channel's sockets and where they are: reading and writing whole records, socket names and
// addresses, the socket directory, the abstract names of the listeners; and what may cross.
// ipc.h has the design; ipc_client.cpp and ipc_listener.cpp are the two ends.
#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "ipc_channel.h"

namespace pm::win::ipc {

// ---- Descriptors and sockets --------------------------------------------------------------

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

bool read_all(int fd, void* data, size_t size, int timeout_ms, bool* timed_out) {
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

bool fill_address(Address& out, const std::string& name, bool abstract) {
    out = {};
    out.address.sun_family = AF_UNIX;
    size_t offset = abstract ? 1 : 0;  // an abstract name starts with a zero byte
    if (name.size() + offset >= sizeof out.address.sun_path) return false;
    std::memcpy(out.address.sun_path + offset, name.data(), name.size());
    out.length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
    return true;
}

namespace {

// The longest path of a socket in `directory` (for the largest pid there can be).
bool fits_socket_names(const std::string& directory) {
    return socket_path(directory, 4194304).size() < sizeof(sockaddr_un{}.sun_path);
}

}  // namespace

void copy_field(char* field, size_t size, const std::string& value) {
    size_t count = std::min(value.size(), size - 1);
    value.copy(field, count);
    std::memset(field + count, 0, size - count);
}

std::string read_field(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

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
    if (!S_ISDIR(info.st_mode))
        error = directory + " is not a directory";
    else if (info.st_uid != ::getuid())
        error = directory + " belongs to another user";
    else if (info.st_mode & 077)
        error = directory + " is open to other users (it must be 0700)";
    else if (!fits_socket_names(directory))
        error = directory + " is too long a path for socket names (at most " +
                std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) + " bytes with the file name)";
    return error.empty() ? directory : std::string();
}

bool open_channel(Channel& channel, std::string& error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') {
        channel.abstract = true;
        return true;
    }
    channel.directory = socket_directory(error);
    return !channel.directory.empty();
}

std::string abstract_prefix() {
    return "tamsel-" + std::to_string(::getuid()) + "/";
}

namespace {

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

}  // namespace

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
    std::getline(table, line);                        // the heading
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

const char* describe(Status status) {
    switch (status) {
        case Status::Ok: return "done";
        case Status::Refused: return "the program refused the request";
        case Status::WindowGone: return "that window does not exist (any more)";
        case Status::NotNumbers:
            return "that message may carry pointers; only plain numbers cross between programs";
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

namespace {

// Messages below WM_USER whose parameters and result are plain numbers.
constexpr ULONG kNumericSystemMessages[] = {WM_NULL,  WM_COMMAND, WM_SYSCOMMAND, WM_HELP,
                                            WM_CLOSE, WM_QUIT,    WM_CHAR};

}  // namespace

bool carries_only_numbers(ULONG msg) {
    if (msg >= WM_USER) return true;
    return std::find(std::begin(kNumericSystemMessages), std::end(kNumericSystemMessages), msg) !=
           std::end(kNumericSystemMessages);
}

}  // namespace pm::win::ipc
