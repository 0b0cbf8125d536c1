// The writers of menu and dialog templates (platform/pmwin/template_layout.h has their layout),
// accelerator tables and string-table bundles.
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
