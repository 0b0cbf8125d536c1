// What including a header did, remembered for the next compilation that includes it.
//
// A caller that compiles many scripts against the same headers (the fuzz target compiles
// one per input) gives the compiler one cache for all of them. Including a header is a
// function of the header's text and of the preprocessor's state before: the macros, the
// files already marked `#pragma once` and the include depth. When all of these match a
// remembered inclusion, its outcome is replayed instead of reading the header again: the
// macros it left, the files it marked, the files it read and the inclusions it counted. Only
// inclusions that succeeded are remembered, and only from a frozen macro table, so that a
// script's own changing definitions never fill the cache. The cache holds a bounded number
// of entries; it is not shared between threads.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "macros.h"

namespace rc {

class IncludeCache {
public:
    struct Before {
        MacroSnapshot macros;
        std::set<std::string> included_once;
        int depth = 0;
        std::string path;
        std::string text;
    };
    struct After {
        MacroSnapshot macros;
        std::set<std::string> included_once;
        std::vector<std::string> files_read;  // every file read on the way, in order
        int inclusions = 0;
    };

    // The outcome of including `path` (which reads as `text`) from the state `before` holds.
    const After* find(const MacroSnapshot& macros, const std::set<std::string>& included_once, int depth,
                      const std::string& path, std::string_view text) const;
    void remember(Before before, After after);

private:
    static constexpr size_t kMaxEntries = 64;
    std::vector<std::pair<Before, After>> entries_;
};

}  // namespace rc
