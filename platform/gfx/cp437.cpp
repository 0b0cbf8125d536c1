// Code page 437, the character set of the programs' texts, converted to Unicode.
//
// A fixed table rather than iconv: the conversion is needed for every glyph drawn, it has no
// state, and the table cannot be missing from the machine.
#include "gfx.h"

#include <algorithm>
#include <array>

namespace pm::gfx {

namespace {

// Unicode code points of the bytes 0x80 to 0xFF; the bytes below are ASCII.
constexpr std::array<char16_t, 128> upper_half = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Three bytes are enough because the table's entries are 16 bits wide. For example, 0xE9 becomes
// C3 A9 and 0x2592 becomes E2 96 92.
void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += char(code_point);
    } else if (code_point < 0x800) {
        out += char(0xC0 | (code_point >> 6));
        out += char(0x80 | (code_point & 0x3F));
    } else {
        out += char(0xE0 | (code_point >> 12));
        out += char(0x80 | ((code_point >> 6) & 0x3F));
        out += char(0x80 | (code_point & 0x3F));
    }
}

}  // namespace

// Byte 0x82, for example, takes entry 2, 0x00E9. Bytes below 0x20 stay control codes.
char32_t cp437_to_unicode(unsigned char byte) {
    return byte < 0x80 ? char32_t(byte) : char32_t(upper_half[byte - 0x80]);
}

std::string cp437_to_utf8(std::string_view cp437) {
    std::string out;
    // Only a lower bound: a byte from the upper half grows to two or three.
    out.reserve(cp437.size());
    for (char byte : cp437) append_utf8(out, cp437_to_unicode(static_cast<unsigned char>(byte)));
    return out;
}

// Malformed UTF-8 and characters code page 437 lacks come out as '?'.
std::string utf8_to_cp437(std::string_view utf8) {
    std::string out;
    // Enough for the whole result, since each round consumes at least one byte and writes exactly
    // one.
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        // Where char is signed, bytes from 0x80 up would otherwise be negative and pass for ASCII
        // below.
        auto byte = static_cast<unsigned char>(utf8[at]);
        // The number of continuation bytes the lead byte announces; -1 for a byte that cannot
        // lead, such as a stray 0x80.
        int extra = byte < 0x80             ? 0
                    : (byte & 0xE0) == 0xC0 ? 1
                    : (byte & 0xF0) == 0xE0 ? 2
                    : (byte & 0xF8) == 0xF0 ? 3
                                            : -1;
        char32_t code_point = extra == 0   ? byte
                              : extra == 1 ? byte & 0x1F
                              : extra == 2 ? byte & 0x0F
                                           : byte & 0x07;
        // A sequence cut off by the end of the input is rejected here, before the loop could read
        // past it.
        bool valid = extra >= 0 && utf8.size() - at > size_t(extra);
        for (int i = 1; valid && i <= extra; ++i) {
            auto next = static_cast<unsigned char>(utf8[at + size_t(i)]);
            valid = (next & 0xC0) == 0x80;
            code_point = (code_point << 6) | (next & 0x3F);
        }
        at += valid ? size_t(extra) + 1 : 1;
        if (!valid) {
            out += '?';
        } else if (code_point < 0x80) {
            out += char(code_point);
        } else {
            // The position in the table gives the byte back: 0x00E9 is entry 2, so 0x82. Code
            // points above 0xFFFF match no entry and become '?'.
            auto found = std::find(upper_half.begin(), upper_half.end(), code_point);
            out += found == upper_half.end() ? '?' : char(0x80 + (found - upper_half.begin()));
        }
    }
    return out;
}

}  // namespace pm::gfx
