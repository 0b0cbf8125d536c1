// The resource compiler on small scripts: what it stores, and how it reports errors.
//
// Scripts and their headers live in memory under /virtual; the window system's public header
// is read from the source tree, as the build reads it.
#include <gtest/gtest.h>
#include <pm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "compiler.h"
#include "output.h"
#include "pmwin/resources.h"
#include "temp_directory.h"

namespace {

// Includes and data files named without a directory are looked up beside this name: "notes.txt"
// becomes /virtual/notes.txt. Keys in a test's file map therefore need the /virtual/ prefix. The
// script's own text is handed over directly, not loaded under this name.
const std::string kScript = "/virtual/main.rc";

// A failed compile leaves `compilation` empty and puts the reason in `error`; read `error` after a
// failure.
struct Result {
    std::optional<rc::Compilation> compilation;
    rc::Error error;
};

// Runs one script as kScript. `files` maps full paths to contents and is what the script can
// include or name as data, besides the real headers.
Result compile(const std::string& script, std::map<std::string, std::string> files = {}) {
    rc::CompileOptions options;
    // TAMSEL_SOURCE_DIR has to expand to a string literal, since it is joined to the path by
    // literal concatenation.
    options.include_paths = {TAMSEL_SOURCE_DIR "/platform/include"};
    // The loader looks in the map first, then refuses unknown /virtual/ paths, and reads the disk
    // for the rest, such as pm.h. It holds its own copy of the map.
    options.loader = [files](const std::string& path) -> std::optional<std::string> {
        auto file = files.find(path);
        if (file != files.end()) return file->second;
        // rfind with position 0 tests for a prefix. A /virtual/ name absent from the map counts as
        // a missing file without a look at the disk, which is how the "gone.h" and "nothere.bmp"
        // cases get their errors.
        if (path.rfind("/virtual/", 0) == 0) return std::nullopt;
        return rc::read_file(path);
    };
    Result result;
    result.compilation = rc::compile(script, kScript, options, result.error);
    return result;
}

// Returns the bytes of the one resource a script should yield. EXPECT is used because ASSERT
// cannot stand in a function that returns a value. A failed compile records a failure here; a
// count other than one just gives empty bytes, so the caller has to check what it parses from
// them.
std::vector<uint8_t> only_resource(const Result& result) {
    EXPECT_TRUE(result.compilation) << result.error.to_string();
    if (!result.compilation || result.compilation->resources.size() != 1) return {};
    return result.compilation->resources[0].data;
}

// ---- Errors --------------------------------------------------------------------------------

TEST(ResourceCompiler, ReportsEachErrorWithItsPlace) {
    const std::map<std::string, std::string> files = {
        {"/virtual/open.h", "#define A 1\n#ifdef A\n"},
        {"/virtual/text.bmp", "not a bitmap"},
        {"/virtual/twice.h", "#include \"twice.h\"\n#include \"twice.h\"\n"},
        {"/virtual/zero.h", std::string("#define A 1\n\0\n", 13)},
        {"/virtual/notes.txt", "#define A 1\n"},
    };
    // A MENUITEM with MIS_SUBMENU in the deepest menu would open one level more.
    std::string too_deep = "MENU 1 BEGIN\n";
    for (int level = 2; level <= 16; ++level) too_deep += "SUBMENU \"s\", 1 BEGIN\n";
    // The style is written as a number because this script includes no header that would define
    // the name.
    too_deep += "MENUITEM \"x\", 1, 0x0010\n";
    for (int level = 1; level <= 16; ++level) too_deep += "END\n";
    std::string doubling = "#define E0\n";
    for (int i = 1; i <= 60; ++i)
        doubling += "#define E" + std::to_string(i) + " E" + std::to_string(i - 1) + " E" +
                    std::to_string(i - 1) + "\n";
    std::string doubling_if = doubling + "#if E60 1\n#endif\n";
    doubling += "E60\nMENU 1 BEGIN END\n";
    // One byte over the limit of 254. A stored string has a length byte that counts its closing
    // zero, so 254 + 1 = 255 is the most it can express.
    std::string too_long = "STRINGTABLE BEGIN 1, \"" + std::string(255, 'x') + "\" END\n";
    // `script` is a plain pointer, so too_deep, doubling and the other built strings must stay
    // alive and unchanged while the cases run. It also ends at the first zero byte, so a raw zero
    // byte can reach the compiler only through an included file.
    struct Case {
        const char* what;
        const char* script;
        const char* place;    // file:line:column
        const char* message;  // a part of the message
    } cases[] = {
        {"unterminated string", "MENU 1\nBEGIN\n  MENUITEM \"abc, 1\nEND\n", "main.rc:3:12",
         "not terminated"},
        {"unknown keyword", "#include <pm.h>\nRCDATA 1 BEGIN END\n", "main.rc:2:1",
         "unknown statement 'RCDATA'"},
        {"an include that is neither a header nor a script", "#include \"notes.txt\"\n", "main.rc:1:10",
         "'/virtual/notes.txt' is not a resource script or header"},
        {"an unknown control statement",
         "DLGTEMPLATE 1 BEGIN DIALOG \"t\", 1, 0, 0, 9, 9 BEGIN\nLISTBOX \"x\", 2, 0, 0, 5, 5\nEND END\n",
         "main.rc:2:1", "expected CONTROL, a control statement such as PUSHBUTTON, or END, found 'LISTBOX'"},
        {"ICON names its pointer by number",
         "DLGTEMPLATE 1 BEGIN DIALOG \"t\", 1, 0, 0, 9, 9 BEGIN\nICON \"x\", 2, 0, 0, 5, 5\nEND END\n",
         "main.rc:2:6", "expected a pointer ID, found a string"},
        {"a key of two characters", "ACCELTABLE 1 BEGIN\n \"ab\", 5\nEND\n", "main.rc:2:2",
         "a key in quotes is one character, or ^ and one character"},
        {"a key both CHAR and VIRTUALKEY", "ACCELTABLE 1 BEGIN 65, 5, CHAR, VIRTUALKEY END\n", "main.rc:1:20",
         "either CHAR or VIRTUALKEY"},
        {"an unknown key option", "ACCELTABLE 1 BEGIN 65, 5, CTRL END\n", "main.rc:1:27",
         "expected CHAR, VIRTUALKEY, SHIFT, CONTROL, ALT, LONEKEY, SYSCOMMAND or HELP, found 'CTRL'"},
        {"a string ID twice", "STRINGTABLE BEGIN 1, \"a\" END\nSTRINGTABLE BEGIN\n 1 \"b\" END\n",
         "main.rc:3:2", "duplicate string 1, first defined at line 1"},
        {"a string too long", too_long.c_str(), "main.rc:1:22", "holds at most 254 bytes"},
        {"undefined symbol", "MENU 1 BEGIN\n  MENUITEM \"a\", IDM_NOPE\nEND\n", "main.rc:2:17",
         "undefined symbol 'IDM_NOPE'"},
        {"missing END", "MENU 1\nBEGIN\n  MENUITEM \"a\", 1\n", "main.rc:4:1",
         "END missing for the BEGIN at line 2"},
        {"missing END of a submenu", "MENU 1 BEGIN\n SUBMENU \"a\", 1\n BEGIN\nEND\n", "main.rc:5:1",
         "END missing for the BEGIN at line 1"},
        {"missing data file", "BITMAP 5 LOADONCALL \"nothere.bmp\"\n", "main.rc:1:21",
         "cannot read data file '/virtual/nothere.bmp'"},
        {"data file of another kind", "BITMAP 5 text.bmp\n", "main.rc:1:10", "not a bitmap"},
        {"duplicate id", "MENU 1 BEGIN END\nMENU 2 BEGIN END\nMENU 1 BEGIN END\n", "main.rc:3:1",
         "duplicate MENU 1, first defined at line 1"},
        {"missing include", "#include \"gone.h\"\n", "main.rc:1:10", "cannot find include file 'gone.h'"},
        {"#if left open in a header", "#include \"open.h\"\n", "open.h:3:1", "#if without #endif"},
        {"ID out of range", "MENU 70000 BEGIN END\n", "main.rc:1:6", "out of range"},
        {"separator style with a text",
         "#include <pm.h>\nMENU 1 BEGIN MENUITEM \"x\", 1, MIS_SEPARATOR END\n", "main.rc:2:23",
         "a separator has no text"},
        {"macro with arguments", "#define F(x) x\nMENU F(1) BEGIN END\n", "main.rc:2:6",
         "macro with arguments"},
        {"division by zero", "MENU 4 / (2 - 2) BEGIN END\n", "main.rc:1:8", "division by zero"},
        {"missing comma", "MENU 1 BEGIN MENUITEM \"a\" 1 END\n", "main.rc:1:27", "expected ','"},
        {"zero byte in a text", "MENU 1 BEGIN MENUITEM \"a\\0b\", 1 END\n", "main.rc:1:23", "zero byte"},
        {"unknown escape", "MENU 1 BEGIN MENUITEM \"a\\q\", 1 END\n", "main.rc:1:23", "unknown escape"},
        {"header including itself", "#include \"twice.h\"\n", "twice.h:1:10", "nested too deeply"},
        {"#else twice", "#if 1\n#else\n#else\n#endif\n", "main.rc:3:2", "#else after #else"},
        {"unclosed comment", "MENU 1 /* BEGIN END\n", "main.rc:1:8", "never closed"},
        {"dialog without END", "DLGTEMPLATE 1 BEGIN DIALOG \"t\", 1, 0, 0, 10, 10\n", "main.rc:2:1",
         "expected END"},
        {"empty class name",
         "DLGTEMPLATE 1 BEGIN DIALOG \"t\", 1, 0, 0, 9, 9 BEGIN\n"
         "CONTROL \"x\", 2, 0, 0, 5, 5, \"\"\nEND END\n",
         "main.rc:2:29", "empty class name"},
        {"submenu style in the deepest menu", too_deep.c_str(), "main.rc:17:10", "nested too deeply"},
        // Macros that double and come to nothing produce no token but cost 2^60 steps.
        {"macros that double to nothing", doubling.c_str(), "main.rc:62:1", "macro expansion takes too long"},
        {"the same inside #if", doubling_if.c_str(), "main.rc:62:5", "macro expansion takes too long"},
        {"a zero byte outside a string", "#include \"zero.h\"\n", "zero.h:2:1", "zero byte"},
        {"a sum that overflows", "MENU 9223372036854775807 * 2 + 3 BEGIN END\n", "main.rc:1:26",
         "does not fit in 64 bits"},
        {"a negation that overflows", "MENU -(-9223372036854775807 - 1) BEGIN END\n", "main.rc:1:6",
         "does not fit in 64 bits"},
        {"a shift that loses bits", "MENU 3 << 62 BEGIN END\n", "main.rc:1:8", "does not fit in 64 bits"},
        // What the input holds is shown as written, not acted on by the terminal.
        {"a control character", "MENU 1 \x1b BEGIN END\n", "main.rc:1:8", "found '\\x1B'"},
    };
    // The checks in the loop are EXPECTs, so one failing case does not hide those after it; `what`
    // tells which case failed.
    for (const Case& c : cases) {
        Result result = compile(c.script, files);
        EXPECT_FALSE(result.compilation) << c.what;
        std::string text = result.error.to_string();
        // The place is matched between the directory and ": error: ", so the whole column counts:
        // an expected 2:1 is not satisfied by a report at 2:17.
        EXPECT_NE(text.find(std::string("/virtual/") + c.place + ": error: "), std::string::npos)
            << c.what << ": " << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
    }
}

TEST(ResourceCompiler, AByteOrderMarkIsNoPartOfTheText) {
    // The three bytes EF BB BF come directly before MENU, which must still be seen as the first
    // word. The last hex escape ends there because M is no hex digit; a script beginning with a
    // letter from A to F would need a split literal.
    Result result = compile("\xEF\xBB\xBFMENU 1 BEGIN MENUITEM \"a\", 2 END\n");
    EXPECT_TRUE(result.compilation) << result.error.to_string();
}

TEST(ResourceCompiler, AnUnusableDefineIsAnErrorOnlyWhereItIsUsed) {
    const std::string defines = "#define TYPE_NAME struct thing\n#define ID 7\n";
    EXPECT_TRUE(compile(defines + "MENU ID BEGIN END\n").compilation);
    Result used = compile(defines + "MENU TYPE_NAME BEGIN END\n");
    EXPECT_EQ(used.error.to_string(), "/virtual/main.rc:3:6: error: undefined symbol 'struct'");
}

TEST(ResourceCompiler, NoPrefixOfAScriptCrashesIt) {
    // A small <pm.h> of the names the script uses keeps the thousands of compilations quick.
    const std::string names =
        "#define WS_VISIBLE 0x80000000UL\n#define WS_CLIPSIBLINGS 0x10000000UL\n"
        "#define WS_SAVEBITS 0x04000000UL\n#define FS_SIZEBORDER 0x00000800UL\n"
        "#define FCF_TITLEBAR 1\n#define FCF_SYSMENU 2\n#define FCF_MINBUTTON 0x10\n"
        "#define FCF_MAXBUTTON 0x20\n#define MIS_BITMAP 2\n#define MIS_BUTTONSEPARATOR 0x200\n"
        "#define MIS_BREAK 0x400\n#define MIS_BREAKSEPARATOR 0x800\n#define MIA_FRAMED 0x1000\n";
    // The real path is passed on as the script's name, so the files it names are found beside it
    // on disk.
    const std::string script_name = TAMSEL_SOURCE_DIR "/tamsel12/tamsel12.rc";
    auto script = rc::read_file(script_name);
    ASSERT_TRUE(script);
    rc::CompileOptions options;
    // With this as the include path, <pm.h> resolves to /virtual/pm.h, the one path the loader
    // below answers from memory.
    options.include_paths = {"/virtual"};
    // `names` is captured by reference, which holds because it outlives `options` within the test.
    // A name the script uses but the small header lacks makes the full compile below fail, so the
    // two have to be kept in step.
    options.loader = [&names](const std::string& path) -> std::optional<std::string> {
        return path == "/virtual/pm.h" ? std::optional(names) : rc::read_file(path);
    };
    rc::Error error;
    // The whole script has to compile first. Otherwise every longer prefix could stop at the same
    // early error and the text after it would go untried.
    ASSERT_TRUE(rc::compile(*script, script_name, options, error)) << error.to_string();
    // Cuts the script after each byte in turn, from the empty text to all but the last byte, so
    // the end falls inside words, strings, comments and blocks alike.
    for (size_t size = 0; size < script->size(); ++size) {
        auto result = rc::compile(std::string_view(*script).substr(0, size), script_name, options, error);
        // A prefix that ends between two statements may well compile, so success is accepted; a
        // failure must come with a message.
        if (!result) {
            EXPECT_FALSE(error.message.empty()) << size;
        }
    }
}

// ---- What is stored -------------------------------------------------------------------------

struct ItemCase {
    // Placed alone between BEGIN and END of a menu, so it may be a MENUITEM or a SUBMENU with its
    // own block.
    const char* item;  // the script line
    uint16_t style, attribute, id;
    const char* text;
};

// A style written on a MENUITEM replaces the default: no style gives 0x0001, while MIS_BREAK alone
// gives 0x0400 without that bit. A SUBMENU keeps its own bit 0x0010 beside a written style, so
// MIS_BUTTONSEPARATOR gives 0x0210.
TEST(ResourceCompiler, StoresStyleWordsAsWritten) {
    const ItemCase cases[] = {
        {"MENUITEM \"a\", 1", 0x0001, 0, 1, "a"},
        {"MENUITEM \"Item ~4\", 200, MIS_BREAK", 0x0400, 0, 200, "Item ~4"},
        {"MENUITEM \"#1002\", 200, MIS_BITMAP, MIA_FRAMED", 0x0002, 0x1000, 200, "#1002"},
        {"MENUITEM SEPARATOR", 0x0004, 0x4000, 0xFFFF, ""},
        {"MENUITEM \"\", 9, MIS_SEPARATOR", 0x0004, 0, 9, ""},
        {"SUBMENU \"s\", 100 BEGIN END", 0x0011, 0, 100, "s"},
        {"SUBMENU \"~Help\", 100, MIS_BUTTONSEPARATOR BEGIN END", 0x0210, 0, 100, "~Help"},
        {"SUBMENU \"s\", 100, MIS_TEXT, MIA_DISABLED BEGIN END", 0x0011, 0x4000, 100, "s"},
        {"MENUITEM \"5 \\b*\\t\\\"\\\\\\x41\", 1", 0x0001, 0, 1, "5 \b*\t\"\\A"},
    };
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(c.item);
        std::vector<uint8_t> bytes = only_resource(
            compile(std::string("#include <pm.h>\nMENU 1 BEGIN\n") + c.item + "\nEND\n"));
        auto menu = pm::res::parse_menu(bytes);
        // An ASSERT ends the whole test, not just this round, but here the lines below would read
        // through an empty result.
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->items.size(), 1u);
        const pm::res::MenuTemplateItem& item = menu->items[0];
        EXPECT_EQ(item.style, c.style);
        EXPECT_EQ(item.attribute, c.attribute);
        EXPECT_EQ(item.id, c.id);
        EXPECT_EQ(item.text, c.text);
        // Checked both ways: a submenu must be present when bit 0x0010 is set, and absent when it
        // is not.
        EXPECT_EQ(item.submenu != nullptr, (c.style & 0x0010) != 0);
    }
}

TEST(ResourceCompiler, SeparatorsStoreNoText) {
    std::vector<uint8_t> bytes = only_resource(compile("MENU 1 BEGIN MENUITEM SEPARATOR END\n"));
    // Words are stored low byte first. The first is the total size, 16 bytes, and B5 01 is 437,
    // the code page. The last three are the item's style 0x0004, attribute 0x4000 and ID 0xFFFF;
    // nothing follows them, not even the closing zero of an empty text.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{16, 0, 0, 0, 0xB5, 1, 4, 0, 1, 0,  //
                                           4, 0, 0, 0x40, 0xFF, 0xFF}));
}

TEST(ResourceCompiler, EvaluatesExpressionsAsCDoes) {
    // `id` is the result cut to its low 16 bits, so negative values show as large ones. -7 / 2 is
    // -3, stored as 0xFFFD, because division rounds toward zero; rounding down would give 0xFFFC.
    // In the same way -7 % 3 is -1, not 2. In 0x10 | 1UL << 2 the shift comes first: 0x10 | 4 =
    // 0x14.
    struct Case {
        const char* expression;
        uint16_t id;
    } cases[] = {
        {"0x10 | 1UL << 2", 0x14}, {"(WM_USER + 1)", 0x1001},
        {"WM_DEMO", 0x1001},       {"010", 8},
        {"(USHORT)-1", 0xFFFF},    {"MIT_FIRST", 0xFFFE},
        {"WC_BUTTON & 0xFF", 3},   {"2 + 3 * 4 - 6 / 2", 11},
        {"0xF0000000 >> 28", 15},  {"-7 / 2", 0xFFFD},
        {"-7 % 3", 0xFFFF},        {"TWICE", 14},
    };
    // SEVEN has no parentheses of its own, so it shows that macros are replaced as text: TWICE is
    // (3 + 4) * 2 = 14, and without its parentheses it would be 3 + 4 * 2 = 11.
    const std::string header =
        "#include <pm.h>\n#define WM_DEMO (WM_USER + 1)\n#define SEVEN 3 + 4\n"
        "#define TWICE (SEVEN) * 2\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        auto menu = pm::res::parse_menu(
            only_resource(compile(header + "MENU 1 BEGIN MENUITEM \"a\", " + c.expression + " END\n")));
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->items.at(0).id, c.id);
    }
}

TEST(ResourceCompiler, KeepsOnlyTheActiveConditionalSections) {
    // The first section is true and defines ID as 1, so the #elif and #else after it are skipped
    // although `#elif 1` is true too. Text in the skipped #ifndef need not be a statement. Inside
    // #if 0 the nested #if 1 stays off, and its #endif closes the inner level, so the #else
    // belongs to the outer one. A wrongly kept section would show as ID 2, 3 or 4.
    const std::string script =
        "#define TWO 2\n"
        "#if defined(TWO) && TWO > 1\n#define ID 1\n#elif 1\n#define ID 2\n#else\n#define ID 3\n#endif\n"
        "#ifndef TWO\nthis is not a statement\n#endif\n"
        "#if 0\n#if 1\n#define ID 4\n#endif\n#else\nMENU ID BEGIN END\n#endif\n";
    Result result = compile(script);
    ASSERT_TRUE(result.compilation) << result.error.to_string();
    ASSERT_EQ(result.compilation->resources.size(), 1u);
    EXPECT_EQ(result.compilation->resources[0].id, 1);
}

TEST(ResourceCompiler, SetsMemoryOptions) {
    // Options change a default of 0x0030. PRELOAD sets 0x0040 and LOADONCALL clears it, so of the
    // two the later one counts; DISCARDABLE sets 0x1000; FIXED and IMPURE together clear both
    // default bits.
    struct Case {
        const char* options;
        uint16_t flags;
    } cases[] = {
        {"", 0x0030},
        {"PRELOAD", 0x0070},
        {"LOADONCALL DISCARDABLE", 0x1030},
        {"PRELOAD LOADONCALL", 0x0030},
        {"FIXED IMPURE", 0x0000},
    };
    for (const Case& c : cases) {
        Result result = compile(std::string("MENU 1 ") + c.options + " BEGIN END\n");
        ASSERT_TRUE(result.compilation) << c.options << ": " << result.error.to_string();
        EXPECT_EQ(result.compilation->resources.at(0).memory_flags, c.flags) << c.options;
    }
}

TEST(ResourceCompiler, WritesDialogsWithTheirControls) {
    std::vector<uint8_t> bytes = only_resource(
        compile("#include <pm.h>\n"
                "DLGTEMPLATE 7 BEGIN\n"
                "  DIALOG \"Title\", 100, -5, 6, 200, 100, WS_VISIBLE, FCF_TITLEBAR | FCF_SYSMENU BEGIN\n"
                "    CONTROL \"~OK\", DID_OK, 10, 10, 40, 12, WC_BUTTON, WS_VISIBLE | WS_TABSTOP\n"
                "    CONTROL \"\", 5, 60, 10, 40, 12, \"MyClass\"\n"
                "  END\n"
                "END\n"));
    auto dialog = pm::res::parse_dialog(bytes);
    ASSERT_TRUE(dialog);
    // The dialog comes back as a flat list: the frame first, with the number of its children, then
    // the two controls in the order written.
    ASSERT_EQ(dialog->items.size(), 3u);
    const auto& frame = dialog->items[0];
    EXPECT_EQ(frame.children, 2);
    EXPECT_EQ(frame.class_index, 1u);
    // A coordinate may be negative and has to come back with its sign.
    EXPECT_EQ(frame.x, -5);
    EXPECT_EQ(frame.style, 0x80000000u);
    // The frame flags are kept apart from the style, as control data of four bytes, low byte
    // first: FCF_TITLEBAR | FCF_SYSMENU is 1 | 2 = 3.
    EXPECT_EQ(frame.control_data, (std::vector<uint8_t>{3, 0, 0, 0}));
    const auto& button = dialog->items[1];
    EXPECT_TRUE(button.class_is_index);
    // WC_BUTTON is stored as a class number, the low part of the constant: WC_BUTTON & 0xFF is 3.
    EXPECT_EQ(button.class_index, 3u);
    EXPECT_EQ(button.text, "~OK");
    EXPECT_EQ(button.id, 1);
    // WS_VISIBLE 0x80000000 and WS_TABSTOP 0x00020000 together; with a style written, nothing else
    // is added to a CONTROL.
    EXPECT_EQ(button.style, 0x80020000u);
    EXPECT_TRUE(button.control_data.empty());
    const auto& custom = dialog->items[2];
    // A class given as a string is stored by name, and the flag tells a reader which of the two
    // fields to use.
    EXPECT_FALSE(custom.class_is_index);
    EXPECT_EQ(custom.class_name, "MyClass");
    EXPECT_EQ(custom.text, "");
    EXPECT_EQ(custom.style, 0x80000000u) << "visible when no style is written";
}

// The statements that programmers write in place of CONTROL: each a predefined class with the
// usual style, to which a written style is added.
TEST(ResourceCompiler, WritesTheUsualControlStatements) {
    // `style` is the full stored value, default bits included. The class indexes are 5 for the
    // text, group box and icon statements, 3 for the buttons and 6 for the entry field. ICON takes
    // a number in place of a text and stores it as "#7".
    struct Case {
        const char* statement;
        uint32_t class_index;
        uint32_t style;
        const char* text;
    } cases[] = {
        {"LTEXT \"~Name:\", -1, 1, 2, 3, 4", 5, SS_TEXT | DT_LEFT | WS_GROUP | WS_VISIBLE, "~Name:"},
        {"CTEXT \"c\", -1, 1, 2, 3, 4, DT_MNEMONIC", 5,
         SS_TEXT | DT_CENTER | DT_MNEMONIC | WS_GROUP | WS_VISIBLE, "c"},
        {"RTEXT \"r\", -1, 1, 2, 3, 4", 5, SS_TEXT | DT_RIGHT | WS_GROUP | WS_VISIBLE, "r"},
        {"GROUPBOX \"Colour\", -1, 1, 2, 3, 4", 5, SS_GROUPBOX | WS_GROUP | WS_VISIBLE, "Colour"},
        {"ICON 7, -1, 1, 2, 3, 4", 5, SS_ICON | WS_VISIBLE, "#7"},
        {"PUSHBUTTON \"Cancel\", DID_CANCEL, 1, 2, 3, 4", 3, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE,
         "Cancel"},
        {"DEFPUSHBUTTON \"OK\", DID_OK, 1, 2, 3, 4", 3, BS_DEFAULT | WS_TABSTOP | WS_VISIBLE, "OK"},
        {"CHECKBOX \"c\", 9, 1, 2, 3, 4", 3, BS_CHECKBOX | WS_TABSTOP | WS_VISIBLE, "c"},
        {"AUTOCHECKBOX \"~Loud\", 9, 1, 2, 3, 4", 3, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, "~Loud"},
        {"RADIOBUTTON \"r\", 9, 1, 2, 3, 4", 3, BS_RADIOBUTTON | WS_TABSTOP | WS_VISIBLE, "r"},
        {"AUTORADIOBUTTON \"~Red\", 9, 1, 2, 3, 4, WS_GROUP", 3,
         BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE, "~Red"},
        {"ENTRYFIELD \"World\", 9, 1, 2, 3, 4, ES_MARGIN | ES_AUTOSCROLL", 6,
         ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP | WS_VISIBLE, "World"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        std::vector<uint8_t> bytes = only_resource(
            compile(std::string("#include <pm.h>\n"
                                "DLGTEMPLATE 7 BEGIN DIALOG \"t\", 7, 0, 0, 99, 99 BEGIN\n  ") +
                    c.statement + "\nEND END\n"));
        auto dialog = pm::res::parse_dialog(bytes);
        ASSERT_TRUE(dialog);
        // The frame and the one control; the control is the second item.
        ASSERT_EQ(dialog->items.size(), 2u);
        const auto& control = dialog->items[1];
        EXPECT_TRUE(control.class_is_index);
        EXPECT_EQ(control.class_index, c.class_index);
        EXPECT_EQ(control.style, c.style);
        EXPECT_EQ(control.text, c.text);
        // Each statement is written with the position and size 1, 2, 3, 4. As all four differ, two
        // swapped fields would show.
        EXPECT_EQ((std::vector<int>{control.x, control.y, control.cx, control.cy}),
                  (std::vector<int>{1, 2, 3, 4}));
    }
}

// An included resource script counts whole, as if written in its place; a header gives only
// its #defines.
TEST(ResourceCompiler, AnIncludedScriptCountsWholeAHeaderOnlyItsDefines) {
    // ids.h holds a C declaration and a MENU, neither of which may count: the declaration would be
    // an error in a script, and MENU 9 would make a third resource. Its #define still has to pass
    // through ask.dlg to the main script, which uses IDD_ASK afterwards.
    const std::map<std::string, std::string> files = {
        {"/virtual/ids.h", "#define IDD_ASK 5\nint declared_for_c(void);\nMENU 9 BEGIN END\n"},
        {"/virtual/ask.dlg",
         "#include \"ids.h\"\nDLGTEMPLATE IDD_ASK BEGIN DIALOG \"Ask\", IDD_ASK, 0, 0, 9, 9 END\n"},
    };
    Result result = compile("#include \"ask.dlg\"\nMENU IDD_ASK BEGIN END\n", files);
    ASSERT_TRUE(result.compilation) << result.error.to_string();
    ASSERT_EQ(result.compilation->resources.size(), 2u);
    // Resources keep the order of the text with includes put in place, so the dialog from ask.dlg
    // comes before the menu.
    EXPECT_EQ(result.compilation->resources[0].type, rc::kDialog);
    EXPECT_EQ(result.compilation->resources[0].id, 5);
    EXPECT_EQ(result.compilation->resources[1].type, rc::kMenu);
}

TEST(ResourceCompiler, WritesAcceleratorTablesAndStringTables) {
    // The keys cover the ways to write one: a character with CONTROL, the same by ^ in the string,
    // a virtual key, and a bare number, which counts as a character when neither CHAR nor
    // VIRTUALKEY is given. In a string table the comma after the ID may be left out.
    Result result = compile(
        "#include <pm.h>\n"
        "ACCELTABLE 3 PRELOAD BEGIN\n"
        "  \"n\", 101, CONTROL\n"
        "  \"^O\", 102\n"
        "  VK_F1, 103, VIRTUALKEY, SHIFT, HELP\n"
        "  0x41, SC_CLOSE, ALT, SYSCOMMAND\n"
        "END\n"
        "STRINGTABLE DISCARDABLE BEGIN 1, \"One\" 3 \"Three\" END\n"
        "STRINGTABLE BEGIN 16, \"Sixteen\" END\n");
    ASSERT_TRUE(result.compilation) << result.error.to_string();
    const auto& resources = result.compilation->resources;
    // One accelerator table and two string bundles: both STRINGTABLE statements feed one set of
    // strings, which is then split by ID and not by statement.
    ASSERT_EQ(resources.size(), 3u);
    EXPECT_EQ(resources[0].type, RT_ACCELTABLE);
    EXPECT_EQ(resources[0].memory_flags, 0x0070);
    auto table = pm::res::parse_accel_table(resources[0].data);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->codepage, 437);
    struct Key {
        uint16_t flags, key, command;
    } keys[] = {
        {AF_CHAR | AF_CONTROL, 'n', 101},
        {AF_CHAR | AF_CONTROL, 'O', 102},
        {AF_VIRTUALKEY | AF_SHIFT | AF_HELP, VK_F1, 103},
        {AF_CHAR | AF_ALT | AF_SYSCOMMAND, 'A', SC_CLOSE},
    };
    // Has to be an ASSERT, as the loop below indexes four entries without a check.
    ASSERT_EQ(table->entries.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(table->entries[i].flags, keys[i].flags) << i;
        EXPECT_EQ(table->entries[i].key, keys[i].key) << i;
        EXPECT_EQ(table->entries[i].command, keys[i].command) << i;
    }
    // Strings 0 to 15 in bundle 1, 16 to 31 in bundle 2, with the first table's options.
    for (size_t i : {1, 2}) {
        EXPECT_EQ(resources[i].type, RT_STRING);
        // The accelerator table takes place 0, so here a bundle's number equals its index.
        EXPECT_EQ(resources[i].id, i);
        EXPECT_EQ(resources[i].memory_flags, 0x1030);
    }
    auto first = pm::res::parse_string_bundle(resources[1].data);
    auto second = pm::res::parse_string_bundle(resources[2].data);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->strings[1], "One");
    // An ID that no statement defines reads back as an empty string. String n sits in bundle n /
    // 16 + 1 at slot n % 16, so 16 is slot 0 of bundle 2.
    EXPECT_EQ(first->strings[2], "");
    EXPECT_EQ(first->strings[3], "Three");
    EXPECT_EQ(second->strings[0], "Sixteen");
    // The code page 437 comes first, then for each slot a length byte that counts the closing
    // zero, the text and the zero: "One" is 4, O, n, e, 0. An empty slot, here 0 and 2, is a
    // single zero byte. Slots after the last string used, 4 to 15, are not written.
    EXPECT_EQ(resources[1].data,
              (std::vector<uint8_t>{0xB5, 0x01, 0, 4, 'O', 'n', 'e', 0, 0, 6, 'T', 'h', 'r', 'e', 'e', 0}));
}

// The counterpart of the too-deep case above: the same 16 levels with a plain item in the last,
// which opens no further level. The compiler and the menu parser both have to accept it, so a
// change of the limit in one must be made in the other.
TEST(ResourceCompiler, TheDeepestMenuItAcceptsLoads) {
    std::string script = "MENU 1 BEGIN\n";
    for (int level = 2; level <= 16; ++level) script += "SUBMENU \"s\", 1 BEGIN\n";
    script += "MENUITEM \"x\", 1\n";
    for (int level = 1; level <= 16; ++level) script += "END\n";
    std::vector<uint8_t> bytes = only_resource(compile(script));
    auto menu = pm::res::parse_menu(bytes);
    ASSERT_TRUE(menu);
    int depth = 1;
    // Follows the first item of each menu down. The pointers are borrowed from `menu`, which owns
    // the whole tree; the count starts at 1 for the top menu and rises by one per submenu, until
    // the item without one ends the loop.
    for (const pm::res::MenuTemplate* level = &*menu; level->items.at(0).submenu; ++depth)
        level = level->items.at(0).submenu.get();
    EXPECT_EQ(depth, 16);
}

TEST(ResourceCompiler, ListsEveryFileItReadAsADependency) {
    const std::map<std::string, std::string> files = {
        {"/virtual/ids.h", "#define ID 3\n"},
        {"/virtual/art/p.bmp", "BM..."},
    };
    Result result = compile("#include <pm.h>\n#include \"ids.h\"\nBITMAP ID \"art/p.bmp\"\n", files);
    ASSERT_TRUE(result.compilation) << result.error.to_string();
    const std::string headers = TAMSEL_SOURCE_DIR "/platform/include/";
    // The list is in the order of reading: pm.h, the headers it includes in turn, then ids.h and
    // the data file. The main script is not in it, which is why dependency_file takes that name
    // separately. The comparison is exact, so a new #include in pm.h has to be added here.
    EXPECT_EQ(result.compilation->inputs,
              (std::vector<std::string>{headers + "pm.h", headers + "pm_drawing.h", headers + "pm_windows.h",
                                        "/virtual/ids.h", "/virtual/art/p.bmp"}));
    std::string depfile = rc::dependency_file("/out/x.cpp", kScript, *result.compilation);
    EXPECT_NE(depfile.find("/out/x.cpp:"), std::string::npos);
    EXPECT_NE(depfile.find("/virtual/art/p.bmp"), std::string::npos);
    // The file's five bytes are stored unchanged, with nothing added or removed.
    EXPECT_EQ(result.compilation->resources.at(0).data, (std::vector<uint8_t>{'B', 'M', '.', '.', '.'}));
}

// ---- Files on disk ---------------------------------------------------------------------------

class ResourceFiles : public pm::test::TempDirectoryTest {
protected:
    // The stream is a temporary, closed at the end of its statement, so the file is complete
    // before tamrc or the compiler opens it. Binary mode keeps the text byte for byte.
    std::string write(const std::string& name, const std::string& text) {
        std::string path = directory_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Runs tamrc with `arguments`; its status, and what it said in `output`.
    static int tamrc(const std::string& arguments, std::string& output) {
        // popen hands back standard output alone, so 2>&1 is needed to catch the error messages.
        // The command goes through the shell, which splits `arguments` at blanks.
        FILE* pipe = ::popen((std::string(TAMRC_PATH) + " " + arguments + " 2>&1").c_str(), "r");
        char buffer[4096];
        output.clear();
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        // Waits for the program to end, after the loop has read its output to the end.
        int status = ::pclose(pipe);
        // A program ended by a signal gives -1, so a crash cannot pass for the status 0 or 1 that
        // the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Only regular files are read, and only up to a size: a device, a pipe or a directory named
// as an include or a data file is refused at once with the reason, never read without end,
// waited on, or taken as an empty file.
TEST_F(ResourceFiles, IncludesAndDataFilesMustBeRegularFilesOfBoundedSize) {
    // Nothing ever opens the other end of this pipe, so a plain open for reading would wait and
    // hang the test.
    std::string fifo = directory_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string large = write("large.bmp", "BM");
    // Grows the file to one byte over the limit without writing that much data. It begins with BM,
    // so its size is what there is to refuse.
    ASSERT_EQ(::truncate(large.c_str(), off_t(rc::kMaxFileBytes) + 1), 0);
    std::filesystem::create_directory(directory_ + "/dir");
    struct Case {
        std::string target, why;
    } cases[] = {
        {"/dev/zero", "it is not a regular file"},
        {fifo, "it is not a regular file"},
        {directory_ + "/dir", "it is a directory"},
        {large, "it is larger than 16 MiB"},
    };
    for (const Case& c : cases) {
        // Each target is tried as an include and as a data file. As an include, large.bmp also has
        // the wrong kind of name, yet the reason expected is the size: whether a file can be read
        // is settled before what kind it is.
        for (const std::string& statement :
             {"#include \"" + c.target + "\"\n", "BITMAP 1 \"" + c.target + "\"\n"}) {
            SCOPED_TRACE(statement);
            rc::Error error;
            // No loader is set in these options, so the compiler goes to the disk itself.
            auto compilation = rc::compile(statement, directory_ + "/main.rc", {}, error);
            EXPECT_FALSE(compilation);
            EXPECT_NE(error.message.find("cannot read"), std::string::npos) << error.message;
            EXPECT_NE(error.message.find(c.why), std::string::npos) << error.message;
        }
        std::string problem;
        // Asks the reader directly too: the reason it gives must be exactly the one that the
        // compiler's message contains.
        EXPECT_FALSE(rc::read_file(c.target, problem));
        EXPECT_EQ(problem, c.why);
    }
    std::string output;
    // Here the directory is the main script itself, so the message has no line and column, unlike
    // an error inside a script.
    EXPECT_EQ(tamrc("-o " + directory_ + "/out.cpp " + directory_ + "/dir", output), 1);
    EXPECT_EQ(output, "tamrc: cannot read '" + directory_ + "/dir': it is a directory\n");
}

// A file that is no header and no script, named as an include, is an error, not a header
// that happens to define nothing.
TEST_F(ResourceFiles, AnIncludeOfAnyOtherFileIsAnError) {
    // An ordinary file that can be read, given by its full path, so the refusal rests on its kind
    // and not on a failed read.
    std::string script = write("main.rc", "#include \"/etc/passwd\"\nMENU 1 BEGIN END\n");
    std::string output;
    EXPECT_EQ(tamrc("-o " + directory_ + "/out.cpp " + script, output), 1);
    // Compared in full, which also shows that nothing from the included file is printed.
    EXPECT_EQ(output,
              script +
                  ":1:10: error: '/etc/passwd' is not a resource script or header: an include names a "
                  "C header (.h) or a resource script (.rc, .dlg)\n");
}

// The outputs are made new (0600) and renamed into place: a link planted at the output's name
// is replaced, and what it points to is left alone.
TEST_F(ResourceFiles, OutputsAreMadeNewAndNeverWrittenThroughALink) {
    std::string script = write("main.rc", "MENU 1 BEGIN MENUITEM \"a\", 2 END\n");
    std::string victim = write("victim.txt", "keep me\n");
    std::string out = directory_ + "/out.cpp", deps = directory_ + "/out.d";
    // Both outputs are links to the same file, so writing through either one would change it.
    ASSERT_EQ(::symlink(victim.c_str(), out.c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), deps.c_str()), 0);
    std::string output;
    ASSERT_EQ(tamrc("--depfile " + deps + " -o " + out + " " + script, output), 0) << output;
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me\n");
    for (const std::string& path : {out, deps}) {
        struct stat info {};
        // lstat looks at the name itself. stat would follow a link that was left in place and
        // report the regular file behind it, and the check below would pass wrongly.
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << path;
        // The mask drops the file type bits and leaves the permissions, which must be exactly read
        // and write for the owner.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
    }
    // The four are main.rc, victim.txt, out.cpp and out.d; a temporary file left behind would be a
    // fifth.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), {}), 4) << "no temporary left";
    // An output that cannot be written says why, in one line.
    EXPECT_EQ(tamrc("-o " + directory_ + "/no/such/dir/out.cpp " + script, output), 1);
    EXPECT_EQ(output,
              "tamrc: cannot write '" + directory_ + "/no/such/dir/out.cpp': No such file or directory\n");
}

}  // namespace
