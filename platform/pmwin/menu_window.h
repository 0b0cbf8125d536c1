// The menu window class (WC_MENU) as tests and tools see it from outside.
//
// A menu bar (FID_MENU, made by WinLoadMenu or by the frame) and the system menu button
// (FID_SYSMENU) are children of their frame; the pull-downs and cascades they open are popup
// windows on the desktop, owned by the menu that opened them. Every item of every open level
// can be found on the desktop by its position, which is the only way to tell apart items that
// share an ID.
#pragma once

#include <pm.h>

#include <cstddef>
#include <optional>

#include "gfx/gfx.h"

namespace pm::win {

// Where item `index` of a menu window is drawn, in desktop pixels with a top-left origin;
// nullopt when `menu` is not a live menu window of this thread or has no such item.
std::optional<gfx::Rect> menu_item_rect_on_desktop(HWND menu, size_t index);

// The pull-down or cascade that `menu` has open now, or NULLHANDLE.
HWND open_submenu_window(HWND menu);

}  // namespace pm::win
