// Parsing of TAMSEL_SCRIPT files into the headless host's scripted steps.
//
// A script is checked as a whole before anything reaches the host: each line becomes a small
// function that adds its steps, and only when every line is good are they applied, so a bad
// line leaves no half-loaded script behind. Key names live in one table, read both ways: for
// parsing and for describing delivered keys in the timeline.
#include "host/headless/script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "host/headless/headless_host.h"
#include "host/program_name.h"

namespace pm::host {

namespace {

// One row of the table that parse_key searches by name and describe_key by key. Names must be
// lower case, because parse_key lowers the word before comparing. `character` is the code point
// sent with the key, 0 for a key that types nothing.
struct NamedKey {
    std::string_view name;
    Key key;
    uint32_t character;
};

// Both searches take the first match, so names and keys must each stay unique here; otherwise a
// key could be described by a name that parses to another key.
constexpr NamedKey kNamedKeys[] = {
    {"enter", Key::Enter, 0},
    {"esc", Key::Escape, 0},
    {"tab", Key::Tab, 0},
    {"space", Key::Space, ' '},
    {"backspace", Key::Backspace, 0},
    {"insert", Key::Insert, 0},
    {"delete", Key::Delete, 0},
    {"left", Key::Left, 0},
    {"right", Key::Right, 0},
    {"up", Key::Up, 0},
    {"down", Key::Down, 0},
    {"home", Key::Home, 0},
    {"end", Key::End, 0},
    {"pageup", Key::PageUp, 0},
    {"pagedown", Key::PageDown, 0},
    {"alt", Key::Alt, 0},
    {"shift", Key::Shift, 0},
    {"ctrl", Key::Ctrl, 0},
    {"f1", Key::F1, 0},
    {"f2", Key::F2, 0},
    {"f3", Key::F3, 0},
    {"f4", Key::F4, 0},
    {"f5", Key::F5, 0},
    {"f6", Key::F6, 0},
    {"f7", Key::F7, 0},
    {"f8", Key::F8, 0},
    {"f9", Key::F9, 0},
    {"f10", Key::F10, 0},
    {"f11", Key::F11, 0},
    {"f12", Key::F12, 0},
};

// The order here is the order describe_key writes prefixes in, whatever order the script used:
// "alt+shift+f4" comes back as "shift+alt+f4".
constexpr std::pair<std::string_view, uint8_t> kModifiers[] = {
    {"shift", ModShift}, {"ctrl", ModCtrl}, {"alt", ModAlt}};

using Apply = std::function<void(HeadlessHost&)>;

std::string lower(std::string_view text) {
    std::string result(text);
    // tolower is undefined for negative values, which a byte of non-ASCII text becomes where char
    // is signed, hence the cast.
    for (char& c : result) c = char(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// The words are views into `line`, so they last only as long as the script text does. A parser
// must copy whatever its Apply keeps.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t", at);
        // A '#' starts a comment only where a word would begin: "key a # note" gives two words,
        // while "key a#b" keeps "a#b" whole.
        if (at == std::string_view::npos || line[at] == '#') break;
        size_t end = std::min(line.find_first_of(" \t", at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// Accepts the word only if from_chars consumes all of it, so "12px" and "1.5" fail, as do a
// leading '+' and a value too large for Number. A minus sign passes for a signed Number only:
// "move -5 0" parses, "wait -5" does not.
template <typename Number>
bool parse_number(std::string_view word, Number& value) {
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size();
}

// What parse_key fills in. It must start out fresh, since parse_key adds modifier bits to those
// already set.
struct KeyStroke {
    Key key = Key::None;
    uint8_t modifiers = 0;
    uint32_t character = 0;
};

// "alt+f4", "shift+a", "F10", "m"; false for anything else.
bool parse_key(std::string_view word, KeyStroke& stroke) {
    std::string name = lower(word);
    size_t plus;
    // Peels one prefix per turn: "Alt+Shift+F4" is lowered, then goes from "alt+shift+f4" to
    // "shift+f4" to "f4", setting two bits on the way. "+a" fails here because its prefix is
    // empty; "alt+" leaves an empty name, which matches nothing further down.
    while ((plus = name.find('+')) != std::string::npos) {
        auto modifier = std::find_if(std::begin(kModifiers), std::end(kModifiers), [&](const auto& m) {
            return name.compare(0, plus, m.first) == 0 && m.first.size() == plus;
        });
        if (modifier == std::end(kModifiers)) return false;
        stroke.modifiers |= modifier->second;
        name.erase(0, plus + 1);
    }
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        stroke.key = Key::Character;
        // The name is already lower case, so only the shift bit decides: "A" sends 'a', "shift+a"
        // sends 'A', and "shift+1" still sends '1', as toupper leaves digits alone.
        stroke.character = (stroke.modifiers & ModShift) ? std::toupper(name[0]) : name[0];
        return true;
    }
    // A modifier named alone, such as "alt", has no '+' and so arrives here: it becomes Key::Alt
    // with no modifier bit set.
    for (const NamedKey& named : kNamedKeys)
        if (named.name == name) {
            stroke.key = named.key;
            stroke.character = named.character;
            return true;
        }
    return false;
}

// A snapshot name becomes a file name in the record directory: nothing that could leave it.
bool valid_snapshot_name(std::string_view name) {
    // With neither '.' nor '/' allowed, names such as "../x" are refused while the script loads,
    // before any step is queued.
    return !name.empty() && name.size() <= 100 && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

using PointerAction = void (*)(HeadlessHost&, int, int);

// The lambdas capture nothing, so they convert to plain function pointers and the table can be
// constexpr. The last argument is the button: 2 for rclick, 1 for the others that press or
// release.
constexpr std::pair<std::string_view, PointerAction> kPointerCommands[] = {
    {"click", [](HeadlessHost& h, int x, int y) { h.click(x, y, 1); }},
    {"rclick", [](HeadlessHost& h, int x, int y) { h.click(x, y, 2); }},
    {"dblclick", [](HeadlessHost& h, int x, int y) { h.double_click(x, y, 1); }},
    {"down", [](HeadlessHost& h, int x, int y) { h.mouse_down(x, y, 1); }},
    {"up", [](HeadlessHost& h, int x, int y) { h.mouse_up(x, y, 1); }},
    {"move", [](HeadlessHost& h, int x, int y) { h.mouse_move(x, y); }},
};

// Everything after the command word, as typed: `text` may hold spaces and '#'.
std::string_view text_argument(std::string_view line) {
    size_t at = line.find_first_not_of(" \t");
    at = line.find_first_of(" \t", at);
    if (at == std::string_view::npos) return {};
    // Drops exactly one blank after the command word, so "text  abc" with two spaces types " abc".
    // Trailing blanks are kept as well.
    return line.substr(at + 1);
}

// Each command turns its words (the command first) into the steps it adds, or says what is
// wrong. `line` is the whole line, for `text`, which takes it as typed.
struct Command {
    std::string_view name;
    // Returns the Apply on success, or nullopt with `problem` set; load_script puts the line
    // number in front. `words` must not be empty, since parsers may read words[0] unchecked.
    std::optional<Apply> (*parse)(std::string_view line, const std::vector<std::string_view>& words,
                                  std::string& problem);
};

std::optional<Apply> parse_pointer(std::string_view, const std::vector<std::string_view>& words,
                                   std::string& problem) {
    std::string command = lower(words[0]);
    // The result is used without a check for "not found", so each command that kCommands sends to
    // parse_pointer needs an entry in kPointerCommands.
    auto entry = std::find_if(std::begin(kPointerCommands), std::end(kPointerCommands),
                              [&](const auto& pointer) { return pointer.first == command; });
    int x, y;
    // The count is tested first, so words[1] and words[2] exist when they are read, and x and y
    // are both set once this test is passed.
    if (words.size() != 3 || !parse_number(words[1], x) || !parse_number(words[2], y)) {
        problem = command + " needs two whole numbers, X and Y, e.g. " + command + " 100 200";
        return std::nullopt;
    }
    return Apply([action = entry->second, x, y](HeadlessHost& host) { action(host, x, y); });
}

std::optional<Apply> parse_key_command(std::string_view, const std::vector<std::string_view>& words,
                                       std::string& problem) {
    KeyStroke stroke;
    if (words.size() != 2 || !parse_key(words[1], stroke)) {
        problem = words.size() == 2 ? "unknown key \"" + std::string(words[1]) + "\""
                                    : "key needs one key name, e.g. key alt+f4";
        return std::nullopt;
    }
    return Apply([stroke](HeadlessHost& host) { host.key(stroke.key, stroke.modifiers, stroke.character); });
}

std::optional<Apply> parse_text(std::string_view line, const std::vector<std::string_view>&,
                                std::string& problem) {
    // An owned copy, because the Apply captures it. The UTF-8 check is made now so that bad bytes
    // are reported with their line number before any step is added.
    std::string typed(text_argument(line));
    if (typed.empty())
        problem = "text needs the characters to type, e.g. text abc";
    else if (!decode_utf8(typed))
        problem = "text is not valid UTF-8";
    else
        return Apply([typed](HeadlessHost& host) { host.text(typed); });
    return std::nullopt;
}

std::optional<Apply> parse_wait(std::string_view, const std::vector<std::string_view>& words,
                                std::string& problem) {
    uint32_t milliseconds;
    if (words.size() != 2 || !parse_number(words[1], milliseconds)) {
        problem = "wait needs a number of milliseconds, e.g. wait 500";
        return std::nullopt;
    }
    return Apply([milliseconds](HeadlessHost& host) { host.wait_ms(milliseconds); });
}

// The picture is taken when the script reaches this line, not when it is loaded.
std::optional<Apply> parse_snapshot(std::string_view, const std::vector<std::string_view>& words,
                                    std::string& problem) {
    // "window" is matched exactly, unlike command and key names, which may be in any case.
    bool valid = (words.size() == 2 || (words.size() == 3 && words[2] == "window")) &&
                 valid_snapshot_name(words[1]);
    if (!valid) {
        problem =
            "snapshot needs one name of letters, digits, '-' and '_', e.g. snapshot menu_open, and "
            "then nothing or the word window";
        return std::nullopt;
    }
    auto what = words.size() == 3 ? HeadlessHost::Snapshot::TopWindow : HeadlessHost::Snapshot::Desktop;
    // Two stages: the outer function runs when load_script applies the steps and only queues the
    // inner one, which runs when the script gets there. Each holds its own copy of the name, as
    // the outer one is gone once load_script returns. A snapshot that fails is reported on stderr
    // and the script goes on.
    return Apply([name = std::string(words[1]), what](HeadlessHost& host) {
        host.then([name, what](HeadlessHost& at_that_moment) {
            std::string error;
            if (!at_that_moment.write_named_snapshot(name, error, what))
                std::fprintf(stderr, "%s: headless: %s\n", program_name(), error.c_str());
        });
    });
}

std::optional<Apply> parse_close(std::string_view, const std::vector<std::string_view>& words,
                                 std::string& problem) {
    if (words.size() != 1) {
        problem = "close takes nothing after it";
        return std::nullopt;
    }
    return Apply([](HeadlessHost& host) { host.close_window(); });
}

constexpr Command kCommands[] = {
    {"key", parse_key_command},   {"text", parse_text},        {"click", parse_pointer},
    {"rclick", parse_pointer},    {"dblclick", parse_pointer}, {"down", parse_pointer},
    {"up", parse_pointer},        {"move", parse_pointer},     {"wait", parse_wait},
    {"snapshot", parse_snapshot}, {"close", parse_close},
};

std::optional<Apply> parse_line(std::string_view line, const std::vector<std::string_view>& words,
                                std::string& problem) {
    std::string command = lower(words[0]);
    // Only the lookup name changes. parse_text still gets the original line, and text_argument
    // skips its first word whatever that is.
    if (command == "type") command = "text";  // the name other tools that type for a user use
    for (const Command& entry : kCommands)
        if (entry.name == command) return entry.parse(line, words, problem);
    problem = "unknown command \"" + std::string(words[0]) + "\"";
    return std::nullopt;
}

}  // namespace

bool read_script_file(const char* path, std::string& text, std::string& error) {
    std::string name = "TAMSEL_SCRIPT: cannot read " + std::string(path) + ": ";
    // O_NONBLOCK makes opening a pipe with no writer return at once, and O_NOCTTY keeps a terminal
    // from becoming the controlling one. The kind of file is then checked on the open descriptor,
    // so the file checked is the file read.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = name + std::strerror(errno);
        return false;
    }
    struct stat info {};
    bool read = false;
    if (::fstat(fd, &info) != 0) {
        error = name + std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        error = name + "it is a directory, not a script";
    } else if (!S_ISREG(info.st_mode)) {
        error = name + "it is not a regular file (a script is read whole before it runs)";
    } else {
        // The extra byte leaves room for the read that returns 0 at the end of the file; a read
        // into a full buffer would also return 0 and look like the end. The cap of kMaxScriptBytes
        // + 1 lets one byte too many be noticed.
        text.assign(std::min(size_t(info.st_size), kMaxScriptBytes) + 1, '\0');
        size_t got = 0;
        for (;;) {
            ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = name + std::strerror(errno);
                break;
            }
            got += size_t(n);
            // A file of exactly 1048576 bytes passes; byte 1048577 ends the loop with an error.
            if (n == 0 || got > kMaxScriptBytes) {
                read = got <= kMaxScriptBytes;
                if (!read)
                    error = name + "it is larger than " + std::to_string(kMaxScriptBytes >> 20) +
                            " MiB, too large for a script";
                break;
            }
            // Reached when the file holds more than fstat reported. Here `got` is at most
            // kMaxScriptBytes, so the new size is larger than `got` and the next read has room.
            if (got == text.size()) text.resize(std::min(text.size() * 2, kMaxScriptBytes + 1));
        }
        text.resize(got);
    }
    ::close(fd);
    return read;
}

bool load_script(std::string_view text, HeadlessHost& host, std::string& error) {
    std::vector<Apply> steps;
    int number = 0;
    while (!text.empty()) {
        // Blank and comment lines count too, so the number in an error matches the one an editor
        // shows.
        ++number;
        size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // Skips the newline as well. On a last line without one, end + 1 would pass the end of the
        // view, which remove_prefix does not allow.
        text.remove_prefix(std::min(end + 1, text.size()));
        // split_words does not treat '\r' as a blank, so in a file with CRLF endings "enter\r"
        // would be an unknown key and `text` would type the '\r'.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string_view> words = split_words(line);
        if (words.empty()) continue;
        std::string problem;
        std::optional<Apply> step = parse_line(line, words, problem);
        if (!step) {
            error = "TAMSEL_SCRIPT:" + std::to_string(number) + ": " + problem;
            return false;
        }
        steps.push_back(std::move(*step));
    }
    for (const Apply& step : steps) step(host);
    return true;
}

std::string describe_key(Key key, uint8_t modifiers, uint32_t character) {
    std::string name;
    for (const auto& [modifier_name, bit] : kModifiers)
        if (modifiers & bit) name += std::string(modifier_name) + "+";
    if (key == Key::Character) {
        char buffer[16];
        // Printable ASCII appears as itself; anything else, including a space or a control
        // character, appears as its code point, e.g. U+0020 or U+00E9, so it stays visible in the
        // timeline.
        if (character > ' ' && character < 0x7F)
            std::snprintf(buffer, sizeof buffer, "%c", char(character));
        else
            std::snprintf(buffer, sizeof buffer, "U+%04X", unsigned(character));
        return name + buffer;
    }
    for (const NamedKey& named : kNamedKeys)
        if (named.key == key) return name + std::string(named.name);
    // A key missing from the table is still described, by its enum value.
    return name + "key" + std::to_string(unsigned(key));
}

std::optional<std::u32string> decode_utf8(std::string_view utf8) {
    std::u32string result;
    for (size_t at = 0; at < utf8.size();) {
        auto byte = static_cast<unsigned char>(utf8[at]);
        // The lead byte's high bits give the sequence length. A continuation byte (10xxxxxx) or
        // one from 0xF8 up cannot start a sequence and gives 0.
        int length = byte < 0x80           ? 1
                     : (byte >> 5) == 0x6  ? 2
                     : (byte >> 4) == 0xE  ? 3
                     : (byte >> 3) == 0x1E ? 4
                                           : 0;
        if (length == 0 || at + length > utf8.size()) return std::nullopt;
        // The shifted mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
        // 4. For E2 82 AC the code goes 0x2, 0x82, 0x20AC, six bits per following byte.
        char32_t code = length == 1 ? byte : byte & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            auto next = static_cast<unsigned char>(utf8[at + i]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code point that needs each length, indexed by length. It refuses overlong
        // forms: C0 AF decodes to 0x2F, below 0x80, so it is invalid.
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        result.push_back(code);
        at += length;
    }
    return result;
}

}  // namespace pm::host
