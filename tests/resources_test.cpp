// The resources bound into the programs, byte for byte, and the parsers that read them.
//
// This executable binds TAMSEL12's resource script as its own table and TAMSEL11's as the
// table tamsel11_resources (see tests/resources.cmake), so the bytes checked here are those
// that the build binds into the programs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "pmwin/resources.h"

// Checks the resource bytes linked into this executable in two ways: raw words are read at fixed
// offsets, and the same bytes go through the pm::res parsers and pm::gfx decoders, whose results
// are compared with tables written out here. Tests get their bytes through find, which looks in
// the table currently installed; override_table swaps that table for the whole process, so a test
// that installs another one has to put the bound one back. The later tests build broken templates
// by patching copies of good ones, or by generating them, and expect the parsers to return
// nothing.
extern "C" const PmBoundResource tamsel11_resources[];
// The array above is declared without a bound, so its length has to come from this separate
// symbol.
extern "C" const uint32_t tamsel11_resources_count;

namespace {

using pm::res::find;

constexpr uint16_t RT_POINTER = 1, RT_BITMAP = 2, RT_MENU = 3, RT_DIALOG = 4;

// Returns a copy, so the bytes stay usable after the table they came from has been replaced. A
// missing resource gives an empty vector, which the callers catch by checking a size or comparing
// contents.
std::vector<uint8_t> bound(uint16_t type, uint16_t id) {
    auto data = find(0, type, id);
    if (!data) return {};
    return {data->begin(), data->end()};
}

// Assembles a little-endian word: the bytes 0xB5, 0x01 give 0x01B5, or 437. Access goes through
// at(), so an offset past the end throws and fails the test instead of reading stray memory.
uint16_t u16(const std::vector<uint8_t>& data, size_t at) {
    return static_cast<uint16_t>(data.at(at) | (data.at(at + 1) << 8));
}
// The low word is stored first: 76, 0, 0, 0 reads as 76.
uint32_t u32(const std::vector<uint8_t>& data, size_t at) {
    return u16(data, at) | (uint32_t(u16(data, at + 2)) << 16);
}

// Walks the bound array itself because find hands back only the bytes, while the memory flags sit
// in the table entry. Returns nullptr if no entry has both the type and the ID.
const PmBoundResource* entry(uint16_t type, uint16_t id) {
    for (uint32_t i = 0; i < pm_bound_resource_count; ++i)
        if (pm_bound_resources[i].type == type && pm_bound_resources[i].id == id)
            return &pm_bound_resources[i];
    return nullptr;
}

// Installs TAMSEL11's table for the life of a test.
struct Tamsel11Table {
    Tamsel11Table() { pm::res::override_table(tamsel11_resources, tamsel11_resources_count); }
    // A null table brings back the one bound into the executable. Doing it in the destructor
    // covers a test that leaves early through a failed ASSERT; otherwise later tests would look in
    // the wrong table.
    ~Tamsel11Table() { pm::res::override_table(nullptr, 0); }
};

// ---- TAMSEL11 ----------------------------------------------------------------------------

TEST(Tamsel11Resources, MenuTemplateHoldsTheBytesOfItsTable) {
    Tamsel11Table table;
    // clang-format off
    const std::vector<uint8_t> expected = {
        76, 0, 0, 0,  0xB5, 0x01,  4, 0,  1, 0,            // menu bar: 76 bytes, 437, 4, 1 item
        0x11, 0x00,  0, 0,  100, 0,  '~', 'M', 'e', 's', 's', 'a', 'g', 'e', 's', 0,
        50, 0, 0, 0,  0xB5, 0x01,  4, 0,  2, 0,            // pull-down at 26: 50 bytes, 2 items
        0x01, 0x00,  0, 0,  101, 0,  '~', 'S', 'e', 'n', 'd', ' ', 'm', 'e', 's', 's', 'a', 'g', 'e', 0,
        0x01, 0x00,  0, 0,  102, 0,  '~', 'P', 'o', 's', 't', ' ', 'm', 'e', 's', 's', 'a', 'g', 'e', 0,
    };
    // clang-format on
    ASSERT_EQ(expected.size(), 76u);
    // The lengths add up as 10 bytes of header, 6 of item and 10 of text with its zero, which puts
    // the pull-down at 26; its 50 bytes are 10 of header plus two items of 6 + 14.
    EXPECT_EQ(bound(RT_MENU, 1), expected);
    EXPECT_FALSE(find(0, RT_MENU, 10)) << "TAMSEL12's menu is not in TAMSEL11's table";
}

// ---- TAMSEL12: memory options and lookup ---------------------------------------------------

TEST(Tamsel12Resources, EachResourceHasItsLengthAndMemoryOptions) {
    struct Row {
        uint16_t type, id;
        uint32_t size;
        bool discardable;
    };
    const Row rows[] = {
        {RT_DIALOG, 500, 82, true},    {RT_POINTER, 1, 874, true},    {RT_MENU, 10, 612, true},
        {RT_BITMAP, 1001, 186, false}, {RT_BITMAP, 1002, 170, false},
    };
    // With the count fixed as well, an extra resource in the script fails here even though each
    // listed row would still match.
    EXPECT_EQ(pm_bound_resource_count, std::size(rows));
    for (const Row& row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.type) + " id " + std::to_string(row.id));
        const PmBoundResource* resource = entry(row.type, row.id);
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(resource->size, row.size);
        EXPECT_EQ((resource->memory_flags & pm::res::kMemDiscardable) != 0, row.discardable);
        EXPECT_EQ(resource->memory_flags & pm::res::kMemPreload, 0) << "loaded on call";
        auto found = find(0, row.type, row.id);
        ASSERT_TRUE(found);
        // Comparing addresses, not contents, shows that find gives a view of the bound data and
        // makes no copy.
        EXPECT_EQ(found->data(), resource->data);
        EXPECT_EQ(found->size(), row.size);
    }
}

TEST(ResourceLookup, FindsOnlyWhatTheModuleBinds) {
    EXPECT_FALSE(find(0, RT_MENU, 1)) << "TAMSEL11's menu is not in this table";
    EXPECT_FALSE(find(0, RT_BITMAP, 10)) << "right ID, wrong type";
    // The first argument is the module; 0 stands for this executable, and any other number tried
    // here finds nothing.
    EXPECT_FALSE(find(7, RT_MENU, 10)) << "no module but this executable";

    const uint8_t bytes[] = {1, 2, 3};
    const PmBoundResource table[] = {{RT_BITMAP, 7, 0, 0, bytes, 3}};
    pm::res::override_table(table, 1);
    auto found = find(0, RT_BITMAP, 7);
    EXPECT_FALSE(find(0, RT_MENU, 10)) << "the override replaces the bound table";
    // The bound table is put back before the first ASSERT on the result, so a failure there cannot
    // leave the local table installed after its stack storage is gone. What was found stays
    // readable, since it refers to bytes, which lives until the end of the test.
    pm::res::override_table(nullptr, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 3u);
    EXPECT_TRUE(find(0, RT_MENU, 10)) << "restored";
}

// ---- TAMSEL12: menu template 10 --------------------------------------------------------------

TEST(Tamsel12Resources, MenuTemplatesLieAtTheirOffsets) {
    std::vector<uint8_t> menu = bound(RT_MENU, 10);
    ASSERT_EQ(menu.size(), 612u);
    struct Header {
        size_t offset;
        uint32_t length;
        uint16_t items;
    };
    // Each offset follows from the sizes before it. The first pull-down starts at 10 (header) + 6
    // (item) + 12 ("~Separators" and its zero) = 28. It ends at 28 + 150 = 178, and the next bar
    // item takes 6 + 9 bytes, so the second starts at 193. The templates at 429 and 500 lie inside
    // the one at 402.
    const Header headers[] = {{0, 612, 5},   {28, 150, 11}, {193, 56, 4}, {264, 122, 8},
                              {402, 152, 2}, {429, 54, 4},  {500, 54, 4}, {566, 46, 2}};
    for (const Header& header : headers) {
        SCOPED_TRACE("template at " + std::to_string(header.offset));
        // A template's length includes everything nested in it, so the length at offset 0 is that
        // of the whole resource.
        EXPECT_EQ(u32(menu, header.offset), header.length);
        EXPECT_EQ(u16(menu, header.offset + 4), 437);
        EXPECT_EQ(u16(menu, header.offset + 6), 4);
        EXPECT_EQ(u16(menu, header.offset + 8), header.items);
    }
}

// One menu item in depth-first order: level 0 is the menu bar, and the items of a submenu follow
// directly after the item that opens it, one level deeper.
struct MenuRow {
    int level;
    const char* text;  // nullptr for a separator
    uint16_t id, style, attribute;
};

// clang-format off
const MenuRow kTamsel12Menu[] = {
    {0, "~Separators", 100, 0x0011, 0},
    {1, "Item ~1", 200, 0x0001, 0}, {1, "Item ~2", 200, 0x0001, 0},
    {1, nullptr, 0xFFFF, 0x0004, 0x4000},
    {1, "Item ~3", 200, 0x0001, 0}, {1, "Item ~4", 200, 0x0400, 0},
    {1, "Item ~5", 200, 0x0001, 0}, {1, "Item ~6", 200, 0x0001, 0},
    {1, "Item ~7", 200, 0x0800, 0},
    {1, nullptr, 0xFFFF, 0x0004, 0x4000},
    {1, "Item ~81", 200, 0x0001, 0}, {1, "Item ~82", 200, 0x0001, 0},
    {0, "~Bitmaps", 100, 0x0011, 0},
    {1, "Text", 200, 0x0001, 0}, {1, "#1001", 200, 0x0002, 0},
    {1, "#1002", 200, 0x0002, 0x1000}, {1, "Text", 200, 0x0001, 0},
    {0, "~Columns", 100, 0x0011, 0},
    {1, "1 \t****", 200, 0x0001, 0}, {1, "22 \t***", 200, 0x0001, 0},
    {1, "333 \t**", 200, 0x0001, 0}, {1, "4444 \t*", 200, 0x0001, 0},
    {1, "5 \b****", 200, 0x0800, 0}, {1, "66 \b***", 200, 0x0001, 0},
    {1, "777 \b**", 200, 0x0001, 0}, {1, "8888 \b*", 200, 0x0001, 0},
    {0, "~Cascades", 100, 0x0011, 0},
    {1, "cascade ~1", 200, 0x0011, 0},
    {2, "Text", 200, 0x0001, 0}, {2, "Text", 200, 0x0001, 0},
    {2, "Text", 200, 0x0001, 0}, {2, "Text", 200, 0x0001, 0},
    {1, "Cascade ~2", 200, 0x0011, 0},
    {2, "Text", 200, 0x0001, 0}, {2, "Text", 200, 0x0001, 0},
    {2, "Text", 200, 0x0001, 0}, {2, "Text", 200, 0x0001, 0},
    {0, "~Help", 100, 0x0210, 0},
    {1, "~General ...", 200, 0x0001, 0}, {1, "~About ...", 200, 0x0001, 0},
};
// clang-format on

void flatten(const pm::res::MenuTemplate& menu, int level, std::vector<MenuRow>& rows,
             std::vector<std::string>& texts) {
    // Visits an item before its submenu, which is the order of kTamsel12Menu. The text goes into
    // the parallel vector texts under the same index, so the text pointer in the row stays null
    // and is not to be compared.
    for (const auto& item : menu.items) {
        texts.push_back(item.text);
        rows.push_back({level, nullptr, item.id, item.style, item.attribute});
        if (item.submenu) flatten(*item.submenu, level + 1, rows, texts);
    }
}

TEST(Tamsel12Resources, MenuTemplateItemsAreThoseOfItsTable) {
    std::vector<uint8_t> bytes = bound(RT_MENU, 10);
    auto menu = pm::res::parse_menu(bytes);
    ASSERT_TRUE(menu);
    std::vector<MenuRow> rows;
    std::vector<std::string> texts;
    flatten(*menu, 0, rows, texts);
    // Both sides come to 40, the sum of the item counts in the eight template headers: 5 + 11 + 4
    // + 8 + 2 + 4 + 4 + 2. This must hold before the loop indexes both by i.
    ASSERT_EQ(rows.size(), std::size(kTamsel12Menu));
    for (size_t i = 0; i < rows.size(); ++i) {
        const MenuRow& want = kTamsel12Menu[i];
        SCOPED_TRACE("item " + std::to_string(i) + " " + (want.text ? want.text : "separator"));
        EXPECT_EQ(rows[i].level, want.level);
        // A separator has no text in the template, and the parser is expected to report it as an
        // empty string.
        EXPECT_EQ(texts[i], want.text ? want.text : "");
        EXPECT_EQ(rows[i].id, want.id);
        EXPECT_EQ(rows[i].style, want.style);
        EXPECT_EQ(rows[i].attribute, want.attribute);
    }
}

// ---- TAMSEL12: dialog template 500 ----------------------------------------------------------

TEST(Tamsel12Resources, DialogTemplateHoldsTheDialogWindow) {
    std::vector<uint8_t> bytes = bound(RT_DIALOG, 500);
    // The 82 bytes are a 14-byte header, one 30-byte item, 31 characters of text with a zero at 44
    // to 75, a length word at 76 and 4 bytes of control data.
    ASSERT_EQ(bytes.size(), 82u);
    EXPECT_EQ(u16(bytes, 0), 82) << "length";
    EXPECT_EQ(u16(bytes, 6), 14) << "offset of the first item";
    EXPECT_EQ(u16(bytes, 12), 0) << "no presentation parameters";

    auto dialog = pm::res::parse_dialog(bytes);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->type, 0);
    EXPECT_EQ(dialog->codepage, 437);
    EXPECT_EQ(dialog->status, 1);
    // 0xFFFF is accepted although the dialog has a single item, so it does not count as an item
    // index; an index such as 3 is refused in RefuseMalformedDialogs.
    EXPECT_EQ(dialog->focus_item, 0xFFFF);
    ASSERT_EQ(dialog->items.size(), 1u);
    const pm::res::DialogItem& item = dialog->items[0];
    EXPECT_EQ(item.status, 0);
    EXPECT_EQ(item.children, 0);
    EXPECT_TRUE(item.class_is_index);
    EXPECT_EQ(item.class_index, 1u) << "the frame class";
    EXPECT_EQ(item.text, "Tamsel 12 (Oct 97) For Quarlow!");
    EXPECT_EQ(item.style, 0x94000800u);
    EXPECT_EQ(item.x, 14);
    EXPECT_EQ(item.y, 65);
    EXPECT_EQ(item.cx, 267);
    EXPECT_EQ(item.cy, 98);
    EXPECT_EQ(item.id, 100);
    EXPECT_EQ(item.control_data, (std::vector<uint8_t>{0x33, 0, 0, 0})) << "frame flags";
}

// ---- TAMSEL12: pictures -----------------------------------------------------------------------

const pm::gfx::Color kPalette[16] = {
    pm::gfx::rgb(0x00, 0x00, 0x00), pm::gfx::rgb(0x00, 0x00, 0x80), pm::gfx::rgb(0x00, 0x80, 0x00),
    pm::gfx::rgb(0x00, 0x80, 0x80), pm::gfx::rgb(0x80, 0x00, 0x00), pm::gfx::rgb(0x80, 0x00, 0x80),
    pm::gfx::rgb(0x80, 0x80, 0x00), pm::gfx::rgb(0x80, 0x80, 0x80), pm::gfx::rgb(0xCC, 0xCC, 0xCC),
    pm::gfx::rgb(0x00, 0x00, 0xFF), pm::gfx::rgb(0x00, 0xFF, 0x00), pm::gfx::rgb(0x00, 0xFF, 0xFF),
    pm::gfx::rgb(0xFF, 0x00, 0x00), pm::gfx::rgb(0xFF, 0x00, 0xFF), pm::gfx::rgb(0xFF, 0xFF, 0x00),
    pm::gfx::rgb(0xFF, 0xFF, 0xFF),
};

// Compares a decoded image with a grid as printed: top row first, a hex palette index per
// pixel, '.' for a transparent one.
void expect_grid(const pm::gfx::Image& image, const std::vector<std::string>& grid) {
    // The grid needs at least one row, and its rows must be equally long, as the width is taken
    // from the first. A failed ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_EQ(image.height, static_cast<int>(grid.size()));
    ASSERT_EQ(image.width, static_cast<int>(grid[0].size()));
    int mismatches = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            char pixel = grid[y][x];
            pm::gfx::Color got = image.at(x, y);
            // For '.' only the top byte, the alpha, has to be 0, and the colour bits below it may
            // be anything. Other characters must match the palette entry in full, alpha included:
            // 'c' is index 12, pure red.
            bool same = pixel == '.' ? (got >> 24) == 0
                                     : got == kPalette[std::stoi(std::string(1, pixel), nullptr, 16)];
            // Details are printed for the first five wrong pixels only, so that a shifted image
            // does not flood the log; the test has failed by then anyway.
            if (!same && ++mismatches <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") should be '" << pixel << "', is 0x"
                              << std::hex << got;
        }
    }
}

// The file stores 3 bytes per entry in the order blue, green, red, so the table takes 48 bytes.
// Entry 1, rgb(0, 0, 0x80), is stored as 80 00 00 at offset at + 3.
void expect_palette(const std::vector<uint8_t>& data, size_t at) {
    for (int i = 0; i < 16; ++i) {
        pm::gfx::Color colour = kPalette[i];
        EXPECT_EQ(data.at(at + 3 * i), colour & 0xFF) << "blue of " << i;
        EXPECT_EQ(data.at(at + 3 * i + 1), (colour >> 8) & 0xFF) << "green of " << i;
        EXPECT_EQ(data.at(at + 3 * i + 2), (colour >> 16) & 0xFF) << "red of " << i;
    }
}

// Type, size field, hot spot, offset of the bits, info header: as in the 1.x file header.
struct PictureHeader {
    const char* type;
    uint16_t hot_x, hot_y;
    // Counted from the start of the resource, not from this header: the pointer's second header
    // lies at 32 and still gives 362.
    uint32_t bits_offset;
    // For a pointer's mask the height covers two masks stacked on each other, hence 64 for a
    // picture of 32 rows.
    uint16_t width, height, bits_per_pixel;
};

// Reads the 26 bytes from at onwards. The caller must have checked the size of the data first,
// because the type is taken through plain iterators, which have no bounds check.
void expect_header(const std::vector<uint8_t>& data, size_t at, const PictureHeader& want) {
    EXPECT_EQ(std::string(data.begin() + at, data.begin() + at + 2), want.type);
    // This is the size of the two headers together, 14 + 12, and not that of the resource.
    EXPECT_EQ(u32(data, at + 2), 26u) << "size field";
    EXPECT_EQ(u16(data, at + 6), want.hot_x);
    EXPECT_EQ(u16(data, at + 8), want.hot_y);
    EXPECT_EQ(u32(data, at + 10), want.bits_offset);
    EXPECT_EQ(u32(data, at + 14), 12u) << "info header size";
    EXPECT_EQ(u16(data, at + 18), want.width);
    EXPECT_EQ(u16(data, at + 20), want.height);
    EXPECT_EQ(u16(data, at + 22), 1) << "planes";
    EXPECT_EQ(u16(data, at + 24), want.bits_per_pixel);
}

TEST(Tamsel12Resources, BitmapsHoldTheirHeadersAndGrids) {
    struct Row {
        uint16_t id;
        size_t size;
        PictureHeader header;
        std::vector<std::string> grid;
    };
    const Row rows[] = {
        {1001,
         186,
         {"BM", 5, 7, 74, 11, 14, 4},
         {"00000088888", "08fff008888", "0ffff0f0888", "0ffff0ff088", "0ffff0ff808", "0ffff000000",
          "0fffff88880", "0fffffffff0", "0fffffffff0", "0fffffffff0", "0fffffffff0", "0fffffffff0",
          "08fffffff80", "00000000000"}},
        {1002,
         170,
         {"BM", 6, 6, 74, 13, 12, 4},
         {"8888888000088", "8888880e8e808", "877777e8e8e80", "0666666666660", "0fffffffffff0",
          "0fefefefefef0", "0fffffffffff0", "0fefefefefef0", "0fffffffffff0", "0fefefefefef0",
          "0888888888880", "0000000000000"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("bitmap " + std::to_string(row.id));
        std::vector<uint8_t> data = bound(RT_BITMAP, row.id);
        // The size is 74 bytes of headers and palette plus 8 bytes per row: 74 + 14 * 8 = 186 and
        // 74 + 12 * 8 = 170. The raw reads below rely on it.
        ASSERT_EQ(data.size(), row.size);
        expect_header(data, 0, row.header);
        expect_palette(data, 26);
        auto image = pm::gfx::decode_bitmap(data);
        ASSERT_TRUE(image);
        expect_grid(*image, row.grid);
        // Rows are padded to 8 bytes with zero nibbles and bytes.
        for (size_t y = 0; y < row.grid.size(); ++y)
            for (size_t x = row.header.width; x < 16; ++x) {
                // Two pixels share a byte, the even x in the high half. For the 11-pixel bitmap
                // the padding begins at x = 11, the low half of byte 5 in the row. The order of
                // the stored rows does not matter here, as each one is checked.
                uint8_t byte = data[74 + y * 8 + x / 2];
                EXPECT_EQ(x % 2 ? byte & 0x0F : byte >> 4, 0) << "padding of stored row " << y;
            }
    }
}

const std::vector<std::string> kTick = {
    "................................", "................................",
    "................................", "................................",
    "................................", "......................00........",
    ".....................09908......", ".....................099078.....",
    "....................0999078.....", "....................0990788.....",
    "...................0999078......", "...................0990788......",
    "..................0999078.......", "..................0990788.......",
    ".................0999078........", "........88.......0990788........",
    "......00088.....0999078.........", "......099088....0990788.........",
    "......0990088..0999078..........", "......09999088.0990788..........",
    ".......09999080999078...........", "........0999900990788...........",
    ".........09999999078............", "..........0999990788............",
    "...........09999078.............", "............0990788.............",
    ".............00788..............", "..............888...............",
    "................................", "................................",
    "................................", "................................",
};

TEST(Tamsel12Resources, PointerHoldsItsHeadersMasksAndTick) {
    std::vector<uint8_t> data = bound(RT_POINTER, 1);
    // The parts fill the resource without gaps: mask header 0 to 25, mask palette to 31, colour
    // header to 57, colour palette to 105, two masks of 128 bytes to 361, then 32 rows of 16
    // bytes.
    ASSERT_EQ(data.size(), 874u);
    expect_header(data, 0, {"CI", 16, 16, 106, 32, 64, 1});
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 26, data.begin() + 32),
              (std::vector<uint8_t>{0, 0, 0, 0xFF, 0xFF, 0xFF}))
        << "mask palette: black, white";
    expect_header(data, 32, {"CI", 16, 16, 362, 32, 32, 4});
    expect_palette(data, 58);

    // The XOR mask (stored first) is 0; the AND mask is 1 exactly at the transparent pixels,
    // under which the colour bitmap holds index 0.
    for (int row = 0; row < 32; ++row) {
        const std::string& pixels = kTick[31 - row];  // stored bottom row first
        for (int x = 0; x < 32; ++x) {
            // The leftmost pixel of a byte is its highest bit.
            int bit = 7 - x % 8;
            EXPECT_EQ((data[106 + row * 4 + x / 8] >> bit) & 1, 0);
            // The AND mask starts 32 rows of 4 bytes after the XOR mask. The top of the tick, grid
            // row 5 at x = 22, is stored row 26: byte 106 + 128 + 104 + 2 = 340, bit 1, which must
            // be 0 because the pixel is opaque.
            EXPECT_EQ((data[106 + 128 + row * 4 + x / 8] >> bit) & 1, pixels[x] == '.' ? 1 : 0)
                << "AND mask at (" << x << ", " << 31 - row << ")";
            if (pixels[x] == '.') {
                // The even x sits in the high half of the byte and the odd x in the low half.
                EXPECT_EQ((data[362 + row * 16 + x / 2] >> (x % 2 ? 0 : 4)) & 0xF, 0);
            }
        }
    }

    auto pointer = pm::gfx::decode_pointer(data);
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->hotspot_x, 16);
    EXPECT_EQ(pointer->hotspot_y, 16);
    // The decoder has to combine both parts: transparency comes from the AND mask and the colours
    // from the second bitmap, with the rows turned top first.
    expect_grid(pointer->image, kTick);
}

// ---- Parsers refuse malformed templates -----------------------------------------------------

std::vector<uint8_t> with16(std::vector<uint8_t> data, size_t at, uint16_t value) {
    data.at(at) = static_cast<uint8_t>(value);
    data.at(at + 1) = static_cast<uint8_t>(value >> 8);
    return data;
}
std::vector<uint8_t> with32(std::vector<uint8_t> data, size_t at, uint32_t value) {
    // Writes the low word first, matching u32; four bytes from at onwards must exist.
    return with16(with16(std::move(data), at, static_cast<uint16_t>(value)), at + 2,
                  static_cast<uint16_t>(value >> 16));
}

TEST(TemplateParsers, RefuseEveryTruncation) {
    Tamsel11Table table;
    std::vector<uint8_t> menu1 = bound(RT_MENU, 1);
    // Menu 1 has been copied by now. The bound table must be back before the next line, as menu 10
    // and the dialog are TAMSEL12's. The guard resets it once more at the end, which changes
    // nothing.
    pm::res::override_table(nullptr, 0);
    std::vector<uint8_t> menu10 = bound(RT_MENU, 10), dialog = bound(RT_DIALOG, 500);
    // Shows that the whole template parses, so the refusals below come from the cut and not from a
    // template that was bad to begin with.
    ASSERT_TRUE(pm::res::parse_menu(menu1));
    for (const auto* menu : {&menu1, &menu10})
        for (size_t size = 0; size < menu->size(); ++size)
            EXPECT_FALSE(pm::res::parse_menu(std::span(menu->data(), size))) << size << " bytes";
    for (size_t size = 0; size < dialog.size(); ++size)
        EXPECT_FALSE(pm::res::parse_dialog(std::span(dialog.data(), size))) << size << " bytes";
}

TEST(TemplateParsers, RefuseMalformedMenus) {
    Tamsel11Table table;
    // Offsets patched below: the nested template is at 26 with its item count at 34, and its two
    // items are at 36 and 56. A nested length of 51 would end at 77, one past the 76 bytes. With
    // 0xFFFFFFF0, a 32-bit sum 26 + length wraps round to 10 and looks harmless, so that case
    // catches a bounds check done by adding.
    const std::vector<uint8_t> menu1 = bound(RT_MENU, 1);
    std::vector<uint8_t> padded = menu1;
    padded.push_back(0);
    std::vector<uint8_t> unterminated = menu1;
    unterminated.back() = 'x';
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"length larger than the data", with32(menu1, 0, 77)},
        {"length smaller than the items", with32(menu1, 0, 75)},
        {"bytes no item accounts for", padded},
        {"nested template longer than the rest of its parent", with32(menu1, 26, 51)},
        {"nested template shorter than its items", with32(menu1, 26, 49)},
        {"nested length near 4 GB", with32(menu1, 26, 0xFFFFFFF0u)},
        {"more items than bytes", with16(menu1, 34, 3)},
        {"last text without its zero", unterminated},
        {"submenu item without a nested template", with16(menu1, 56, 0x0011)},
    };
    for (const Case& c : cases) EXPECT_FALSE(pm::res::parse_menu(c.data)) << c.what;
    // A separator carries no text, so turning a text item into one misaligns what follows.
    EXPECT_FALSE(pm::res::parse_menu(with16(menu1, 36, 0x0004)));
}

// A chain of `depth` templates, each holding one submenu item that opens the next.
std::vector<uint8_t> nested_menu(int depth) {
    std::vector<uint8_t> inner;
    // Works from the innermost template outwards, because each one has to contain the finished
    // bytes of the next. A level adds 18 bytes, so nested_menu(2) is 36 bytes long; a depth of 0
    // gives no bytes at all.
    for (int level = depth; level >= 1; --level) {
        // The innermost item is plain text (0x01); a submenu style there would promise a template
        // that does not follow.
        bool has_submenu = level < depth;
        std::vector<uint8_t> menu = {0, 0, 0, 0, 0xB5, 1,   4, 0, 1, 0, uint8_t(has_submenu ? 0x11 : 0x01),
                                     0, 0, 0, 1, 0,    'x', 0};
        menu.insert(menu.end(), inner.begin(), inner.end());
        // The length can be filled in only after the inner templates have been appended, since it
        // includes them.
        inner = with32(menu, 0, static_cast<uint32_t>(menu.size()));
    }
    return inner;
}

// A template of `count` text items, each `length` bytes long.
std::vector<uint8_t> wide_menu(size_t count, size_t length) {
    // The count is stored in 16 bits, low byte first, so it must not exceed 65535; 32768 becomes
    // 00 80.
    std::vector<uint8_t> menu = {0, 0, 0, 0, 0xB5, 1, 4, 0, uint8_t(count), uint8_t(count >> 8)};
    for (size_t i = 0; i < count; ++i) {
        menu.insert(menu.end(), {1, 0, 0, 0, 1, 0});
        // The length leaves out the closing zero, so an item takes 6 + length + 1 bytes and a
        // length of 0 gives an empty text.
        menu.insert(menu.end(), length, 'x');
        menu.push_back(0);
    }
    return with32(menu, 0, static_cast<uint32_t>(menu.size()));
}

// As a menu built by its messages: at most 16 levels, 32767 items on one, 32767-byte texts.
TEST(TemplateParsers, BoundTheNestingItemsAndTextsOfMenus) {
    // Each limit is tried on both sides. The builders produce templates whose lengths and zeros
    // are consistent, so a refusal one step further can be put down to the limit. The menu of
    // 32767 empty items is 10 + 32767 * 7 = 229379 bytes long.
    EXPECT_TRUE(pm::res::parse_menu(nested_menu(16)));
    EXPECT_FALSE(pm::res::parse_menu(nested_menu(17)));
    EXPECT_FALSE(pm::res::parse_menu(nested_menu(200)));
    EXPECT_TRUE(pm::res::parse_menu(wide_menu(32767, 0)));
    EXPECT_FALSE(pm::res::parse_menu(wide_menu(32768, 0)));
    EXPECT_TRUE(pm::res::parse_menu(wide_menu(1, 32767)));
    EXPECT_FALSE(pm::res::parse_menu(wide_menu(1, 32768)));
}

TEST(TemplateParsers, RefuseMalformedDialogs) {
    const std::vector<uint8_t> dialog = bound(RT_DIALOG, 500);
    // Offsets in the item: text length 22, text offset 24, control data offset 42; the text
    // lies at 44 and the control data's length word at 76.
    ASSERT_EQ(u16(dialog, 24), 44);
    // The cases below patch fixed offsets. If the resource's layout changed, they could be refused
    // for some other reason than the one they name, so the test stops here instead.
    ASSERT_EQ(u16(dialog, 42), 76);
    std::vector<uint8_t> unterminated = dialog;
    // The 31 characters begin at 44, which puts their closing zero at 75.
    unterminated[75] = '!';
    // Several cases miss by one byte: control data at 81 leaves one byte for its two-byte length,
    // and a length of 5 at 76 ends at 83 of 82. With 0xFFFF the end is 76 + 2 + 65535 = 65613,
    // which wraps to 77 in 16 bits and would pass a check made in that width. The class case needs
    // two patches: a length of 4 turns the class index into a name, whose offset is then out of
    // range.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"length larger than the data", with16(dialog, 0, 83)},
        {"length smaller than the data", with16(dialog, 0, 81)},
        {"first item inside the header", with16(dialog, 6, 4)},
        {"first item past the end", with16(dialog, 6, 80)},
        {"children the template does not hold", with16(dialog, 16, 1)},
        {"text past the end", with16(dialog, 24, 200)},
        {"text length that disagrees with the text", with16(dialog, 22, 30)},
        {"text without its zero", unterminated},
        {"class name past the end", with16(with16(dialog, 18, 4), 20, 0xFFF0)},
        {"control data past the end", with16(dialog, 42, 81)},
        {"control data longer than the template", with16(dialog, 76, 5)},
        {"control data length near 64 KB", with16(dialog, 76, 0xFFFF)},
        {"focus on an item that does not exist", with16(dialog, 10, 3)},
    };
    for (const Case& c : cases) EXPECT_FALSE(pm::res::parse_dialog(c.data)) << c.what;
}

// Accelerator tables and string bundles: every length checked against the bytes there.
TEST(TableParsers, RefuseTablesAndBundlesThatDoNotFit) {
    // A count of 2 and code page 437, then 6 bytes per entry, with the key in the second word and
    // the command in the third: 4 + 2 * 6 = 16 bytes.
    const std::vector<uint8_t> table = {2, 0, 0xB5, 1, 1, 0, 'n', 0, 101, 0, 2, 0, 0x20, 0, 102, 0};
    auto parsed = pm::res::parse_accel_table(table);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->entries.size(), 2u);
    EXPECT_EQ(parsed->entries[1].key, 0x20);
    EXPECT_EQ(parsed->entries[1].command, 102);
    for (size_t size = 0; size < table.size(); ++size)
        EXPECT_FALSE(pm::res::parse_accel_table(std::span(table.data(), size))) << size << " bytes";
    // 65535 entries would need 393214 bytes where 16 are present.
    EXPECT_FALSE(pm::res::parse_accel_table(with16(table, 0, 0xFFFF))) << "a count beyond the bytes";

    // After the code page each string has a length byte that counts its closing zero: 0 is an
    // empty string, and 3 covers 'O', 'K' and the zero. The bundle ends after two strings and is
    // still accepted, so the rest of the sixteen may be left out.
    const std::vector<uint8_t> bundle = {0xB5, 1, 0, 3, 'O', 'K', 0};
    auto strings = pm::res::parse_string_bundle(bundle);
    ASSERT_TRUE(strings);
    EXPECT_EQ(strings->strings[0], "");
    EXPECT_EQ(strings->strings[1], "OK");
    // Each case breaks one rule on its own. The last holds sixteen empty strings and then one more
    // byte, which belongs to none of them.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"no code page", {0xB5}},
        {"a length beyond the bytes", {0xB5, 1, 9, 'O', 'K', 0}},
        {"a text without its zero", {0xB5, 1, 2, 'O', 'K'}},
        {"a zero inside a text", {0xB5, 1, 4, 'O', 0, 'K', 0}},
        {"bytes behind the sixteenth", {0xB5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}},
    };
    for (const Case& c : cases) EXPECT_FALSE(pm::res::parse_string_bundle(c.data)) << c.what;
}

}  // namespace
