// The display's scale, as a user measures it on TAMSEL12's dialog: at scale 2 the borders, the
// title bar and the bitmaps of the menus are twice their size at scale 1.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "pmwin/core.h"
#include "pmwin/menu_window.h"
#include "window_fixture.h"

extern "C++" int tamsel12_main(void);

namespace pm::test {
namespace {

// Scale 1, unless this is the test's child process, started with scale 2 on purpose.
const bool kScaleSet = setenv("TAMSEL_SCALE", "1", 0) == 0;

// What a user can measure of the dialog on the desktop: the sizing border, the title bar's height
// and the height of the first bitmap item of the Bitmaps pull-down.
struct Measures {
    int border = 0, title_height = 0, bitmap_item_height = 0;
};

Measures measure_tamsel12() {
    auto owned = std::make_unique<HeadlessHost>();
    HeadlessHost* d = owned.get();
    host::install(std::move(owned));
    Measures measures;
    d->wait_ms(100);
    d->key(Key::F10);
    d->key(Key::Right);
    d->key(Key::Down);
    d->then([&](HeadlessHost&) {
        gfx::Rect frame = win::rect_on_desktop(win::window_from_handle(active_window()));
        gfx::Rect title = win::rect_on_desktop(
            win::window_from_handle(WinWindowFromID(active_window(), FID_TITLEBAR)));
        measures.border = title.y - frame.y;
        measures.title_height = title.height;
        HWND pull_down = win::open_submenu_window(menu_bar());
        measures.bitmap_item_height =
            win::menu_item_rect_on_desktop(pull_down, 1).value_or(gfx::Rect{}).height;
    });
    d->key(Key::Escape);
    d->key(Key::Escape);
    d->key(Key::F4, kAlt);
    tamsel12_main();
    return measures;
}

// The scale is read once per process, so scale 2 is measured in a child process of this test.
TEST(DisplayScaleTest, ScaleTwoDoublesBordersBarsAndBitmaps) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static Measures at_one;
    if (!std::getenv("DISPLAY_SCALE_AT_2")) {  // in the parent: scale 1
        at_one = measure_tamsel12();
        ASSERT_GT(at_one.border, 0);
        ASSERT_GT(at_one.bitmap_item_height, 0);
        std::ostringstream values;
        values << at_one.border << ' ' << at_one.title_height << ' ' << at_one.bitmap_item_height;
        setenv("DISPLAY_SCALE_AT_2", values.str().c_str(), 1);
        setenv("TAMSEL_SCALE", "2", 1);
    } else {
        std::istringstream values(std::getenv("DISPLAY_SCALE_AT_2"));
        values >> at_one.border >> at_one.title_height >> at_one.bitmap_item_height;
    }
    auto check_at_two = [] {
        Measures at_two = measure_tamsel12();
        std::fprintf(stderr, "border %d, title bar %d, bitmap item %d at scale 2 (%d, %d, %d at scale 1)\n",
                     at_two.border, at_two.title_height, at_two.bitmap_item_height, at_one.border,
                     at_one.title_height, at_one.bitmap_item_height);
        bool doubled = at_two.border == 2 * at_one.border &&
                       std::abs(at_two.title_height - 2 * at_one.title_height) <= 3 &&
                       at_two.bitmap_item_height >= 2 * at_one.bitmap_item_height - 4;
        std::exit(doubled ? 0 : 1);
    };
    EXPECT_EXIT(check_at_two(), ::testing::ExitedWithCode(0), "at scale 2");
    unsetenv("DISPLAY_SCALE_AT_2");
    setenv("TAMSEL_SCALE", "1", 1);
}

}  // namespace
}  // namespace pm::test
