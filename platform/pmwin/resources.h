// Resources bound into the executable, and the parsers of their binary formats.
//
// The resource compiler (tools/rc) turns a program's resource script into a generated source
// file that defines the table `pm_bound_resources`; the window services look resources up in
// it by type and ID. Module NULLHANDLE means this executable, the only module there is.
// Every parser here checks every length and offset against the resource's size: a malformed
// resource fails to parse, and no byte outside it is read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

extern "C" {
struct PmBoundResource {
    uint16_t type;
    uint16_t id;
    uint16_t memory_flags;  // PM_RES_* below
    uint16_t reserved;
    const uint8_t* data;
    uint32_t size;
};
// Defined by the generated source of an executable that binds resources; weak otherwise.
extern const PmBoundResource pm_bound_resources[] __attribute__((weak));
extern const uint32_t pm_bound_resource_count __attribute__((weak));
}

namespace pm::res {

constexpr uint16_t kMemMoveable = 0x0010;
constexpr uint16_t kMemPure = 0x0020;
constexpr uint16_t kMemPreload = 0x0040;
constexpr uint16_t kMemDiscardable = 0x1000;

// The bytes of resource (type, id) of `module` (0: this executable), or nullopt.
std::optional<std::span<const uint8_t>> find(uint32_t module, uint16_t type, uint16_t id);
// Tests may replace the table of this executable; nullptr restores it.
void override_table(const PmBoundResource* table, uint32_t count);

// ---- Menu templates -------------------------------------------------------------------------

struct MenuTemplate;

struct MenuTemplateItem {
    uint16_t style = 0;      // as stored
    uint16_t attribute = 0;  // as stored
    uint16_t id = 0;
    std::string text;                       // code page 437; empty for a separator
    std::unique_ptr<MenuTemplate> submenu;  // set when the item has MIS_SUBMENU
};

struct MenuTemplate {
    uint32_t length = 0;
    uint16_t codepage = 0;
    uint16_t version_word = 0;  // the word after the code page
    std::vector<MenuTemplateItem> items;
};

// What every menu keeps to, loaded from a template or built with MM_INSERTITEM, so that each
// answer of the menu's messages fits its 16-bit field and no walk over the tree runs deep on
// hostile input: at most this many levels in a chain of submenus, the top one counted (deeper
// than any menu needs), at most this many items on one level (positions and counts are
// SHORTs), texts at most this long.
constexpr int kMaxMenuDepth = 16;
constexpr size_t kMostMenuItems = 0x7FFF;
constexpr size_t kLongestMenuText = 0x7FFF;

// Every item carries a zero-terminated text except a separator (MIS_SEPARATOR), whatever its
// style word says; an item with MIS_SUBMENU is followed by its nested template. A template
// beyond the limits above is malformed.
std::optional<MenuTemplate> parse_menu(std::span<const uint8_t> data);

// ---- Dialog templates -----------------------------------------------------------------------

struct DialogItem {
    uint16_t status = 0;
    uint16_t children = 0;
    bool class_is_index = false;
    uint32_t class_index = 0;  // e.g. 1 for the frame class, when class_is_index
    std::string class_name;    // otherwise
    std::string text;          // code page 437
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units, lower-left origin
    uint16_t id = 0;
    std::vector<uint8_t> control_data;  // without its leading length word
};

struct DialogTemplate {
    uint16_t type = 0;
    uint16_t codepage = 0;
    uint16_t status = 0;
    uint16_t focus_item = 0xFFFF;
    std::vector<DialogItem> items;  // stored order; item 0 is the dialog window
};

std::optional<DialogTemplate> parse_dialog(std::span<const uint8_t> data);

// ---- Accelerator tables and string tables (tables.cpp) --------------------------------------

// An accelerator table (RT_ACCELTABLE): a 16-bit count and code page, then per key its AF_
// flags, the key (a character, a VK_ code or a scan code, as the flags say) and the command,
// 16 bits each.
constexpr size_t kAccelHeaderSize = 4;
constexpr size_t kAccelEntrySize = 6;
struct AccelEntry {
    uint16_t flags = 0, key = 0, command = 0;
};
struct AccelTable {
    uint16_t codepage = 0;
    std::vector<AccelEntry> entries;
};
std::optional<AccelTable> parse_accel_table(std::span<const uint8_t> data);

// Strings are bound sixteen to a resource (RT_STRING): string n is entry n % 16 of the bundle
// whose ID is n / 16 + 1. A bundle is a 16-bit code page, then up to sixteen entries, each a
// length byte counting the text's closing zero (0: no string), the text and its zero.
constexpr size_t kStringsPerBundle = 16;
constexpr size_t kMaxStringLength = 254;
struct StringBundle {
    uint16_t codepage = 0;
    std::array<std::string, kStringsPerBundle> strings;  // empty where there is none
};
std::optional<StringBundle> parse_string_bundle(std::span<const uint8_t> data);

}  // namespace pm::res
