// What the files of the channel between processes share: the wire records and their limits, the
// descriptors and sockets, and where the listeners are. ipc.h has the design and is the window
// services' view; ipc_channel.cpp has the sockets and the channel, ipc_client.cpp the requests
// to other processes and their handles, ipc_listener.cpp the listener that serves them.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "ipc.h"

namespace pm::win::ipc {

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

// Sends all of `size` bytes; false on end or error.
bool write_all(int fd, const void* data, size_t size);

// Waits until `fd` is readable (or hung up).
enum class Readiness { Ready, TimedOut };
Readiness wait_readable(int fd, int timeout_ms);

uint64_t now_ms();
int remaining_ms(uint64_t deadline_ms);

// Reads exactly `size` bytes, all of them within the timeout; false on end, error or timeout
// (`timed_out` tells which).
bool read_all(int fd, void* data, size_t size, int timeout_ms, bool* timed_out = nullptr);

bool peer_credentials(int fd, ucred& peer);
std::string socket_path(const std::string& directory, uint32_t pid);

// A socket's address: a path in the socket directory, or a name in the abstract namespace
// (no file at all), which `abstract` marks.
struct Address {
    sockaddr_un address{};
    socklen_t length = 0;
};

bool fill_address(Address& out, const std::string& name, bool abstract);

// The fields of a window record: cut to fit and zero-filled, and read back.
void copy_field(char* field, size_t size, const std::string& value);
std::string read_field(const char* field, size_t size);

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

bool open_channel(Channel& channel, std::string& error);
std::string abstract_prefix();
// The abstract names of the listening sockets of this user's channel, by pid (ipc_channel.cpp).
std::multimap<uint32_t, std::string> abstract_listeners();

// Forgets the handles that stand for other processes' windows (ipc_client.cpp).
void release_remote_handles();

}  // namespace pm::win::ipc
