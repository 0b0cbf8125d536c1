// The binary layouts of menu and dialog templates, as the compiler writes them.
//
// Menu template (all numbers little-endian): a template is a header of length (32 bits,
// counting the header, the items and every nested template), code page (16, 437), a word
// holding 4, and the item count (16); then its items, each style, attribute and ID (16 bits
// each) followed, unless the style has MIS_SEPARATOR, by the zero-terminated text. An item
// whose style has MIS_SUBMENU is followed directly by its nested template.
//
// Dialog template: a header of seven 16-bit words, total length, type (0), code page (437),
// offset of the first item (14), status (1), item that gets the focus first (0xFFFF: none)
// and the number of presentation parameters (0). Then the items, 30 bytes each, in tree
// order (a window, then its children): status, child count, class-name length, class-name
// offset, text length, text offset (16 bits each), style (32), x, y, cx, cy, ID (16 each),
// presentation-parameter offset and control-data offset (16 each, 0xFFFF: none). A class
// given as a predefined class index has class-name length 0 and the index as its offset.
// Behind the items come, item by item, the text (zero-terminated; its length counts no
// zero), the class name when there is one, and the control data: a 16-bit count of the
// bytes that follow it, then those bytes. The dialog window's control data is its 32-bit
// frame-creation flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rc {

struct MenuItemSource {
    uint16_t style = 0;
    uint16_t attribute = 0;
    uint16_t id = 0;
    std::string text;
    std::vector<MenuItemSource> submenu;  // its items, when style has MIS_SUBMENU
};

std::vector<uint8_t> write_menu(const std::vector<MenuItemSource>& items);

struct DialogItemSource {
    uint16_t status = 0;
    bool class_is_index = true;
    uint16_t class_index = 1;  // the frame class
    std::string class_name;
    std::string text;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint16_t id = 0;
    std::optional<std::vector<uint8_t>> control_data;
    std::vector<DialogItemSource> children;
};

// Nullopt when the template would not fit the 16-bit offsets of the format.
std::optional<std::vector<uint8_t>> write_dialog(const DialogItemSource& dialog);

// Accelerator tables and string-table bundles, as platform/pmwin/resources.h lays them out.
struct AccelSource {
    uint16_t flags = 0, key = 0, command = 0;
};
std::vector<uint8_t> write_accel_table(const std::vector<AccelSource>& keys);

constexpr size_t kStringsPerBundle = 16;
constexpr size_t kMaxStringBytes = 254;
// Sixteen entries (nullopt: no string), each at most kMaxStringBytes long.
std::vector<uint8_t> write_string_bundle(const std::vector<std::optional<std::string>>& texts);

}  // namespace rc
