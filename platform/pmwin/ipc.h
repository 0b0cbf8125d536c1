// Messages between processes: every process of the window system listens for posts and sends
// from the user's other processes, and can address theirs.
//
// Channel. While a process has an anchor block it listens on a Unix stream socket
// `$XDG_RUNTIME_DIR/tamsel/<pid>.sock`. The directory must be a real directory owned by the
// user with no group or other access; we create it 0700 and refuse to use one that is not so.
// Without XDG_RUNTIME_DIR the socket has a name in the abstract namespace instead,
// `tamsel-<uid>/<pid>.<random>`, found through /proc/net/unix: there is no shared directory
// that another user could create first, and no name they could guess and take. A name counts
// only when the socket is open in the process it names and that process is the user's (its
// descriptors can be read), so another user's decoys, their queues kept full, are neither
// listed nor waited on. Each connection carries one request and one reply. The listener
// checks the peer's credentials (SO_PEERCRED) before reading a byte and closes the connection
// of any other user at once; a client checks in turn that the listener runs as the user and
// is the process the file name says. No network.
//
// Records. A request is seven 32-bit numbers in the machine's byte order: magic, version and
// kind (16 bits each), window, message, mp1, mp2, and a reserved zero. A reply starts with
// magic, version and kind, then a status, a result and a count; a list reply is followed by
// `count` window records of fixed size. Every field is checked on both sides; a malformed
// request gets a `Refused` reply and the connection is closed, and the receiver carries on.
//
// What crosses. Only plain numbers: a message is accepted only if it is known to carry no
// pointer (`carries_only_numbers`), on the sending side and again on the receiving side, and
// each parameter and the result must fit 32 bits. A post goes into the target window's queue
// exactly as a local WinPostMsg would, behind the process's own posts. A send is made by the
// listener thread, which has a queue of its own: it waits like any other thread's send until
// the window's thread has handled it, and the result goes back to the sender. The sender
// blocks until then, but goes on handling sends addressed to its own thread, so A -> B -> A
// does not deadlock. A receiver that goes away while a send waits (its queue destroyed, or
// the process gone) fails the send. A system command or a key, which may start a loop that
// waits for the user (moving the frame from the keyboard, menu mode), is posted instead of
// sent and answered `SentAsPost`.
//
// Time. The listener waits for every connection's request at once, with a deadline for the
// whole request, and hands each send to a thread of its own (a few at a time; more are
// answered `Busy`), so no peer, slow or stalled or waiting on a long send, holds up the
// others. A client that gets no answer in time says `TimedOut`: the request may still be
// handled (the receiver may be stopped or busy), unlike `ReceiverGone`.
//
// Handles. `list_windows` asks every listening process for its top-level windows and the
// windows of classes the program registered (so TAMSEL11's client window is reachable by its
// class). Another process's window gets a local handle of kind `kRemoteHandleKind` that stands
// for (pid, window); WinPostMsg and WinSendMsg hand such handles to `post_remote` and
// `send_remote`. Windows of the calling process are returned with their own handles.
//
// Limit: a send from outside that the window's thread never answers keeps its sender thread;
// once all are taken, further sends are refused as `Busy` until one comes back.
#pragma once

#include <pm.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pm::win::ipc {

// Outcome of a request to another process, in words `describe` gives the user.
enum class Status : uint32_t {
    Ok = 0,
    Refused = 1,     // the receiver refused a malformed request
    WindowGone = 2,  // no such window in that process (any more)
    NotNumbers = 3,  // the message or its parameters may carry pointers
    QueueFull = 4,
    ReceiverGone = 5,   // the receiving thread or process ended before handling it
    NoSuchProcess = 6,  // nothing listens for that process
    NotSameUser = 7,    // the listener is not ours
    ChannelError = 8,   // the directory or socket is unusable
    BadReply = 9,       // the receiver's reply was malformed
    TimedOut = 10,      // no answer in time: the message may still arrive
    SentAsPost = 11,    // a send that could wait on the user was posted instead
    Busy = 12,          // too many sends from outside in progress there
};
const char* describe(Status status);

struct RemoteWindow {
    HWND handle = NULLHANDLE;  // usable with WinPostMsg / WinSendMsg in this process
    uint32_t pid = 0;
    HWND window = NULLHANDLE;  // the handle in its own process
    HWND parent = NULLHANDLE;  // its parent there; NULLHANDLE for a top-level window
    std::string class_name;    // "#1" style for the built-in classes
    std::string text;          // in UTF-8
};

struct ListResult {
    std::vector<RemoteWindow> windows;
    std::vector<std::string> problems;  // one line per process or directory that failed
};

// Every window of every process of this user that listens, this process included.
ListResult list_windows();

// True for messages whose parameters are plain numbers, so they may cross processes.
bool carries_only_numbers(ULONG msg);

bool is_remote_handle(HWND hwnd);
// For WinPostMsg / WinSendMsg: set the thread's error on failure.
BOOL post_remote(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT send_remote(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The same with the outcome spelt out (for tools). `result` receives the send's result.
Status post_to_process(uint32_t pid, HWND window, ULONG msg, uint32_t mp1, uint32_t mp2);
Status send_to_process(uint32_t pid, HWND window, ULONG msg, uint32_t mp1, uint32_t mp2, uint32_t& result);

// The listener, started with the process's first anchor block and stopped with its last.
// The listener's own threads are not counted as the program's anchor blocks.
void start_listener();
void stop_listener();
bool is_listener_thread();

// The socket directory in use (created if missing); empty and `error` set when unusable or
// when there is none (without XDG_RUNTIME_DIR the channel uses abstract names).
std::string socket_directory(std::string& error);

}  // namespace pm::win::ipc
