// Parsers of accelerator tables and string-table bundles: see resources.h, and tools/rc for
// the compiler that writes them. Every length is checked against the bytes that are there.
#include "resources.h"

namespace pm::res {

namespace {

uint16_t u16_at(std::span<const uint8_t> data, size_t at) {
    return static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
}

}  // namespace

std::optional<AccelTable> parse_accel_table(std::span<const uint8_t> data) {
    if (data.size() < kAccelHeaderSize) return std::nullopt;
    AccelTable table;
    size_t count = u16_at(data, 0);
    table.codepage = u16_at(data, 2);
    if ((data.size() - kAccelHeaderSize) / kAccelEntrySize < count) return std::nullopt;
    table.entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        size_t at = kAccelHeaderSize + i * kAccelEntrySize;
        table.entries.push_back({u16_at(data, at), u16_at(data, at + 2), u16_at(data, at + 4)});
    }
    return table;
}

std::optional<StringBundle> parse_string_bundle(std::span<const uint8_t> data) {
    if (data.size() < 2) return std::nullopt;
    StringBundle bundle;
    bundle.codepage = u16_at(data, 0);
    size_t at = 2;
    for (std::string& text : bundle.strings) {
        if (at == data.size()) break;  // the strings behind the last one stored are empty
        size_t length = data[at++];    // counting its zero; 0: no string
        if (length == 0) continue;
        if (data.size() - at < length || data[at + length - 1] != 0) return std::nullopt;
        text.assign(reinterpret_cast<const char*>(data.data() + at), length - 1);
        if (text.find('\0') != std::string::npos) return std::nullopt;
        at += length;
    }
    if (at != data.size()) return std::nullopt;
    return bundle;
}

}  // namespace pm::res
