// A macro table over shared frozen definitions: see macros.h.
#include "macros.h"

namespace rc {

const Macro* MacroTable::find(const std::string& name) const {
    // Newer definitions win over frozen ones, and removed_ hides a frozen one.
    if (auto added = added_.find(name); added != added_.end()) return &added->second;
    if (!frozen_ || removed_.count(name)) return nullptr;
    auto frozen = frozen_->find(name);
    return frozen == frozen_->end() ? nullptr : &frozen->second;
}

void MacroTable::define(const std::string& name, Macro macro) {
    // Together with undefine() this keeps a name from being in both added_ and removed_.
    removed_.erase(name);
    added_[name] = std::move(macro);
}

void MacroTable::undefine(const std::string& name) {
    added_.erase(name);
    // Just frozen names need a mark, so undefining an unknown name leaves is_frozen() as it was.
    if (frozen_ && frozen_->count(name)) removed_.insert(name);
}

MacroSnapshot MacroTable::snapshot() {
    if (is_frozen()) return frozen_;
    // The frozen map is copied before it is changed, because others may share it.
    auto merged = frozen_ ? std::make_shared<MacroDefinitions>(*frozen_)
                          : std::make_shared<MacroDefinitions>();
    for (const std::string& name : removed_) merged->erase(name);
    for (auto& [name, macro] : added_) (*merged)[name] = std::move(macro);
    added_.clear();
    removed_.clear();
    frozen_ = std::move(merged);
    return frozen_;
}

void MacroTable::restore(MacroSnapshot frozen) {
    frozen_ = std::move(frozen);
    added_.clear();
    removed_.clear();
}

}  // namespace rc
