// Decoding the platform's 1.x bitmap ("BM") and colour pointer ("CI") formats, and the
// bitmap-array ("BA") files of pointers that icon editors write.
//
// Layout, all little-endian: a 14-byte file header (type, a size field that holds the header
// lengths rather than the file's and is not relied on, hot spot x and y, offset of the bits
// from the start of the data), a 12-byte info header (its own length, width, height, planes,
// bits per pixel), then the palette of 2^bits entries of blue, green, red. Rows are stored
// bottom row first, each padded to a multiple of 4 bytes; in a byte the leftmost pixel is in
// the most significant bits. A colour pointer is two such headers with their palettes, a
// 1-bit mask twice the pointer's height and then the colour bitmap; the bits of each are at
// their own offsets. Every length and offset is checked against the data before it is used,
// so malformed or hostile data yields nullopt and never a read outside the span.
#include "gfx.h"

namespace pm::gfx {

namespace {

constexpr size_t file_header_size = 14;
constexpr size_t info_header_size = 12;
constexpr size_t headers_size = file_header_size + info_header_size;
constexpr size_t palette_entry_size = 3;

struct BitmapHeader {
    int hotspot_x = 0, hotspot_y = 0;
    size_t bits_offset = 0;
    int width = 0, height = 0;
    int bit_count = 0;
    size_t palette_offset = 0;
    size_t palette_entries = 0;
    size_t end = 0;  // just past the palette

    size_t row_bytes() const { return (size_t(width) * bit_count + 31) / 32 * 4; }
};

uint16_t read16(std::span<const uint8_t> data, size_t at) {
    return uint16_t(data[at] | (data[at + 1] << 8));
}

uint32_t read32(std::span<const uint8_t> data, size_t at) {
    return uint32_t(read16(data, at)) | (uint32_t(read16(data, at + 2)) << 16);
}

// Reads the header at `at` with its palette; checks everything but where the bits are.
std::optional<BitmapHeader> read_header(std::span<const uint8_t> data, size_t at, std::string_view type) {
    if (at > data.size() || data.size() - at < headers_size) return std::nullopt;
    if (data[at] != uint8_t(type[0]) || data[at + 1] != uint8_t(type[1])) return std::nullopt;
    BitmapHeader header;
    header.hotspot_x = read16(data, at + 6);
    header.hotspot_y = read16(data, at + 8);
    header.bits_offset = read32(data, at + 10);
    if (read32(data, at + 14) != info_header_size) return std::nullopt;
    header.width = read16(data, at + 18);
    header.height = read16(data, at + 20);
    uint16_t planes = read16(data, at + 22);
    header.bit_count = read16(data, at + 24);
    if (header.width == 0 || header.height == 0 || planes != 1) return std::nullopt;
    if (header.bit_count != 1 && header.bit_count != 4 && header.bit_count != 8) return std::nullopt;
    header.palette_offset = at + headers_size;
    header.palette_entries = size_t(1) << header.bit_count;
    header.end = header.palette_offset + header.palette_entries * palette_entry_size;
    if (header.end > data.size()) return std::nullopt;
    return header;
}

Color palette_color(std::span<const uint8_t> data, const BitmapHeader& header, size_t index) {
    size_t at = header.palette_offset + index * palette_entry_size;
    return rgb(data[at + 2], data[at + 1], data[at]);
}

// The palette index of every pixel, top row first, or nullopt when the bits do not fit in
// the data or overlap the headers that describe them.
std::optional<std::vector<uint8_t>> read_indices(std::span<const uint8_t> data, const BitmapHeader& header,
                                                 size_t headers_end) {
    size_t row_bytes = header.row_bytes();
    size_t bits_size = row_bytes * size_t(header.height);
    if (header.bits_offset < headers_end || header.bits_offset > data.size() ||
        data.size() - header.bits_offset < bits_size)
        return std::nullopt;
    int per_byte = 8 / header.bit_count;
    unsigned mask = (1u << header.bit_count) - 1;
    std::vector<uint8_t> indices(size_t(header.width) * size_t(header.height));
    for (int row = 0; row < header.height; ++row) {
        size_t stored = header.bits_offset + size_t(header.height - 1 - row) * row_bytes;
        uint8_t* out = indices.data() + size_t(row) * header.width;
        for (int column = 0; column < header.width; ++column) {
            uint8_t byte = data[stored + size_t(column / per_byte)];
            int shift = 8 - header.bit_count * (column % per_byte + 1);
            out[column] = uint8_t((byte >> shift) & mask);
        }
    }
    return indices;
}

Image to_image(std::span<const uint8_t> data, const BitmapHeader& header,
               const std::vector<uint8_t>& indices) {
    Image image{header.width, header.height, {}};
    image.pixels.reserve(indices.size());
    for (uint8_t index : indices) image.pixels.push_back(palette_color(data, header, index));
    return image;
}

}  // namespace

std::optional<Image> decode_bitmap(std::span<const uint8_t> data) {
    auto header = read_header(data, 0, "BM");
    if (!header) return std::nullopt;
    auto indices = read_indices(data, *header, header->end);
    if (!indices) return std::nullopt;
    return to_image(data, *header, *indices);
}

namespace {

// A colour pointer whose two headers start at `at`; offsets count from the start of `data`.
// The mask's upper half as displayed (its rows stored last) is the AND mask, its lower half
// the XOR mask. AND 0 shows the colour bitmap's pixel. AND 1 leaves the screen as it is where
// XOR is 0, and would invert it where XOR is 1; both are made transparent, as a picture
// cannot invert what lies under it.
std::optional<Pointer> decode_pointer_at(std::span<const uint8_t> data, size_t at) {
    auto mask = read_header(data, at, "CI");
    if (!mask || mask->bit_count != 1 || mask->height % 2 != 0) return std::nullopt;
    auto colour = read_header(data, mask->end, "CI");
    if (!colour || colour->width != mask->width || colour->height * 2 != mask->height) return std::nullopt;
    auto mask_bits = read_indices(data, *mask, colour->end);
    auto colour_bits = read_indices(data, *colour, colour->end);
    if (!mask_bits || !colour_bits) return std::nullopt;
    Pointer pointer;
    pointer.image = to_image(data, *colour, *colour_bits);
    pointer.hotspot_x = mask->hotspot_x;
    pointer.hotspot_y = mask->hotspot_y;
    size_t pixel_count = pointer.image.pixels.size();
    for (size_t at = 0; at < pixel_count; ++at) {
        bool and_bit = (*mask_bits)[at] != 0;  // the AND half comes first, top row first
        if (and_bit) pointer.image.pixels[at] = 0;
    }
    return pointer;
}

}  // namespace

// The bitmap-array layout that icon editors write: a chain of 14-byte "BA" headers (type, its
// own size, the offset of the next one or 0, the display's width and height), each followed by
// one pointer, all offsets from the start of the file. The one drawn at 32 x 32 is taken, else
// the largest. The chain must go forward and holds at most 64 pointers, so it cannot loop.
std::optional<Pointer> decode_pointer(std::span<const uint8_t> data) {
    constexpr size_t kArrayHeaderSize = 14;
    constexpr int kMostPointers = 64;
    if (data.size() < 2 || data[0] != 'B' || data[1] != 'A') return decode_pointer_at(data, 0);
    std::optional<Pointer> best;
    size_t at = 0;
    for (int count = 0; count < kMostPointers; ++count) {
        if (data.size() - at < kArrayHeaderSize || data[at] != 'B' || data[at + 1] != 'A') return best;
        size_t next = read32(data, at + 6);
        if (auto pointer = decode_pointer_at(data, at + kArrayHeaderSize)) {
            auto score = [](const Pointer& p) { return p.image.width == 32 ? 1 << 30 : p.image.width; };
            if (!best || score(*pointer) > score(*best)) best = std::move(pointer);
        }
        if (next == 0 || next <= at || next >= data.size()) return best;
        at = next;
    }
    return best;
}

}  // namespace pm::gfx
