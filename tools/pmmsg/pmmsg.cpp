// pmmsg: lists the windows of the running programs and posts or sends a message to one of them.
//
//     pmmsg list
//     pmmsg post|send [--pid PID] [--window HANDLE] [--class NAME] [--text TEXT] MESSAGE [MP1 [MP2]]
//
// The window is chosen from the list by every option given and must be the only one that
// matches. MESSAGE is a number (0x1001, 4097), WM_USER+N, or the name of one of the messages
// that carry plain numbers (WM_COMMAND, WM_CLOSE ...); the parameters are numbers. A send
// prints the result once the program has handled the message; a system command or a key, which
// could start a move or a menu that waits for the user, is posted instead, with a note. The tool opens no
// window, so it needs no display. Exit status: 0 done, 1 failed, 2 wrong use.
//
// Window texts and class names come from other programs: before they reach the terminal,
// control characters (C0, DEL, C1), direction overrides and bytes that are not UTF-8 are
// shown as escapes (\x1B, \u202E), so no text can move the cursor, retitle the terminal or
// hide what follows it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pmwin/ipc.h"

namespace ipc = pm::win::ipc;

namespace {

constexpr const char* kUsage =
    "usage: pmmsg list\n"
    "       pmmsg post|send [--pid PID] [--window HANDLE] [--class NAME] [--text TEXT]\n"
    "                       MESSAGE [MP1 [MP2]]\n"
    "MESSAGE is a number (0x1001), WM_USER+N, or one of WM_NULL, WM_COMMAND, WM_SYSCOMMAND,\n"
    "WM_HELP, WM_CLOSE, WM_QUIT, WM_CHAR. MP1 and MP2 are numbers (default 0).\n"
    "A send of WM_SYSCOMMAND or WM_CHAR is posted instead, as it could wait on the user.\n";

struct NamedMessage {
    const char* name;
    ULONG value;
};
constexpr NamedMessage kMessages[] = {
    {"WM_NULL", WM_NULL}, {"WM_COMMAND", WM_COMMAND}, {"WM_SYSCOMMAND", WM_SYSCOMMAND},
    {"WM_HELP", WM_HELP}, {"WM_CLOSE", WM_CLOSE},     {"WM_QUIT", WM_QUIT},
    {"WM_CHAR", WM_CHAR}, {"WM_USER", WM_USER},
};

// A 32-bit number in C notation (decimal, 0x hex, 0 octal); negative numbers wrap.
std::optional<uint32_t> parse_number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 0);
    if (errno || *end || value < -2147483648LL || value > 0xFFFFFFFFLL) return std::nullopt;
    return uint32_t(value);
}

std::optional<uint32_t> parse_message(const std::string& text) {
    size_t plus = text.find('+');
    std::string name = text.substr(0, plus);
    for (const NamedMessage& message : kMessages) {
        if (name != message.name) continue;
        if (plus == std::string::npos) return message.value;
        if (message.value != WM_USER) return std::nullopt;
        std::optional<uint32_t> offset = parse_number(text.substr(plus + 1));
        if (!offset || *offset > 0xFFFFFFFFu - WM_USER) return std::nullopt;
        return WM_USER + *offset;
    }
    return parse_number(text);
}

struct Command {
    bool send = false;
    std::optional<uint32_t> pid, window;
    std::optional<std::string> class_name, text;
    uint32_t message = 0, mp1 = 0, mp2 = 0;
};

// Parses the arguments after "post" or "send"; the error is one line for the user.
bool parse_target(int argc, char** argv, Command& command, std::string& error) {
    std::vector<std::string> numbers;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        bool takes_value = arg == "--pid" || arg == "--window" || arg == "--class" || arg == "--text";
        if (takes_value && i + 1 >= argc) {
            error = std::string(arg) + " needs a value";
            return false;
        }
        if (arg == "--pid" && !(command.pid = parse_number(argv[++i])))
            error = "--pid needs a number";
        else if (arg == "--window" && !(command.window = parse_number(argv[++i])))
            error = "--window needs a number";
        else if (arg == "--class")
            command.class_name = argv[++i];
        else if (arg == "--text")
            command.text = argv[++i];
        else if (!takes_value && arg.starts_with("--"))
            error = "unknown option " + std::string(arg);
        else if (!takes_value)
            numbers.emplace_back(arg);
        if (!error.empty()) return false;
    }
    if (numbers.empty() || numbers.size() > 3) {
        error = numbers.empty() ? "which message?" : "too many arguments";
        return false;
    }
    std::optional<uint32_t> message = parse_message(numbers[0]);
    std::optional<uint32_t> mp1 = numbers.size() > 1 ? parse_number(numbers[1]) : 0u;
    std::optional<uint32_t> mp2 = numbers.size() > 2 ? parse_number(numbers[2]) : 0u;
    if (!message || !mp1 || !mp2) {
        error = !message ? "not a message: " + numbers[0] : "parameters must be numbers";
        return false;
    }
    command.message = *message, command.mp1 = *mp1, command.mp2 = *mp2;
    return true;
}

// The text as it may be shown on a terminal: see the top of the file.
std::string printable(std::string_view text) {
    std::string shown;
    char escape[16];
    for (size_t at = 0; at < text.size();) {
        auto byte = static_cast<unsigned char>(text[at]);
        int length = byte < 0x80           ? 1
                     : (byte >> 5) == 0x6  ? 2
                     : (byte >> 4) == 0xE  ? 3
                     : (byte >> 3) == 0x1E ? 4
                                           : 0;
        char32_t code = length == 1 ? byte : byte & (0x7F >> length);
        bool valid = length > 0 && at + length <= text.size();
        for (int i = 1; valid && i < length; ++i) {
            auto next = static_cast<unsigned char>(text[at + i]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= kSmallest[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (!valid) {
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
            ++at;
            continue;
        }
        bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        bool direction = (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
                         code == 0x200E || code == 0x200F || code == 0x061C;
        if (code == '\\') {
            shown += "\\\\";
        } else if (control && code < 0x80) {
            std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(code));
            shown += escape;
        } else if (control || direction) {
            std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(code));
            shown += escape;
        } else {
            shown.append(text.substr(at, size_t(length)));
        }
        at += size_t(length);
    }
    return shown;
}

void print_problems(const ipc::ListResult& list) {
    for (const std::string& problem : list.problems)
        std::fprintf(stderr, "pmmsg: %s\n", printable(problem).c_str());
}

void print_window(const ipc::RemoteWindow& window) {
    char parent[16] = "-";
    if (window.parent) std::snprintf(parent, sizeof parent, "0x%08X", unsigned(window.parent));
    std::printf("%8u  0x%08X  %-10s  %-16s  \"%s\"\n", window.pid, unsigned(window.window), parent,
                printable(window.class_name).c_str(), printable(window.text).c_str());
}

int list() {
    ipc::ListResult list = ipc::list_windows();
    print_problems(list);
    std::printf("%8s  %-10s  %-10s  %-16s  %s\n", "PID", "WINDOW", "PARENT", "CLASS", "TEXT");
    for (const ipc::RemoteWindow& window : list.windows) print_window(window);
    return list.problems.empty() || !list.windows.empty() ? 0 : 1;
}

bool matches(const ipc::RemoteWindow& window, const Command& command) {
    return (!command.pid || window.pid == *command.pid) &&
           (!command.window || window.window == *command.window) &&
           (!command.class_name || window.class_name == *command.class_name) &&
           (!command.text || window.text == *command.text);
}

// The one window the command names; otherwise says why not.
std::optional<ipc::RemoteWindow> choose_window(const Command& command) {
    ipc::ListResult list = ipc::list_windows();
    std::vector<ipc::RemoteWindow> found;
    for (const ipc::RemoteWindow& window : list.windows)
        if (matches(window, command)) found.push_back(window);
    if (found.size() == 1) return found.front();
    print_problems(list);
    if (found.empty()) {
        std::fprintf(stderr, "pmmsg: no window of a running program matches (see pmmsg list)\n");
    } else {
        std::fprintf(stderr, "pmmsg: %zu windows match; name one with --pid and --window:\n", found.size());
        for (const ipc::RemoteWindow& window : found) print_window(window);
    }
    return std::nullopt;
}

int deliver(const Command& command) {
    std::optional<ipc::RemoteWindow> window = choose_window(command);
    if (!window) return 1;
    uint32_t result = 0;
    ipc::Status status = command.send ? ipc::send_to_process(window->pid, window->window, command.message,
                                                             command.mp1, command.mp2, result)
                                      : ipc::post_to_process(window->pid, window->window, command.message,
                                                             command.mp1, command.mp2);
    if (status == ipc::Status::SentAsPost) {
        std::fprintf(stderr, "pmmsg: %s\n", ipc::describe(status));
        return 0;
    }
    if (status != ipc::Status::Ok) {
        std::fprintf(stderr, "pmmsg: %s\n", ipc::describe(status));
        return 1;
    }
    if (command.send) std::printf("%u (0x%08X)\n", result, result);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view verb = argc > 1 ? argv[1] : "";
    if (verb == "list" && argc == 2) return list();
    if (verb != "post" && verb != "send") {
        std::fputs(kUsage, verb == "--help" || verb == "-h" ? stdout : stderr);
        return verb == "--help" || verb == "-h" ? 0 : 2;
    }
    Command command;
    command.send = verb == "send";
    std::string error;
    if (!parse_target(argc, argv, command, error)) {
        std::fprintf(stderr, "pmmsg: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    return deliver(command);
}
