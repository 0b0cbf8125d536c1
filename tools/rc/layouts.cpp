// Writers of the menu and dialog template layouts (see platform/pmwin/template_layout.h), the
// accelerator tables and the string-table bundles.
#include "layouts.h"

#include <pm.h>

#include "pmwin/template_layout.h"

namespace rc {

namespace {

using namespace pm::layout;

void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, static_cast<uint16_t>(value));
    put16(out, static_cast<uint16_t>(value >> 16));
}

// Overwrites bytes that must already exist: nothing grows here and the position is not checked.
void set16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void set32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    set16(out, at, static_cast<uint16_t>(value));
    set16(out, at + 2, static_cast<uint16_t>(value >> 16));
}

// Writes one menu and calls itself for submenus, so each is a whole template inside its parent.
// The header takes 10 bytes and an item 6 plus its text with the closing zero: a menu with the
// single item Open is 10 + 6 + 5 = 21 bytes long.
void append_menu(std::vector<uint8_t>& out, const std::vector<MenuItemSource>& items) {
    size_t start = out.size();
    put32(out, 0);  // the length, known once the items are written
    put16(out, kCodepage);
    put16(out, kMenuVersionWord);
    put16(out, static_cast<uint16_t>(items.size()));
    for (const MenuItemSource& item : items) {
        put16(out, item.style);
        put16(out, item.attribute);
        put16(out, item.id);
        // A separator consists of its three words alone, without even a terminating zero.
        if (!(item.style & MIS_SEPARATOR)) {
            out.insert(out.end(), item.text.begin(), item.text.end());
            out.push_back(0);
        }
        if (item.style & MIS_SUBMENU) append_menu(out, item.submenu);
    }
    // The length is set last so that it includes nested submenus. The place is kept as an offset
    // because appending may move the vector's storage.
    set32(out, start, static_cast<uint32_t>(out.size() - start));
}

// Lists an item before its children, depth first: a dialog holding A, with a child A1, and B gives
// dialog, A, A1, B. Together with the child count stored in each item, this order preserves the
// tree. The pointers refer into the source tree, which must stay unchanged while they are used.
void flatten(const DialogItemSource& item, std::vector<const DialogItemSource*>& order) {
    order.push_back(&item);
    for (const DialogItemSource& child : item.children) flatten(child, order);
}

// Appends zero-terminated bytes and returns their offset, or false past the 16-bit range.
bool append_string(std::vector<uint8_t>& out, const std::string& text, uint16_t& offset) {
    if (out.size() > 0xFFFF) return false;
    offset = static_cast<uint16_t>(out.size());
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    return true;
}

// Fills the item's slot, which must already exist, and appends its texts and control data behind
// everything written so far.
bool write_dialog_item(std::vector<uint8_t>& out, size_t at, const DialogItemSource& item) {
    // For a class given by index, the class offset word holds the index itself, and a name length
    // of 0 is stored with it.
    uint16_t text_offset = 0, class_offset = item.class_index, data_offset = kNone;
    if (!append_string(out, item.text, text_offset)) return false;
    if (!item.class_is_index && !append_string(out, item.class_name, class_offset)) return false;
    if (item.control_data) {
        if (out.size() > 0xFFFF || item.control_data->size() > 0xFFFF) return false;
        data_offset = static_cast<uint16_t>(out.size());
        put16(out, static_cast<uint16_t>(item.control_data->size()));
        out.insert(out.end(), item.control_data->begin(), item.control_data->end());
    }
    // The casts below would silently cut larger sizes to 16 bits.
    if (item.text.size() > 0xFFFF || item.class_name.size() > 0xFFFF || item.children.size() > 0xFFFF)
        return false;
    uint16_t words[] = {item.status,
                        static_cast<uint16_t>(item.children.size()),
                        static_cast<uint16_t>(item.class_is_index ? 0 : item.class_name.size()),
                        class_offset,
                        static_cast<uint16_t>(item.text.size()),
                        text_offset};
    for (uint16_t word : words) {
        set16(out, at, word);
        at += 2;
    }
    set32(out, at, item.style);
    // Negative coordinates keep their two's complement bits: an x of -1 is stored as 0xFFFF.
    uint16_t geometry[] = {static_cast<uint16_t>(item.x),
                           static_cast<uint16_t>(item.y),
                           static_cast<uint16_t>(item.cx),
                           static_cast<uint16_t>(item.cy),
                           item.id,
                           kNone,
                           data_offset};
    at += 4;
    for (uint16_t word : geometry) {
        set16(out, at, word);
        at += 2;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> write_menu(const std::vector<MenuItemSource>& items) {
    std::vector<uint8_t> out;
    append_menu(out, items);
    return out;
}

std::optional<std::vector<uint8_t>> write_dialog(const DialogItemSource& dialog) {
    std::vector<const DialogItemSource*> order;
    flatten(dialog, order);
    size_t items_end = kDialogHeaderSize + order.size() * kDialogItemSize;
    if (items_end > 0xFFFF) return std::nullopt;
    std::vector<uint8_t> out;
    for (uint16_t word :
         {uint16_t(0), uint16_t(0), kCodepage, uint16_t(kDialogHeaderSize), uint16_t(1), kNone, uint16_t(0)})
        put16(out, word);
    // All item slots are reserved before any text is appended, so the slots stay contiguous and
    // the first text starts at items_end.
    out.resize(items_end);
    for (size_t i = 0; i < order.size(); ++i)
        if (!write_dialog_item(out, kDialogHeaderSize + i * kDialogItemSize, *order[i])) return std::nullopt;
    // append_string checks only where a text starts, so the last one may still run past the limit.
    if (out.size() > 0xFFFF) return std::nullopt;
    set16(out, 0, static_cast<uint16_t>(out.size()));
    return out;
}

// A table takes 4 bytes plus 6 for each key, so two keys give 16 bytes.
std::vector<uint8_t> write_accel_table(const std::vector<AccelSource>& keys) {
    std::vector<uint8_t> out;
    put16(out, static_cast<uint16_t>(keys.size()));
    put16(out, kCodepage);
    for (const AccelSource& key : keys) {
        put16(out, key.flags);
        put16(out, key.key);
        put16(out, key.command);
    }
    return out;
}

std::vector<uint8_t> write_string_bundle(const std::vector<std::optional<std::string>>& texts) {
    std::vector<uint8_t> out;
    put16(out, kCodepage);
    size_t last = 0;  // entries behind the last string are left out
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i]) last = i + 1;
    for (size_t i = 0; i < last; ++i) {
        // A gap still takes one zero byte, because only its place in the bundle tells which string
        // an entry is.
        if (!texts[i]) {
            out.push_back(0);
            continue;
        }
        // The length byte counts the closing zero: Hi is stored as 3, H, i, 0. An empty string is
        // 1, 0 and so differs from a missing one. Texts of at most 254 bytes keep the sum within a
        // byte.
        out.push_back(static_cast<uint8_t>(texts[i]->size() + 1));
        out.insert(out.end(), texts[i]->begin(), texts[i]->end());
        out.push_back(0);
    }
    return out;
}

}  // namespace rc
