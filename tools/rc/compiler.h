// tamrc: resource scripts in the classic style, compiled into the bytes of bound resources.
//
// A script holds preprocessor lines (see preprocessor.h) and these statements, whose numbers
// are constant expressions (see expression.h) over the #define'd names:
//
//   MENU id [options] BEGIN items END
//     MENUITEM "text", id[, style[, attribute]]
//     MENUITEM SEPARATOR
//     SUBMENU "text", id[, style[, attribute]] BEGIN items END
//   DLGTEMPLATE id [options] BEGIN
//     DIALOG "title", id, x, y, cx, cy[, style[, frame-flags]] [BEGIN controls END]
//   END
//     CONTROL "text", id, x, y, cx, cy, class[, style]
//     LTEXT | CTEXT | RTEXT | GROUPBOX | PUSHBUTTON | DEFPUSHBUTTON | CHECKBOX | AUTOCHECKBOX |
//     RADIOBUTTON | AUTORADIOBUTTON | ENTRYFIELD "text", id, x, y, cx, cy[, style]
//     ICON pointer-id, id, x, y, cx, cy[, style]
//   POINTER id [options] file      (ICON is the same statement)
//   BITMAP id [options] file
//   ACCELTABLE id [options] BEGIN keys END
//     key, command[, option]...   key: "c", "^c" (c with CONTROL) or a number; options: CHAR,
//                                 VIRTUALKEY, SHIFT, CONTROL, ALT, LONEKEY, SYSCOMMAND, HELP
//   STRINGTABLE [options] BEGIN strings END
//     id[,] "text"
//
// BEGIN and END may also be written { and }. Options are PRELOAD, LOADONCALL, MOVEABLE, FIXED,
// DISCARDABLE, PURE and IMPURE; without them a resource is moveable and pure, loaded on call
// and not discardable. A file is a quoted or bare name, relative to the script's directory.
//
// Style words are stored exactly as written. A MENUITEM without a style gets MIS_TEXT; a
// SUBMENU always has MIS_SUBMENU added to its style (MIS_TEXT | MIS_SUBMENU without one).
// `MENUITEM SEPARATOR` is the item with style MIS_SEPARATOR, attribute MIA_DISABLED and ID
// 0xFFFF, and stores no text. An item whose written style has MIS_SEPARATOR may only have an
// empty text, since the template stores none. A DIALOG without a style is visible, clips its
// siblings, saves the bits under it and has a dialog border; without frame flags it has no
// control data. A CONTROL's class is a name in quotes or a predefined class such as
// WC_BUTTON; without a style it is visible. The other control statements stand for a CONTROL
// of a predefined class with the usual style, and a style written after them is added to it:
// the texts are static SS_TEXT with DT_LEFT, DT_CENTER or DT_RIGHT, DT_TOP and WS_GROUP;
// GROUPBOX SS_GROUPBOX with WS_GROUP; ICON SS_ICON with the text "#pointer-id"; the buttons
// their BS_ style (DEFPUSHBUTTON BS_PUSHBUTTON | BS_DEFAULT) with WS_TABSTOP; ENTRYFIELD an
// entry field with WS_TABSTOP. Every one is WS_VISIBLE.
//
// A key without VIRTUALKEY is a character (CHAR). Strings of every STRINGTABLE are bound
// sixteen to a resource, as platform/pmwin/resources.h describes; each ID once, each text at
// most 254 bytes, and the options of the first STRINGTABLE hold for them all.
//
// The bytes of menu and dialog templates are laid out as platform/pmwin/template_layout.h
// describes. The first error ends the compilation; it is reported with its file, line and
// column.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "preprocessor.h"

namespace rc {

enum ResourceType : uint16_t {
    kPointer = 1,
    kBitmap = 2,
    kMenu = 3,
    kDialog = 4,
    kString = 5,
    kAccelTable = 8
};

struct Resource {
    uint16_t type = 0;
    uint16_t id = 0;
    uint16_t memory_flags = 0;
    std::vector<uint8_t> data;
};

struct CompileOptions {
    std::vector<std::string> include_paths;
    FileLoader loader;  // null: read from the file system
    // Shared by compilations against the same headers (see include_cache.h); may be null.
    IncludeCache* include_cache = nullptr;
};

struct Compilation {
    std::vector<Resource> resources;  // in script order
    std::vector<std::string> inputs;  // headers and data files read, for build dependencies
};

// The largest file the compiler reads: a script, a header or a data file.
constexpr size_t kMaxFileBytes = size_t(16) << 20;

// Reads a whole regular file from disk, or nullopt with the reason in `problem` ("it is a
// directory", "it is larger than 16 MiB", the system's words). Anything but a regular file
// is refused before a byte is read, so a device or a pipe neither hangs nor floods the reader.
std::optional<std::string> read_file(const std::string& path, std::string& problem);
std::optional<std::string> read_file(const std::string& path);

std::optional<Compilation> compile(std::string_view script, const std::string& script_name,
                                   const CompileOptions& options, Error& error);

}  // namespace rc
