// Fuzz target: dialog templates as the window system loads them from bound resources.
//
// A template that parses must hold the dialog window and a focus item that exists.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto dialog = pm::res::parse_dialog(std::span<const uint8_t>(data, size));
    if (dialog) {
        if (dialog->items.empty()) std::abort();
        if (dialog->focus_item != 0xFFFF && dialog->focus_item >= dialog->items.size()) std::abort();
    }
    return 0;
}
