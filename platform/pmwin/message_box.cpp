// WinMessageBox and WinAlarm.
//
// A message box is a dialog like any other: its template is built here, in memory, from the
// text, the caption and the style (a frame with a dialog border, the text word-wrapped in a
// static control, one push button per answer), and it runs through WinProcessDlg, so it is
// modal, takes the keyboard and the mouse as dialogs do and keeps its owner's window from the
// user until it ends. The default button (MB_DEFBUTTON*) has the focus and the BS_DEFAULT
// style, so Enter chooses it; the buttons' mnemonics choose them; Esc and Close mean Cancel
// where there is one, and the only answer of a box with one button. An icon style sounds its
// alarm once the box is on the screen; no picture of it is drawn.
//
// WinAlarm plays a short tone through the host, one pitch and length per kind.
#include <algorithm>

#include "core.h"
#include "origin.h"
#include "resources.h"
#include "trace.h"

namespace pm::win {
namespace {

constexpr ULONG kTextId = 0xFFF0;
// Posted by the box to itself once it is shown: the icon style's alarm.
constexpr ULONG WMP_BOX_ALARM = WM_PRIVATE_FIRST + 0x40;

struct Answer {
    USHORT id;
    const char* text;
};

std::vector<Answer> answers(ULONG style) {
    switch (style & 0x000F) {
        case MB_OK: return {{MBID_OK, "OK"}};
        case MB_OKCANCEL: return {{MBID_OK, "OK"}, {MBID_CANCEL, "Cancel"}};
        case MB_RETRYCANCEL: return {{MBID_RETRY, "~Retry"}, {MBID_CANCEL, "Cancel"}};
        case MB_ABORTRETRYIGNORE:
            return {{MBID_ABORT, "~Abort"}, {MBID_RETRY, "~Retry"}, {MBID_IGNORE, "~Ignore"}};
        case MB_YESNO: return {{MBID_YES, "~Yes"}, {MBID_NO, "~No"}};
        case MB_YESNOCANCEL: return {{MBID_YES, "~Yes"}, {MBID_NO, "~No"}, {MBID_CANCEL, "Cancel"}};
        case MB_CANCEL: return {{MBID_CANCEL, "Cancel"}};
        case MB_ENTER: return {{MBID_ENTER, "Enter"}};
        case MB_ENTERCANCEL: return {{MBID_ENTER, "Enter"}, {MBID_CANCEL, "Cancel"}};
        default: return {};
    }
}

ULONG alarm_of(ULONG style) {
    switch (style & 0x00F0) {
        case MB_ICONHAND: return WA_ERROR;
        case MB_ICONEXCLAMATION: return WA_WARNING;
        case MB_ICONQUESTION:
        case MB_ICONASTERISK: return WA_NOTE;
        default: return ULONG(-1);
    }
}

// What the box's procedure needs: its answers and its alarm.
struct BoxState {
    std::vector<Answer> answers;
    ULONG alarm = ULONG(-1);
};

bool offers(const BoxState& box, ULONG id) {
    return std::any_of(box.answers.begin(), box.answers.end(), [id](const Answer& a) { return a.id == id; });
}

// The answer Esc and Close stand for: Cancel, or the only answer there is; 0 for none.
ULONG escape_answer(const BoxState& box) {
    if (offers(box, MBID_CANCEL)) return MBID_CANCEL;
    return box.answers.size() == 1 ? box.answers.front().id : 0;
}

MRESULT EXPENTRY box_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto* box = static_cast<BoxState*>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
        case WM_INITDLG:
            box = static_cast<BoxState*>(PVOIDFROMMP(mp2));
            WinSetWindowPtr(hwnd, QWL_USER, box);
            if (box->alarm != ULONG(-1)) WinPostMsg(hwnd, WMP_BOX_ALARM, nullptr, nullptr);
            return MRFROMLONG(FALSE);
        case WMP_BOX_ALARM:
            if (box) WinAlarm(HWND_DESKTOP, box->alarm);
            return nullptr;
        case WM_COMMAND: {
            ULONG id = SHORT1FROMMP(mp1);
            // Esc comes as DID_CANCEL from the dialog, and Enter with no button as DID_OK.
            if (SHORT1FROMMP(mp2) == CMDSRC_ACCELERATOR && id == DID_CANCEL)
                id = box ? escape_answer(*box) : 0;
            if (box && id && offers(*box, id)) WinDismissDlg(hwnd, id);
            return nullptr;
        }
        case WM_CLOSE:
            if (ULONG id = box ? escape_answer(*box) : 0) WinDismissDlg(hwnd, id);
            return nullptr;
        default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

res::DialogItem item(uint32_t class_index, const std::string& text, uint32_t style, int x, int y, int cx,
                     int cy, uint16_t id) {
    res::DialogItem made;
    made.class_is_index = true;
    made.class_index = class_index;
    made.text = text;
    made.style = style;
    made.x = int16_t(x);
    made.y = int16_t(y);
    made.cx = int16_t(cx);
    made.cy = int16_t(cy);
    made.id = id;
    return made;
}

// The box's template, in dialog units (a quarter of the font's average width across, an
// eighth of its height up), centred on `over` (the desktop or the owner's window).
res::DialogTemplate box_template(const std::string& text, const std::string& caption, ULONG style,
                                 const std::vector<Answer>& buttons, const Window* over) {
    const gfx::Font& font = system_font();
    int unit_x = std::max(font.average_char_width(), 1), unit_y = std::max(font.height(), 1);
    auto across = [&](int pixels) { return (pixels * 4 + unit_x - 1) / unit_x; };
    constexpr int kMargin = 8, kGap = 6, kButtonHeight = 14, kTitle = 14;
    int button_width = 40;
    for (const Answer& a : buttons)
        button_width = std::max(button_width, across(gfx::measure_mnemonic_text(font, a.text)) + 12);
    int buttons_width = int(buttons.size()) * button_width + (int(buttons.size()) - 1) * kGap;

    // Lines of at most 60 characters, and two thirds of a small desktop.
    std::vector<std::string> lines = gfx::break_lines(
        font, text, std::min(60 * unit_x, desktop()->rect.width * 2 / 3), false);
    int text_width = 0;
    for (const std::string& line : lines) text_width = std::max(text_width, across(font.measure(line)));
    int text_height = int(lines.size()) * 8;
    int inner = std::max({text_width, buttons_width, 100});
    int cx = inner + 2 * kMargin, cy = kMargin + kButtonHeight + kGap + text_height + kMargin + kTitle;

    // Centred on `over`: its rectangle on the desktop, turned into dialog units from the
    // desktop's lower-left corner.
    gfx::Rect area = rect_on_desktop(over);
    int centre_x = (area.x + area.width / 2) * 4 / unit_x;
    int centre_y = flip_edge(desktop()->rect.height, area.y + area.height / 2) * 8 / unit_y;
    int x = std::max(centre_x - cx / 2, 0), y = std::max(centre_y - cy / 2, 0);

    res::DialogTemplate dialog;
    dialog.codepage = 437;
    res::DialogItem frame = item(kFrameClass, caption, FS_DLGBORDER | WS_CLIPSIBLINGS | WS_SAVEBITS, x, y, cx,
                                 cy, 0);
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
    frame.control_data = {uint8_t(flags), uint8_t(flags >> 8), uint8_t(flags >> 16), uint8_t(flags >> 24)};
    frame.children = uint16_t(1 + buttons.size());
    dialog.items.push_back(frame);
    dialog.items.push_back(item(kStaticClass, text, SS_TEXT | DT_CENTER | DT_WORDBREAK | WS_VISIBLE, kMargin,
                                kMargin + kButtonHeight + kGap, inner, text_height, kTextId));
    size_t default_button = std::min<size_t>((style >> 8) & 0x3, buttons.size() - 1);
    int left = kMargin + (inner - buttons_width) / 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
        uint32_t button_style = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE | (i == 0 ? WS_GROUP : 0) |
                                (i == default_button ? BS_DEFAULT : 0);
        dialog.items.push_back(item(kButtonClass, buttons[i].text, button_style,
                                    left + int(i) * (button_width + kGap), kMargin, button_width,
                                    kButtonHeight, buttons[i].id));
    }
    dialog.focus_item = uint16_t(2 + default_button);  // the dialog is item 0, the text 1
    return dialog;
}

}  // namespace
}  // namespace pm::win

using namespace pm::win;
namespace res = pm::res;

extern "C" {

ULONG APIENTRY WinMessageBox(HWND, HWND owner, PCSZ text, PCSZ caption, ULONG, ULONG style) {
    BoxState box{answers(style), alarm_of(style)};
    if (box.answers.empty()) {
        set_error(PMERR_INVALID_PARAMETER);
        return MBID_ERROR;
    }
    if (!this_thread().queue) {
        set_error(PMERR_NO_MSG_QUEUE);
        return MBID_ERROR;
    }
    Window* owner_window = owner && owner != HWND_DESKTOP ? live_window(owner) : nullptr;
    const Window* over = owner_window ? top_level_of(owner_window) : desktop();
    if (!over) over = desktop();
    res::DialogTemplate dialog = box_template(text ? text : "", caption ? caption : "", style, box.answers,
                                              over);
    trace_call("WinMessageBox", owner, style);
    HWND hwnd = load_dialog_from_template(dialog, owner_window ? owner : NULLHANDLE, box_proc, &box);
    if (!hwnd) return MBID_ERROR;
    ULONG result = WinProcessDlg(hwnd);
    if (WinIsWindow(0, hwnd)) WinDestroyWindow(hwnd);
    return result == DID_ERROR ? MBID_ERROR : result;
}

BOOL APIENTRY WinAlarm(HWND, ULONG kind) {
    struct Tone {
        uint32_t hz, ms;
    };
    constexpr Tone kTones[] = {{440, 150}, {880, 60}, {220, 250}};  // warning, note, error
    if (kind > WA_ERROR) {
        set_error(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!host_is_open()) {
        set_error(PMERR_NOT_IN_A_PM_SESSION);
        return FALSE;
    }
    trace_call("WinAlarm", 0, kind);
    the_host().play_tone(kTones[kind].hz, kTones[kind].ms);
    return TRUE;
}

}  // extern "C"
