// The statements of resource scripts: see compiler.h for the language.
#include "compiler.h"

#include <pm.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <string_view>

#include "expression.h"
#include "layouts.h"
#include "pmwin/template_layout.h"

namespace rc {

namespace {

// A MENUITEM SEPARATOR has no place for an ID in the script, so menu_item() gives it this one.
constexpr uint16_t kSeparatorId = 0xFFFF;
// Applies when a DIALOG statement gives no style; a written style replaces it whole and is not
// added to it.
constexpr uint32_t kDefaultDialogStyle = 0x94000080;   // visible, clip siblings, save bits, dialog border
constexpr uint32_t kDefaultControlStyle = 0x80000000;  // visible

using namespace pm::layout::classes;  // kFrameClass and the others

// resource_header() and string_table() start from moveable and pure, 0x0030, before the option
// words of the statement change it.
constexpr uint16_t kMemMoveable = 0x0010;
constexpr uint16_t kMemPure = 0x0020;
constexpr uint16_t kMemPreload = 0x0040;
constexpr uint16_t kMemDiscardable = 0x1000;

// Menus nested deeper than this are refused, as the window system refuses to load them.
constexpr int kMaxMenuDepth = 16;

// Serves the duplicate message of add(). The default stands for dialogs, the one remaining type
// that statement() creates. An ICON is stored as kPointer, so a clash between two ICONs is
// reported as POINTER.
const char* type_name(uint16_t type) {
    switch (type) {
        case kPointer: return "POINTER";
        case kBitmap: return "BITMAP";
        case kMenu: return "MENU";
        case kAccelTable: return "ACCELTABLE";
        case kString: return "STRINGTABLE";
        default: return "DLGTEMPLATE";
    }
}

// A recursive descent parser over the preprocessed tokens. A method that returns false has left
// the reason in error_, and its callers return at once, so the first error ends the parse.
// Finished resources go to out_ as they are parsed, except strings, which wait in strings_ until
// the script ends.
class ScriptParser {
public:
    // Options, out and error are kept as references and must outlive the parser. The script
    // directory is put in front of file names with nothing in between, so it has to be empty or
    // end in a slash.
    ScriptParser(const std::vector<Token>& tokens, const CompileOptions& options,
                 std::string script_directory, Compilation& out, Error& error)
        : cursor_(tokens),
          options_(options),
          directory_(std::move(script_directory)),
          out_(out),
          error_(error) {}

    bool parse();

private:
    bool statement();
    bool resource_header(uint16_t type, Resource& resource, Location& where);
    bool memory_options(uint16_t& flags);
    bool menu_items(std::vector<MenuItemSource>& items, const Location& begin, int depth);
    bool menu_item(std::vector<MenuItemSource>& items, const Location& begin, int depth);
    bool dialog(DialogItemSource& dialog);
    bool control(DialogItemSource& control);
    bool data_file(uint16_t type, std::vector<uint8_t>& data);
    bool accel_keys(std::vector<uint8_t>& data, const Location& begin);
    bool string_table();
    bool bind_strings();
    bool add(Resource resource, const Location& where);

    bool keyword(const char* word) const;
    bool begin_block(Location& where);
    bool at_end_block() const;
    bool expect_comma();
    bool string(std::string& text, const char* what);
    std::optional<int64_t> number(const char* what, int64_t low, int64_t high);
    // The low bound lets a script write -1 for 0xFFFF: the cast in assign() wraps negative values,
    // so both spellings give the same ID.
    bool u16(uint16_t& value, const char* what) { return assign(value, what, -0x8000, 0xFFFF); }
    // Coordinates are signed, so 0xFFFF is out of range here where u16() would take it.
    bool i16(int16_t& value, const char* what) { return assign(value, what, -0x8000, 0x7FFF); }
    bool u32(uint32_t& value, const char* what) { return assign(value, what, -0x80000000LL, 0xFFFFFFFFLL); }
    // Leaves the value untouched on failure, and narrows it only after number() has checked the
    // range.
    template <typename T>
    bool assign(T& value, const char* what, int64_t low, int64_t high) {
        std::optional<int64_t> parsed = number(what, low, high);
        if (parsed) value = static_cast<T>(*parsed);
        return parsed.has_value();
    }
    // Returns false so that a caller can record the error and give up in one return statement.
    bool fail(const Location& location, std::string message) {
        error_ = {location, std::move(message)};
        return false;
    }
    bool fail_here(std::string message) { return fail(cursor_.peek().location, std::move(message)); }
    std::string found() const;

    TokenCursor cursor_;
    const CompileOptions& options_;
    std::string directory_;
    Compilation& out_;
    Error& error_;
    // Runs parallel to out_.resources: entry i is where resource i was defined. add() pushes to
    // both, and nothing else may push to either, or the duplicate message would name a wrong line.
    std::vector<Location> defined_at_;
    struct StringSource {
        std::string text;
        Location where;
    };
    // Strings of the whole script by ID. They can't be written table by table, since one bundle
    // may draw on several STRINGTABLE statements.
    std::map<uint16_t, StringSource> strings_;
    uint16_t string_memory_flags_ = 0;
    Location strings_at_;
};

// Describes the next token for an "expected ..., found ..." message without taking it, so it must
// be called before the cursor moves on.
std::string ScriptParser::found() const {
    const Token& token = cursor_.peek();
    switch (token.kind) {
        case TokenKind::End: return "the end of the file";
        case TokenKind::String: return "a string";
        case TokenKind::Number: return "a number";
        default: return "'" + token.text + "'";
    }
}

// The kind is tested as well as the text, so a quoted "MENU" is not mistaken for the statement.
// The token is not taken.
bool ScriptParser::keyword(const char* word) const {
    const Token& token = cursor_.peek();
    return token.kind == TokenKind::Identifier && token.text == word;
}

// Sets the location even when it fails; callers keep it to name the opening line if the end is
// missing. The two spellings are not paired: a block opened with BEGIN may be closed with }.
bool ScriptParser::begin_block(Location& where) {
    where = cursor_.peek().location;
    if (!keyword("BEGIN") && !cursor_.at_punctuator("{"))
        return fail_here("expected BEGIN, found " + found());
    cursor_.take();
    return true;
}

// Only looks. The loop that finds the end of its block takes the token itself.
bool ScriptParser::at_end_block() const {
    return keyword("END") || cursor_.at_punctuator("}");
}

bool ScriptParser::expect_comma() {
    if (!cursor_.at_punctuator(",")) return fail_here("expected ',', found " + found());
    cursor_.take();
    return true;
}

// Takes one quoted string and refuses an embedded zero byte. The description in "what" starts the
// message, and the caller's text is left alone on failure.
bool ScriptParser::string(std::string& text, const char* what) {
    if (cursor_.peek().kind != TokenKind::String)
        return fail_here(std::string("expected ") + what + " in quotes, found " + found());
    const Token& token = cursor_.take();
    if (token.text.find('\0') != std::string::npos)
        return fail(token.location, std::string(what) + " contains a zero byte");
    text = token.text;
    return true;
}

std::optional<int64_t> ScriptParser::number(const char* what, int64_t low, int64_t high) {
    // Saved before the expression is parsed, because by the time the range is checked the cursor
    // stands behind it. The range error then points at the start of the expression.
    Location where = cursor_.peek().location;
    // Tested first so that a missing value is reported by what was wanted, as in "expected a
    // resource ID, found ','". Errors inside an expression are left to parse_expression(), which
    // gets error_.
    if (!starts_operand(cursor_.peek())) {
        fail_here(std::string("expected ") + what + ", found " + found());
        return std::nullopt;
    }
    std::optional<int64_t> value = parse_expression(cursor_, error_);
    if (value && (*value < low || *value > high)) {
        fail(where, std::string(what) + " " + std::to_string(*value) + " is out of range");
        return std::nullopt;
    }
    return value;
}

bool ScriptParser::parse() {
    while (cursor_.peek().kind != TokenKind::End)
        if (!statement()) return false;
    // Has to wait for the last statement, when the strings are complete. String bundles therefore
    // follow the other resources in the output.
    return bind_strings();
}

// Parses one statement and adds its resource. The keyword is only looked at here;
// resource_header() or string_table() takes it, so the type must be decided before either is
// called.
bool ScriptParser::statement() {
    Resource resource;
    Location where;
    if (keyword("MENU")) {
        std::vector<MenuItemSource> items;
        Location begin;
        // The menu bar's own items are depth 1, and each SUBMENU block adds one.
        if (!resource_header(kMenu, resource, where) || !begin_block(begin) || !menu_items(items, begin, 1))
            return false;
        resource.data = write_menu(items);
    } else if (keyword("DLGTEMPLATE")) {
        DialogItemSource root;
        Location begin;
        if (!resource_header(kDialog, resource, where) || !begin_block(begin) || !dialog(root)) return false;
        // A DLGTEMPLATE holds exactly one DIALOG, whose own block has been consumed by now; this
        // END closes the outer one.
        if (!at_end_block()) return fail_here("expected END after the DIALOG, found " + found());
        cursor_.take();
        std::optional<std::vector<uint8_t>> bytes = write_dialog(root);
        if (!bytes) return fail(where, "dialog template is larger than 64 KB");
        resource.data = std::move(*bytes);
    } else if (keyword("ACCELTABLE")) {
        Location begin;
        if (!resource_header(kAccelTable, resource, where) || !begin_block(begin) ||
            !accel_keys(resource.data, begin))
            return false;
    } else if (keyword("STRINGTABLE")) {
        // Returns without add(): the strings become resources in bind_strings().
        return string_table();
    } else if (keyword("POINTER") || keyword("ICON") || keyword("BITMAP")) {
        // ICON and POINTER give the same resource type and so share their IDs: ICON 1 after
        // POINTER 1 is a duplicate.
        uint16_t type = keyword("BITMAP") ? kBitmap : kPointer;
        if (!resource_header(type, resource, where) || !data_file(type, resource.data)) return false;
    } else if (cursor_.peek().kind == TokenKind::Identifier) {
        return fail_here("unknown statement " + found());
    } else {
        return fail_here("expected a statement, found " + found());
    }
    return add(std::move(resource), where);
}

// Expects the cursor on the statement's keyword and takes it, the ID and the memory options. The
// keyword's location is handed back for errors found once the whole statement is parsed, such as a
// duplicate ID.
bool ScriptParser::resource_header(uint16_t type, Resource& resource, Location& where) {
    where = cursor_.take().location;
    resource.type = type;
    resource.memory_flags = kMemMoveable | kMemPure;
    return u16(resource.id, "a resource ID") && memory_options(resource.memory_flags);
}

// Takes option words for as long as they come, in whatever order, and leaves the first other token
// to the caller. No word at all is fine, so the result is always true.
bool ScriptParser::memory_options(uint16_t& flags) {
    struct Option {
        const char* word;
        uint16_t set, clear;
    };
    static const Option options[] = {
        {"PRELOAD", kMemPreload, 0}, {"LOADONCALL", 0, kMemPreload},      {"MOVEABLE", kMemMoveable, 0},
        {"FIXED", 0, kMemMoveable},  {"DISCARDABLE", kMemDiscardable, 0}, {"PURE", kMemPure, 0},
        {"IMPURE", 0, kMemPure},
    };
    // Passes over the table repeat until one matches nothing. "IMPURE PRELOAD" needs three: the
    // first takes IMPURE, the last entry, the second PRELOAD, and the third ends the loop.
    for (bool matched = true; matched;) {
        matched = false;
        for (const Option& option : options) {
            if (!keyword(option.word)) continue;
            cursor_.take();
            // Later words override earlier ones: PRELOAD LOADONCALL ends with the preload bit
            // clear. From the default 0x0030, FIXED gives 0x0020 and a following DISCARDABLE
            // 0x1020.
            flags = static_cast<uint16_t>((flags | option.set) & ~option.clear);
            matched = true;
        }
    }
    return true;
}

// Reads items up to and including the END; the caller has taken the BEGIN. It recurses through
// menu_item(), and the depth test bounds that recursion: depth 16 passes, 17 is refused.
bool ScriptParser::menu_items(std::vector<MenuItemSource>& items, const Location& begin, int depth) {
    if (depth > kMaxMenuDepth) return fail(begin, "menus nested too deeply");
    while (!at_end_block()) {
        // Tested apart from menu_item() so that the message can name the line of the unclosed
        // BEGIN.
        if (cursor_.peek().kind == TokenKind::End)
            return fail_here("END missing for the BEGIN at line " + std::to_string(begin.line));
        if (!menu_item(items, begin, depth)) return false;
        if (items.size() > 0xFFFF) return fail(begin, "too many items in one menu");
    }
    cursor_.take();
    return true;
}

// Parses text, ID and then an optional style and attribute; a SUBMENU goes on with a nested block.
// The item joins the list only once it is complete, nested items included.
bool ScriptParser::menu_item(std::vector<MenuItemSource>& items, const Location&, int depth) {
    bool submenu = keyword("SUBMENU");
    if (!submenu && !keyword("MENUITEM"))
        return fail_here("expected MENUITEM, SUBMENU or END, found " + found());
    cursor_.take();
    MenuItemSource item;
    // Only MENUITEM has this short form. After SUBMENU the word is refused by string(), which
    // wants quoted text.
    if (!submenu && keyword("SEPARATOR")) {
        cursor_.take();
        item.style = MIS_SEPARATOR;
        item.attribute = MIA_DISABLED;
        item.id = kSeparatorId;
        items.push_back(std::move(item));
        return true;
    }
    Location text_location = cursor_.peek().location;
    item.style = submenu ? MIS_TEXT | MIS_SUBMENU : MIS_TEXT;
    if (!string(item.text, "the item's text") || !expect_comma() || !u16(item.id, "an item ID")) return false;
    if (cursor_.at_punctuator(",")) {
        cursor_.take();
        // A written style replaces the default, MIS_TEXT included. The submenu bit is put back for
        // a SUBMENU, as its nested items follow whatever the script wrote.
        if (!u16(item.style, "a style")) return false;
        if (submenu) item.style |= MIS_SUBMENU;
        if (cursor_.at_punctuator(",")) {
            cursor_.take();
            if (!u16(item.attribute, "an attribute")) return false;
        }
    }
    // Catches separators made through a written style. MENUITEM "" with MIS_SEPARATOR passes and
    // keeps its own ID; one with text does not.
    if ((item.style & MIS_SEPARATOR) && (!item.text.empty() || submenu))
        return fail(text_location, "a separator has no text and no submenu; write MENUITEM SEPARATOR");
    // A MENUITEM with MIS_SUBMENU in its style gets an empty nested template, one level down.
    if (!submenu && (item.style & MIS_SUBMENU) && depth >= kMaxMenuDepth)
        return fail(text_location, "menus nested too deeply");
    Location begin;
    if (submenu && (!begin_block(begin) || !menu_items(item.submenu, begin, depth + 1))) return false;
    items.push_back(std::move(item));
    return true;
}

// Parses title, ID, position and size, then an optional style, frame flags and block of controls.
// The defaults are set first and stay where the script is silent.
bool ScriptParser::dialog(DialogItemSource& dialog) {
    if (!keyword("DIALOG")) return fail_here("expected DIALOG, found " + found());
    cursor_.take();
    dialog.class_index = kFrameClass;
    dialog.style = kDefaultDialogStyle;
    if (!string(dialog.text, "the dialog's title") || !expect_comma() || !u16(dialog.id, "a window ID") ||
        !expect_comma() || !i16(dialog.x, "x") || !expect_comma() || !i16(dialog.y, "y") || !expect_comma() ||
        !i16(dialog.cx, "cx") || !expect_comma() || !i16(dialog.cy, "cy"))
        return false;
    if (cursor_.at_punctuator(",")) {
        cursor_.take();
        if (!u32(dialog.style, "a style")) return false;
        if (cursor_.at_punctuator(",")) {
            cursor_.take();
            uint32_t flags = 0;
            if (!u32(flags, "frame flags")) return false;
            // The frame flags travel as the frame's control data, low byte first: 0x00000803
            // becomes 03 08 00 00. Without flags the control data is not set.
            dialog.control_data = std::vector<uint8_t>{
                static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 8),
                static_cast<uint8_t>(flags >> 16), static_cast<uint8_t>(flags >> 24)};
        }
    }
    // The block is optional. A dialog without one ends here, and the next token is left for
    // statement(), which expects the END of the DLGTEMPLATE.
    if (!keyword("BEGIN") && !cursor_.at_punctuator("{")) return true;
    Location begin;
    // The result can be ignored, as the test above has already seen the opening token.
    begin_block(begin);
    while (!at_end_block()) {
        if (cursor_.peek().kind == TokenKind::End)
            return fail_here("END missing for the BEGIN at line " + std::to_string(begin.line));
        DialogItemSource control_item;
        if (!control(control_item)) return false;
        dialog.children.push_back(std::move(control_item));
        if (dialog.children.size() > 0xFFFF) return fail(begin, "too many controls");
    }
    cursor_.take();
    return true;
}

// The statements that stand for a CONTROL of a predefined class with the usual style: a
// style written after them is added to it.
struct ControlStatement {
    const char* word;
    uint16_t class_index;
    uint32_t style;
};
constexpr uint32_t kVisibleTabStop = WS_TABSTOP | WS_VISIBLE;
// keyword() compares whole words, so the order of the entries doesn't matter and DEFPUSHBUTTON
// can't match PUSHBUTTON.
constexpr ControlStatement kControlStatements[] = {
    // NOLINTNEXTLINE(misc-redundant-expression): DT_LEFT and DT_TOP are both 0, named for the reader
    {"LTEXT", kStaticClass, SS_TEXT | DT_LEFT | DT_TOP | WS_GROUP | WS_VISIBLE},
    {"CTEXT", kStaticClass, SS_TEXT | DT_CENTER | DT_TOP | WS_GROUP | WS_VISIBLE},
    {"RTEXT", kStaticClass, SS_TEXT | DT_RIGHT | DT_TOP | WS_GROUP | WS_VISIBLE},
    {"GROUPBOX", kStaticClass, SS_GROUPBOX | WS_GROUP | WS_VISIBLE},
    {"ICON", kStaticClass, SS_ICON | WS_VISIBLE},
    {"PUSHBUTTON", kButtonClass, BS_PUSHBUTTON | kVisibleTabStop},
    {"DEFPUSHBUTTON", kButtonClass, BS_PUSHBUTTON | BS_DEFAULT | kVisibleTabStop},
    {"CHECKBOX", kButtonClass, BS_CHECKBOX | kVisibleTabStop},
    {"AUTOCHECKBOX", kButtonClass, BS_AUTOCHECKBOX | kVisibleTabStop},
    {"RADIOBUTTON", kButtonClass, BS_RADIOBUTTON | kVisibleTabStop},
    {"AUTORADIOBUTTON", kButtonClass, BS_AUTORADIOBUTTON | kVisibleTabStop},
    {"ENTRYFIELD", kEntryFieldClass, kVisibleTabStop},
};

// Parses one control in either of two forms. The words of kControlStatements imply the class and
// take an optional style at the end; CONTROL names its class after the size, and its optional
// style follows that.
bool ScriptParser::control(DialogItemSource& control) {
    if (!keyword("CONTROL")) {
        for (const ControlStatement& statement : kControlStatements) {
            if (!keyword(statement.word)) continue;
            cursor_.take();
            control.class_index = statement.class_index;
            control.style = statement.style;
            // Compared as a string_view because == on two const char pointers would compare
            // addresses.
            bool icon = std::string_view(statement.word) == "ICON";
            if (icon) {
                // ICON names its pointer by number; the control's text "#n" says which.
                uint16_t pointer = 0;
                if (!u16(pointer, "a pointer ID")) return false;
                control.text = "#" + std::to_string(pointer);
            } else if (!string(control.text, "the control's text")) {
                return false;
            }
            if (!expect_comma() || !u16(control.id, "a window ID") || !expect_comma() ||
                !i16(control.x, "x") || !expect_comma() || !i16(control.y, "y") || !expect_comma() ||
                !i16(control.cx, "cx") || !expect_comma() || !i16(control.cy, "cy"))
                return false;
            if (!cursor_.at_punctuator(",")) return true;
            cursor_.take();
            uint32_t style = 0;
            if (!u32(style, "a style")) return false;
            // Bits can be added here but not removed: an LTEXT is visible whatever style is
            // written. A control that starts hidden needs the CONTROL form, where the style
            // replaces the default.
            control.style |= style;
            return true;
        }
        return fail_here("expected CONTROL, a control statement such as PUSHBUTTON, or END, found " +
                         found());
    }
    cursor_.take();
    control.style = kDefaultControlStyle;
    if (!string(control.text, "the control's text") || !expect_comma() || !u16(control.id, "a window ID") ||
        !expect_comma() || !i16(control.x, "x") || !expect_comma() || !i16(control.y, "y") ||
        !expect_comma() || !i16(control.cx, "cx") || !expect_comma() || !i16(control.cy, "cy") ||
        !expect_comma())
        return false;
    // A quoted class is a name, anything else must be a number. The flag tells the two apart, and
    // class_name has a meaning only when it is false.
    if (cursor_.peek().kind == TokenKind::String) {
        control.class_is_index = false;
        Location where = cursor_.peek().location;
        if (!string(control.class_name, "the class name")) return false;
        // A class name of length 0 would read back as a predefined class index.
        if (control.class_name.empty()) return fail(where, "empty class name");
    } else {
        Location where = cursor_.peek().location;
        uint32_t value = 0;
        if (!u32(value, "a window class")) return false;
        // Predefined classes are written 0xFFFF000n in C; the index is the low word.
        if ((value >> 16 != 0 && value >> 16 != 0xFFFF) || (value & 0xFFFF) == 0)
            return fail(where, "not a predefined window class");
        // The cast drops the high half: 0xFFFF0003 and plain 3 both give index 3. The test above
        // has refused 0x00010003, for its high word, and 0xFFFF0000, for its zero index.
        control.class_index = static_cast<uint16_t>(value);
    }
    if (cursor_.at_punctuator(",")) {
        cursor_.take();
        // Replaces kDefaultControlStyle, so a style without the visible bit gives a hidden
        // control.
        return u32(control.style, "a style");
    }
    return true;
}

// Loads a pointer or bitmap file and stores its bytes unchanged as the resource. Only the first
// two bytes are checked.
bool ScriptParser::data_file(uint16_t type, std::vector<uint8_t>& data) {
    const Token& token = cursor_.peek();
    // A single identifier is accepted as a name without quotes. The memory options are read first,
    // so a file called PURE has to be quoted.
    if (token.kind != TokenKind::String && token.kind != TokenKind::Identifier)
        return fail_here("expected a file name, found " + found());
    cursor_.take();
    if (token.text.empty()) return fail(token.location, "empty file name");
    // Relative names start from the directory of the main script, not from the current directory,
    // and the include paths are not searched.
    std::string path = token.text[0] == '/' ? token.text : directory_ + token.text;
    std::string problem;
    // The caller's loader, if there is one, replaces the disk. It gives no reason for a failure,
    // so the message then ends after the path.
    std::optional<std::string> bytes = options_.loader ? options_.loader(path) : read_file(path, problem);
    if (!bytes)
        return fail(token.location,
                    "cannot read data file '" + path + "'" + (problem.empty() ? "" : ": " + problem));
    if (bytes->size() > 0xFFFFFFFFu) return fail(token.location, "data file is too large");
    // For a file shorter than two bytes substr() gives what there is, which matches no signature,
    // so an empty file is refused here.
    std::string magic = bytes->substr(0, 2);
    bool known = type == kBitmap
                     ? (magic == "BM" || magic == "BA")
                     : (magic == "CI" || magic == "CP" || magic == "PT" || magic == "IC" || magic == "BA");
    if (!known)
        return fail(token.location,
                    "'" + path + "' is not a " + (type == kBitmap ? "bitmap" : "pointer") + " file");
    data.assign(bytes->begin(), bytes->end());
    // Recorded once the file has been accepted, behind the files the preprocessor read. A file
    // named by two statements is listed twice.
    out_.inputs.push_back(path);
    return true;
}

// Reads keys up to and including the END, each as a key, a command and any number of flag words.
// The table is written after the last key, so data is untouched on failure.
bool ScriptParser::accel_keys(std::vector<uint8_t>& data, const Location& begin) {
    struct Option {
        const char* word;
        uint16_t flag;
    };
    static const Option options[] = {
        {"CHAR", AF_CHAR},
        {"VIRTUALKEY", AF_VIRTUALKEY},
        {"SHIFT", AF_SHIFT},
        {"CONTROL", AF_CONTROL},
        {"ALT", AF_ALT},
        {"LONEKEY", AF_LONEKEY},
        {"SYSCOMMAND", AF_SYSCOMMAND},
        {"HELP", AF_HELP},
    };
    std::vector<AccelSource> keys;
    while (!at_end_block()) {
        if (cursor_.peek().kind == TokenKind::End)
            return fail_here("END missing for the BEGIN at line " + std::to_string(begin.line));
        AccelSource key;
        Location key_at = cursor_.peek().location;
        if (cursor_.peek().kind == TokenKind::String) {
            const Token& token = cursor_.take();
            std::string text = token.text;
            // "^c" means Ctrl with c: the flag is set and the key becomes 0x63. A lone "^" is one
            // character long and stays the key itself, while "^^" is Ctrl with ^.
            if (text.size() == 2 && text[0] == '^') {
                key.flags |= AF_CONTROL;
                text.erase(0, 1);
            }
            if (text.size() != 1)
                return fail(token.location, "a key in quotes is one character, or ^ and one character");
            // Through uint8_t, because char may be signed: byte 0xE9 has to become 0x00E9, not
            // 0xFFE9.
            key.key = static_cast<uint8_t>(text[0]);
        } else if (!u16(key.key, "a key")) {
            return false;
        }
        if (!expect_comma() || !u16(key.command, "a command")) return false;
        while (cursor_.at_punctuator(",")) {
            cursor_.take();
            const Option* found_option = nullptr;
            for (const Option& option : options)
                if (keyword(option.word)) found_option = &option;
            if (!found_option)
                return fail_here(
                    "expected CHAR, VIRTUALKEY, SHIFT, CONTROL, ALT, LONEKEY, SYSCOMMAND or HELP, found " +
                    found());
            cursor_.take();
            key.flags |= found_option->flag;
        }
        // Has to come before the default below, which fills in CHAR for a key that isn't
        // VIRTUALKEY. So "^c" with no flag words ends as CONTROL and CHAR.
        if ((key.flags & AF_CHAR) && (key.flags & AF_VIRTUALKEY))
            return fail(key_at, "a key is either CHAR or VIRTUALKEY");
        if (!(key.flags & AF_VIRTUALKEY)) key.flags |= AF_CHAR;
        keys.push_back(key);
        if (keys.size() > 0xFFFF) return fail(begin, "too many keys in one table");
    }
    cursor_.take();
    data = write_accel_table(keys);
    return true;
}

// Collects the strings of one STRINGTABLE in strings_; bind_strings() turns them into resources
// later.
bool ScriptParser::string_table() {
    Location where = cursor_.take().location;
    uint16_t flags = kMemMoveable | kMemPure;
    memory_options(flags);
    // The bundles mix strings of several tables but have one set of memory flags and one location.
    // Both come from the first table that holds strings; options on later tables are parsed and
    // have no effect.
    if (strings_.empty()) {
        string_memory_flags_ = flags;
        strings_at_ = where;
    }
    Location begin;
    if (!begin_block(begin)) return false;
    while (!at_end_block()) {
        if (cursor_.peek().kind == TokenKind::End)
            return fail_here("END missing for the BEGIN at line " + std::to_string(begin.line));
        Location at = cursor_.peek().location;
        uint16_t id = 0;
        if (!u16(id, "a string ID")) return false;
        // The comma between ID and text is optional.
        if (cursor_.at_punctuator(",")) cursor_.take();
        StringSource source{"", at};
        Location text_at = cursor_.peek().location;
        if (!string(source.text, "the string")) return false;
        if (source.text.size() > kMaxStringBytes)
            return fail(text_at, "a string of a string table holds at most " +
                                     std::to_string(kMaxStringBytes) + " bytes");
        // emplace() leaves an existing entry alone and returns it, which gives the message its
        // first line. IDs are compared after wrapping, so -1 and 65535 are duplicates, also across
        // tables.
        auto [previous, inserted] = strings_.emplace(id, source);
        if (!inserted)
            return fail(at, "duplicate string " + std::to_string(id) + ", first defined at line " +
                                std::to_string(previous->second.where.line));
    }
    cursor_.take();
    return true;
}

// The strings of every STRINGTABLE, sixteen to a resource.
bool ScriptParser::bind_strings() {
    std::map<uint16_t, std::vector<std::optional<std::string>>> bundles;
    for (const auto& [id, source] : strings_) {
        // Bundle IDs count from 1. With sixteen strings to a bundle, ID 35 goes to bundle 35 / 16
        // + 1 = 3, slot 3, and the highest ID, 65535, to bundle 4096.
        auto& bundle = bundles[static_cast<uint16_t>(id / kStringsPerBundle + 1)];
        // Changes the size only for the first string of a bundle. Slots without a string stay
        // nullopt, which keeps a missing string distinct from an empty one.
        bundle.resize(kStringsPerBundle);
        bundle[id % kStringsPerBundle] = source.text;
    }
    for (const auto& [bundle_id, texts] : bundles) {
        Resource resource;
        resource.type = kString;
        resource.id = bundle_id;
        resource.memory_flags = string_memory_flags_;
        resource.data = write_string_bundle(texts);
        if (!add(std::move(resource), strings_at_)) return false;
    }
    return true;
}

// Refuses a second resource of the same type and ID; the same ID under another type is fine. The
// resource is moved into the output, so its data isn't copied.
bool ScriptParser::add(Resource resource, const Location& where) {
    for (size_t i = 0; i < out_.resources.size(); ++i) {
        const Resource& other = out_.resources[i];
        if (other.type == resource.type && other.id == resource.id)
            return fail(where, std::string("duplicate ") + type_name(resource.type) + " " +
                                   std::to_string(resource.id) + ", first defined at line " +
                                   std::to_string(defined_at_[i].line));
    }
    out_.resources.push_back(std::move(resource));
    defined_at_.push_back(where);
    return true;
}

}  // namespace

// Reads a regular file of at most kMaxFileBytes. On failure it returns nothing and puts the reason
// in problem, which is not touched on success.
std::optional<std::string> read_file(const std::string& path, std::string& problem) {
    // Opened without waiting, so a pipe with no writer is refused instead of waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        problem = std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    std::string contents;
    // Set only when read() reports the end of the file, so leaving the loop another way counts as
    // failure.
    bool done = false;
    // Asks the open descriptor and not the path, so the checks apply to the very file that is read
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        problem = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        problem = "it is a directory";
    } else if (!S_ISREG(info.st_mode)) {
        problem = "it is not a regular file";
    } else if (size_t(info.st_size) > kMaxFileBytes) {
        problem = "it is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
    } else {
        // The reported size is only a first guess; the loop finds the real end.
        contents.resize(size_t(info.st_size));
        size_t got = 0;
        // The file may grow while it is read: never past the limit.
        for (;;) {
            // A full buffer must grow before the next read(), since a read of zero bytes returns 0
            // and would pass for the end. A 10-byte file fills the buffer, which grows to 65546,
            // and the next read finds the end. The cap of one byte over the limit is enough to
            // tell a file of exactly the limit from a larger one.
            if (got == contents.size()) {
                if (contents.size() > kMaxFileBytes) break;
                contents.resize(std::min(contents.size() + 65536, kMaxFileBytes + 1));
            }
            ssize_t n = ::read(fd, contents.data() + got, contents.size() - got);
            // A signal interrupted the read before it delivered data, so it is simply tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                problem = std::strerror(errno);
                break;
            }
            if (n == 0) {
                done = true;
                break;
            }
            got += size_t(n);
        }
        // Cuts off the unused room, or the tail if the file shrank while it was read.
        contents.resize(got);
        // The break at the limit sets no reason, so it is supplied here.
        if (got > kMaxFileBytes) {
            done = false;
            problem = "it is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
        }
    }
    ::close(fd);
    if (!done) return std::nullopt;
    return contents;
}

std::optional<std::string> read_file(const std::string& path) {
    std::string problem;
    return read_file(path, problem);
}

// Why an existing file could not be read as an include; empty when it does not exist, so the
// search goes on to the next directory.
static std::string why_unreadable(const std::string& path) {
    struct stat info {};
    // Only ENOENT counts as absent. Other failures, such as a directory that may not be searched,
    // go on to read_file() for their reason.
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return {};
    std::string problem;
    read_file(path, problem);
    return problem;
}

// Preprocesses the script, then parses the tokens. On failure it returns nothing, with the reason
// in error, and resources finished before the error are dropped.
std::optional<Compilation> compile(std::string_view script, const std::string& script_name,
                                   const CompileOptions& options, Error& error) {
    FileLoader loader = options.loader ? options.loader
                                       : FileLoader([](const std::string& path) { return read_file(path); });
    Preprocessor preprocessor(loader, options.include_paths, options.include_cache);
    // Only for files from disk: with a caller's loader, the state of the disk would say nothing
    // about why a name failed.
    if (!options.loader) preprocessor.explain_failures_with(why_unreadable);
    std::optional<std::vector<Token>> tokens = preprocessor.run(script, script_name, error);
    if (!tokens) return std::nullopt;
    Compilation out;
    // Copied before parsing, because data_file() appends to the same list.
    out.inputs = preprocessor.files_read();
    ScriptParser parser(*tokens, options, directory_of(script_name), out, error);
    if (!parser.parse()) return std::nullopt;
    return out;
}

}  // namespace rc
