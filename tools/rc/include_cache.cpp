// Remembered inclusions of headers: see include_cache.h.
#include "include_cache.h"

namespace rc {

const IncludeCache::After* IncludeCache::find(const MacroSnapshot& macros,
                                              const std::set<std::string>& included_once, int depth,
                                              const std::string& path, std::string_view text) const {
    for (const auto& [before, after] : entries_) {
        // The snapshot is compared by identity: a state rebuilt from other definitions is
        // simply a miss.
        if (before.macros == macros && before.depth == depth && before.path == path &&
            before.included_once == included_once && before.text == text)
            return &after;
    }
    return nullptr;
}

void IncludeCache::remember(Before before, After after) {
    if (entries_.size() < kMaxEntries) entries_.emplace_back(std::move(before), std::move(after));
}

}  // namespace rc
