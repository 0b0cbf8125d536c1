// The standard controls a dialog is made of (buttons, static texts and pictures, entry fields)
// and what the dialog code asks of them.
//
// Each control is a window of a predefined class with a procedure of its own (button.cpp,
// static.cpp, entry.cpp). A control reports to its owner, the dialog: a push button posts
// WM_COMMAND (its ID, CMDSRC_PUSHBUTTON), the other controls send WM_CONTROL (mp1: ID and
// notification code, mp2: the control). Keys a control does not use go up to the dialog, where
// WinDefDlgProc moves the focus between controls (dialog.cpp).
#pragma once

#include "core.h"

namespace pm::win {

void register_control_classes();
// The classes of their own files, which register_control_classes (static.cpp) registers.
void register_button_class();
void register_entry_field_class();

// Whether `window` is a control of that class.
bool is_button(const Window* window);
bool is_push_button(const Window* window);
bool is_radio_button(const Window* window);
bool is_entry_field(const Window* window);
// Whether it or an ancestor is disabled.
bool is_disabled(const Window* window);
// Whether it is drawn greyed: it or an ancestor inside its top-level window is disabled. A
// top-level window disabled while its modal dialog runs takes no input, but its contents keep
// their look.
bool looks_disabled(const Window* window);

// The siblings that form the group of `control`: from the last sibling at or before it with
// WS_GROUP up to the next one with WS_GROUP (dialog items only, frame controls left out).
std::vector<Window*> control_group(Window* control);
// Whether a sibling is a dialog item rather than a frame control (title bar, menu...).
bool is_dialog_item(const Window* window);

// The house style's pieces shared by the controls: a focus rectangle, mnemonic text.
void draw_focus(gfx::Painter& painter, const gfx::Rect& around);
// The character after the tilde of a control's text, upper case; 0 when it has none.
unsigned char mnemonic_of(const std::string& text);

}  // namespace pm::win
