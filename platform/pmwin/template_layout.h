// The binary layouts of menu and dialog templates: what the resource compiler (tools/rc)
// writes and the window system's parsers (templates.cpp, menu_window.cpp) read.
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

namespace pm::layout {

constexpr uint16_t kCodepage = 437;

constexpr size_t kMenuHeaderSize = 10;  // length, code page, version word, item count
constexpr size_t kMenuItemSize = 6;     // style, attribute, ID (then the text)
constexpr uint16_t kMenuVersionWord = 4;

constexpr size_t kDialogHeaderSize = 14;  // the offset of the first item
constexpr size_t kDialogItemSize = 30;
constexpr uint16_t kNone = 0xFFFF;  // no focus item, no presentation parameters, no control data

// The predefined class indexes a dialog item may give in place of a class name: a class name
// 0xFFFFnnnn (WC_FRAME and the others in pm.h) names the predefined class of index nnnn.
inline namespace classes {
constexpr uint16_t kFrameClass = 1;
constexpr uint16_t kButtonClass = 3;
constexpr uint16_t kMenuClass = 4;
constexpr uint16_t kStaticClass = 5;
constexpr uint16_t kEntryFieldClass = 6;
constexpr uint16_t kTitleBarClass = 9;
}  // namespace classes

}  // namespace pm::layout
