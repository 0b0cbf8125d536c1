// A frame with a menu bar on a fresh headless desktop, for the tests of the menu window: menu
// templates written by the resource compiler's writer, bound as the program's resources, a
// client class of the test's own, a scripted user who clicks items where the open menus show
// them, and pictures of the desktop written into the build directory (menu_snapshots/) for
// the eye.
//
// Open pull-downs are popup windows of the host; an item is highlighted when its left margin,
// where no text goes, shows the highlight colour.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gfx/gfx.h"
#include "layouts.h"
#include "pmwin/menu_draw.h"
#include "pmwin/menu_window.h"
#include "pmwin/resources.h"
#include "window_fixture.h"

namespace pm::test {

// ---- Menu templates -------------------------------------------------------------------------

using MenuItem = rc::MenuItemSource;

inline MenuItem command(const char* text, uint16_t id, uint16_t attribute = 0) {
    return {MIS_TEXT, attribute, id, text, {}};
}
inline MenuItem separator() {
    return {MIS_SEPARATOR, MIA_DISABLED, 0xFFFF, "", {}};
}
inline MenuItem submenu(const char* text, uint16_t id, std::vector<MenuItem> items,
                        uint16_t style = MIS_TEXT | MIS_SUBMENU) {
    return {style, 0, id, text, std::move(items)};
}

// ---- The fixture ----------------------------------------------------------------------------

class MenuFrameTest : public WindowTest {
public:
    static constexpr ULONG kStandardFlags = 0x0C3F;  // standard frame without icon and accelerators

    // `resources` stay bound until the test ends; `client_proc` is the frame client's procedure.
    MenuFrameTest(const std::vector<PmBoundResource>& resources, PFNWP client_proc)
        : resources_(resources), client_proc_(client_proc) {
        desktop_width = 800;
        desktop_height = 600;
    }

    void SetUp() override {
        WindowTest::SetUp();
        the_host = desktop;
        res::override_table(resources_.data(), uint32_t(resources_.size()));
        register_class("MenuTestClient", client_proc_, CS_SIZEREDRAW);
    }
    void TearDown() override {
        if (frame && WinIsWindow(hab, frame)) WinDestroyWindow(frame);
        WindowTest::TearDown();
        res::override_table(nullptr, 0);
        the_bar = NULLHANDLE;
    }

    void open_frame(ULONG menu_id, ULONG flags = kStandardFlags) {
        ULONG create_flags = flags;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &create_flags, "MenuTestClient", "Menu test", 0,
                                   NULLHANDLE, menu_id, &client);
        ASSERT_NE(frame, NULLHANDLE);
        bar = the_bar = WinWindowFromID(frame, FID_MENU);
        system_menu = WinWindowFromID(frame, FID_SYSMENU);
    }

    // Runs the program's loop until the window closes; the script closes it once it has ended.
    void run() {
        desktop->set_end_of_script(host::EndOfScript::CloseWindow);
        QMSG message;
        while (WinGetMsg(hab, &message, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &message);
    }

    static gfx::Point centre(const gfx::Rect& rect) {
        return {rect.x + rect.width / 2, rect.y + rect.height / 2};
    }
    static gfx::Rect item(HWND menu, size_t index) {
        std::optional<gfx::Rect> rect = win::menu_item_rect_on_desktop(menu, index);
        EXPECT_TRUE(rect.has_value()) << "no item " << index;
        return rect.value_or(gfx::Rect{});
    }
    static HWND pull_down() { return win::open_submenu_window(the_bar); }
    static HWND cascade() { return win::open_submenu_window(pull_down()); }
    static int popups_shown() {
        int count = 0;
        for (const auto& window : the_host->windows())
            if (window.role == host::WindowRole::Popup && window.shown_on_desktop()) ++count;
        return count;
    }
    static bool highlighted(const gfx::Rect& item) {
        gfx::Image shown = the_host->snapshot_desktop();
        int x = item.x + 2, y = item.y + item.height / 2;
        return x >= 0 && y >= 0 && x < shown.width && y < shown.height &&
               shown.at(x, y) == win::menu_colors::highlight;
    }

    void click(HWND menu, size_t index) {
        gfx::Point p = centre(item(menu, index));
        desktop->click(p.x, p.y);
    }
    void key(host::Key key, uint8_t modifiers = 0, char character = 0) {
        desktop->key(key, modifiers, uint32_t(character));
    }
    void letter(char character, uint8_t modifiers = 0) { key(host::Key::Character, modifiers, character); }
    void then(std::function<void()> check) {
        desktop->then([check](host::HeadlessHost&) { check(); });
    }
    void snapshot(const std::string& name) {
        std::filesystem::create_directories(std::string(TAMSEL_BINARY_DIR) + "/menu_snapshots");
        std::string error;
        std::string path = std::string(TAMSEL_BINARY_DIR) + "/menu_snapshots/" + name + ".png";
        EXPECT_TRUE(gfx::write_png(path, desktop->snapshot_desktop(), error)) << error;
    }

    // The desktop and the menu bar of the running test, for client procedures and steps.
    static inline host::HeadlessHost* the_host = nullptr;
    static inline HWND the_bar = NULLHANDLE;

    HWND bar = NULLHANDLE, system_menu = NULLHANDLE;

private:
    const std::vector<PmBoundResource>& resources_;
    PFNWP client_proc_;
};

}  // namespace pm::test
