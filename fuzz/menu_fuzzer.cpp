// Fuzz target: menu templates as the window system loads them from bound resources.
//
// Beyond crashes and sanitizer reports, a template that parses must be one the parser's own
// rules allow: a submenu exactly where MIS_SUBMENU is set, no text on a separator.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "resources.h"

namespace {

constexpr uint16_t kMisSeparator = 0x0004;
constexpr uint16_t kMisSubmenu = 0x0010;

void check(const pm::res::MenuTemplate& menu) {
    for (const pm::res::MenuTemplateItem& item : menu.items) {
        if (bool(item.submenu) != bool(item.style & kMisSubmenu)) std::abort();
        if ((item.style & kMisSeparator) && !item.text.empty()) std::abort();
        if (item.submenu) check(*item.submenu);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto menu = pm::res::parse_menu(std::span<const uint8_t>(data, size));
    if (menu) {
        if (menu->length != size) std::abort();
        check(*menu);
    }
    return 0;
}
