// The macros a preprocessor run has defined so far.
//
// A table is its frozen definitions, shared and never changed, plus the changes made since
// they were frozen. Freezing (`snapshot`) and going back to a frozen state (`restore`) cost
// no copy of the macros, which is what lets the include cache (include_cache.h) hand a
// script the state that a large header leaves behind without reading the header again.
// Without a cache nothing is ever frozen and the table behaves as a plain map.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lexer.h"

namespace rc {

struct Macro {
    std::vector<Token> body;
    bool takes_arguments = false;
};

using MacroDefinitions = std::map<std::string, Macro>;
// Null stands for no macro at all.
using MacroSnapshot = std::shared_ptr<const MacroDefinitions>;

class MacroTable {
public:
    // The macro called `name`, or null.
    const Macro* find(const std::string& name) const;
    bool contains(const std::string& name) const { return find(name) != nullptr; }
    void define(const std::string& name, Macro macro);
    void undefine(const std::string& name);

    // True when nothing changed since the last snapshot or restore.
    bool is_frozen() const { return added_.empty() && removed_.empty(); }
    // Freezes every definition into one shared snapshot and returns it.
    MacroSnapshot snapshot();
    void restore(MacroSnapshot frozen);

private:
    MacroSnapshot frozen_;
    MacroDefinitions added_;
    std::set<std::string> removed_;  // frozen names undefined since
};

}  // namespace rc
