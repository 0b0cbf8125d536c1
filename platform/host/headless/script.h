// The language of TAMSEL_SCRIPT files, which drive the headless host's scripted user.
//
// One command per line; blank lines and lines starting with '#' are ignored:
//
//     key F10            key alt+m        key alt+f4      key enter     key esc     key down
//     text abc           click X Y        rclick X Y      dblclick X Y
//     down X Y           up X Y           move X Y        wait MS
//     snapshot NAME      snapshot NAME window      close
//
// Coordinates are desktop pixels. Key names are case-insensitive: letters, digits, f1-f12,
// enter, esc, tab, space, backspace, insert, delete, left, right, up, down, home, end, pageup,
// pagedown, and alt, shift or ctrl alone; a key may carry shift+, ctrl+ and alt+ prefixes.
// A letter is sent lower case unless it carries shift+. `text` (or `type`) types the rest of
// its line as it stands. `snapshot NAME` pictures the desktop; `snapshot NAME window` the
// topmost shown top-level window alone, as it was last presented. A snapshot name is made of
// letters, digits, '-' and '_' only, because it becomes a file name inside the record
// directory. docs/headless-scripts.md, installed with the SDK, is the user's page of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

namespace pm::host {

class HeadlessHost;

// The largest script file read.
constexpr size_t kMaxScriptBytes = size_t(1) << 20;

// Reads the script file at `path`: only a regular file of at most kMaxScriptBytes, opened
// without waiting (a pipe is refused, not waited on). On failure returns false with `error`
// one line: "TAMSEL_SCRIPT: cannot read <path>: <why>".
bool read_script_file(const char* path, std::string& text, std::string& error);

// Appends the steps of `text` to `host`'s script. On the first malformed line returns false,
// adds nothing, and sets `error` to one line: "TAMSEL_SCRIPT:<line>: <what is wrong>".
bool load_script(std::string_view text, HeadlessHost& host, std::string& error);

// The script's name of a key with its modifiers ("alt+f4", "m", "enter"), for the timeline.
std::string describe_key(Key key, uint8_t modifiers, uint32_t character);

// The code points of UTF-8 text; nullopt when it is not valid UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view utf8);

}  // namespace pm::host
