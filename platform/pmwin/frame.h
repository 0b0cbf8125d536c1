// The frame window and its controls (title bar, minimise and maximise buttons), and the
// metrics they share with the menu and the dialog code.
#pragma once

#include "core.h"

namespace pm::win {

struct FrameState {
    ULONG flags = 0;  // FCF_ flags of the controls it has
    HPTR icon = 0;
    HACCEL accel = 0;         // its accelerator table (accel.cpp)
    bool owns_accel = false;  // loaded for FCF_ACCELTABLE: destroyed with the frame
    bool active = false;
    enum class Tracking { None, Move, Size, KeyboardMove, KeyboardSize } tracking = Tracking::None;
    int size_edges = 0;      // which edges a size drags (bits below)
    gfx::Point press_point;  // desktop pixels
    gfx::Rect press_rect;    // the frame's rectangle at the press
};

constexpr int kEdgeLeft = 1, kEdgeTop = 2, kEdgeRight = 4, kEdgeBottom = 8;

FrameState* frame_state(Window* frame);  // nullptr when not a frame
int title_bar_height();
int border_width(const Window* frame);
// Lays out the frame's controls and client after a size or control change.
void layout_frame(Window* frame);
// Windows of the system menu and of WinLoadMenu (menu_window.cpp).
HWND create_system_menu(Window* frame);
HWND load_menu(Window* frame, HMODULE module, ULONG id);
void register_frame_classes();
void register_menu_classes();
// Accelerator tables (accel.cpp): a key taken from the queue becomes the command of the first
// table around the focus window that has it.
void translate_accelerator(QMSG& qmsg);
HACCEL load_accel_table(HMODULE module, ULONG id);
bool destroy_accel_table(HACCEL accel);
// A pointer's picture (pointer.cpp), or nullptr.
const gfx::Image* pointer_image(HPTR pointer);

}  // namespace pm::win
