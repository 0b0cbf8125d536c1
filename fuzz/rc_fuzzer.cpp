// Fuzz target: the resource compiler's script parser, preprocessor and template writers.
//
// The input is a resource script, whose includes and data files come from memory (see
// rc_inputs.h). Every menu and dialog template and accelerator table the compiler writes must
// load in the window system and read back to the very same bytes, and every string bundle must
// load: a resource the compiler accepts and the window system refuses is a fault of one of them.
// The input's raw bytes also go to the parsers of accelerator tables and string bundles. One include
// cache serves all inputs, so the public header is read once rather than once per input; rc_cache_check
// replays the corpus with and without it to show that it changes nothing else.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "compiler.h"
#include "layouts.h"
#include "rc_inputs.h"
#include "resources.h"

namespace {

std::vector<rc::MenuItemSource> menu_source(const pm::res::MenuTemplate& menu) {
    std::vector<rc::MenuItemSource> items;
    for (const pm::res::MenuTemplateItem& parsed : menu.items) {
        rc::MenuItemSource item{parsed.style, parsed.attribute, parsed.id, parsed.text, {}};
        if (parsed.submenu) item.submenu = menu_source(*parsed.submenu);
        items.push_back(std::move(item));
    }
    return items;
}

// Rebuilds the item at `index` and its children from the tree order; advances `index`.
rc::DialogItemSource dialog_source(const pm::res::DialogTemplate& dialog, size_t& index) {
    const pm::res::DialogItem& parsed = dialog.items.at(index++);
    rc::DialogItemSource item;
    item.status = parsed.status;
    item.class_is_index = parsed.class_is_index;
    item.class_index = static_cast<uint16_t>(parsed.class_index);
    item.class_name = parsed.class_name;
    item.text = parsed.text;
    item.style = parsed.style;
    item.x = parsed.x, item.y = parsed.y, item.cx = parsed.cx, item.cy = parsed.cy;
    item.id = parsed.id;
    // The compiler writes control data only as frame flags, never empty.
    if (!parsed.control_data.empty()) item.control_data = parsed.control_data;
    for (uint16_t child = 0; child < parsed.children; ++child)
        item.children.push_back(dialog_source(dialog, index));
    return item;
}

void check_round_trip(const rc::Resource& resource) {
    std::span<const uint8_t> bytes(resource.data);
    if (resource.type == rc::kMenu) {
        auto menu = pm::res::parse_menu(bytes);
        if (!menu || rc::write_menu(menu_source(*menu)) != resource.data) std::abort();
    } else if (resource.type == rc::kDialog) {
        auto dialog = pm::res::parse_dialog(bytes);
        if (!dialog) std::abort();
        size_t index = 0;
        auto written = rc::write_dialog(dialog_source(*dialog, index));
        if (index != dialog->items.size() || !written || *written != resource.data) std::abort();
    } else if (resource.type == rc::kAccelTable) {
        auto table = pm::res::parse_accel_table(bytes);
        if (!table) std::abort();
        std::vector<rc::AccelSource> keys;
        for (const auto& entry : table->entries) keys.push_back({entry.flags, entry.key, entry.command});
        if (rc::write_accel_table(keys) != resource.data) std::abort();
    } else if (resource.type == rc::kString) {
        auto bundle = pm::res::parse_string_bundle(bytes);
        if (!bundle) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rc::IncludeCache include_cache;
    static const rc::CompileOptions options = fuzz::rc_options(&include_cache);
    // The tables' parsers take any bytes too: they must refuse, not read past them.
    (void)pm::res::parse_accel_table({data, size});
    (void)pm::res::parse_string_bundle({data, size});
    rc::Error error;
    std::string_view script(reinterpret_cast<const char*>(data), size);
    auto compilation = rc::compile(script, fuzz::kScriptName, options, error);
    if (compilation)
        for (const rc::Resource& resource : compilation->resources) check_round_trip(resource);
    return 0;
}
