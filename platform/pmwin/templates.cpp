// Parsers of menu and dialog templates: see resources.h, and template_layout.h for the
// layouts that the resource compiler writes.
//
// Both read through a bounds-checked reader: every field is read at an offset checked against
// the bytes the template claims and the bytes that are really there, so a malformed template
// gives nullopt and never a read outside it.
#include <pm.h>
#include <algorithm>

#include "resources.h"
#include "template_layout.h"

namespace pm::res {

namespace {

using namespace pm::layout;

class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : data_(data) {}
    size_t size() const { return data_.size(); }
    bool u16(size_t at, uint16_t& value) const {
        if (at > data_.size() || data_.size() - at < 2) return false;
        value = static_cast<uint16_t>(data_[at] | (data_[at + 1] << 8));
        return true;
    }
    bool u32(size_t at, uint32_t& value) const {
        uint16_t low = 0, high = 0;
        if (!u16(at, low) || !u16(at + 2, high)) return false;
        value = low | (uint32_t(high) << 16);
        return true;
    }
    // The zero-terminated string at `at`; `end` receives the offset behind its zero.
    bool string(size_t at, std::string& text, size_t& end) const {
        if (at >= data_.size()) return false;
        auto begin = data_.begin() + static_cast<ptrdiff_t>(at);
        auto zero = std::find(begin, data_.end(), uint8_t{0});
        if (zero == data_.end()) return false;
        text.assign(begin, zero);
        end = static_cast<size_t>(zero - data_.begin()) + 1;
        return true;
    }
    bool bytes(size_t at, size_t length, std::vector<uint8_t>& out) const {
        if (at > data_.size() || data_.size() - at < length) return false;
        out.assign(data_.begin() + static_cast<ptrdiff_t>(at),
                   data_.begin() + static_cast<ptrdiff_t>(at + length));
        return true;
    }
    // The caller has checked that [at, at + length) lies inside.
    Reader sub(size_t at, size_t length) const { return Reader(data_.subspan(at, length)); }

private:
    std::span<const uint8_t> data_;
};

// Parses the template that fills `reader` exactly: its length field must equal its size.
bool parse_menu_at(const Reader& reader, MenuTemplate& menu, int depth) {
    uint16_t count = 0;
    if (depth > kMaxMenuDepth || !reader.u32(0, menu.length) || !reader.u16(4, menu.codepage) ||
        !reader.u16(6, menu.version_word) || !reader.u16(8, count) || menu.length != reader.size() ||
        count > kMostMenuItems)
        return false;
    size_t at = kMenuHeaderSize;
    for (uint16_t i = 0; i < count; ++i) {
        MenuTemplateItem item;
        if (!reader.u16(at, item.style) || !reader.u16(at + 2, item.attribute) ||
            !reader.u16(at + 4, item.id))
            return false;
        at += kMenuItemSize;
        if (!(item.style & MIS_SEPARATOR) &&
            (!reader.string(at, item.text, at) || item.text.size() > kLongestMenuText))
            return false;
        if (item.style & MIS_SUBMENU) {
            uint32_t length = 0;
            if (!reader.u32(at, length) || length > reader.size() - at) return false;
            item.submenu = std::make_unique<MenuTemplate>();
            if (!parse_menu_at(reader.sub(at, length), *item.submenu, depth + 1)) return false;
            at += length;
        }
        menu.items.push_back(std::move(item));
    }
    return at == reader.size();  // no bytes the items do not account for
}

// Reads the text or class name of `cch` bytes at `offset`, which must end in a zero.
bool counted_string(const Reader& reader, uint16_t offset, uint16_t cch, std::string& text) {
    size_t end = 0;
    return reader.string(offset, text, end) && text.size() == cch;
}

bool parse_dialog_item(const Reader& reader, size_t at, DialogItem& item) {
    uint16_t cch_class = 0, off_class = 0, cch_text = 0, off_text = 0, off_pres = 0, off_data = 0;
    uint16_t geometry[4] = {};
    if (!reader.u16(at, item.status) || !reader.u16(at + 2, item.children) ||
        !reader.u16(at + 4, cch_class) || !reader.u16(at + 6, off_class) || !reader.u16(at + 8, cch_text) ||
        !reader.u16(at + 10, off_text) || !reader.u32(at + 12, item.style) ||
        !reader.u16(at + 16, geometry[0]) || !reader.u16(at + 18, geometry[1]) ||
        !reader.u16(at + 20, geometry[2]) || !reader.u16(at + 22, geometry[3]) ||
        !reader.u16(at + 24, item.id) || !reader.u16(at + 26, off_pres) || !reader.u16(at + 28, off_data))
        return false;
    item.x = static_cast<int16_t>(geometry[0]);
    item.y = static_cast<int16_t>(geometry[1]);
    item.cx = static_cast<int16_t>(geometry[2]);
    item.cy = static_cast<int16_t>(geometry[3]);
    item.class_is_index = cch_class == 0;
    if (item.class_is_index) {
        item.class_index = off_class;
    } else if (!counted_string(reader, off_class, cch_class, item.class_name)) {
        return false;
    }
    if (!counted_string(reader, off_text, cch_text, item.text)) return false;
    if (off_pres != kNone && off_pres >= reader.size()) return false;
    if (off_data != kNone) {
        uint16_t length = 0;
        if (!reader.u16(off_data, length) || !reader.bytes(off_data + 2, length, item.control_data))
            return false;
    }
    return true;
}

}  // namespace

std::optional<MenuTemplate> parse_menu(std::span<const uint8_t> data) {
    MenuTemplate menu;
    if (!parse_menu_at(Reader(data), menu, 1)) return std::nullopt;
    return menu;
}

std::optional<DialogTemplate> parse_dialog(std::span<const uint8_t> data) {
    Reader reader(data);
    DialogTemplate dialog;
    uint16_t length = 0, first_item = 0, presentation_count = 0;
    if (!reader.u16(0, length) || !reader.u16(2, dialog.type) || !reader.u16(4, dialog.codepage) ||
        !reader.u16(6, first_item) || !reader.u16(8, dialog.status) || !reader.u16(10, dialog.focus_item) ||
        !reader.u16(12, presentation_count) || length != data.size() || first_item < kDialogHeaderSize)
        return std::nullopt;
    // Items are stored in tree order, each window followed by its children: the child counts
    // tell how many there are. Every item must lie inside the template, which bounds the loop.
    size_t remaining = 1;
    for (size_t at = first_item; remaining > 0; at += kDialogItemSize) {
        DialogItem item;
        if (!parse_dialog_item(reader, at, item)) return std::nullopt;
        remaining += item.children;
        --remaining;
        dialog.items.push_back(std::move(item));
    }
    if (dialog.focus_item != kNone && dialog.focus_item >= dialog.items.size()) return std::nullopt;
    return dialog;
}

}  // namespace pm::res
