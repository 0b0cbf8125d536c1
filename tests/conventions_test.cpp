// The keyboard and mouse conventions of the desktop, tried as a user tries them, on TAMSEL12's
// real dialog: every command it gets beeps, so what a key or a click chose can be heard. Each
// row of the table is one user action, run on a fresh desktop as a test of its own; what counts
// is what the user notices afterwards: beeps, a pull-down still open, the program gone, the
// window maximised.
#include <cctype>
#include <cstdlib>
#include <ostream>
#include <string>

#include "pmwin/core.h"
#include "pmwin/menu_window.h"
#include "window_fixture.h"

extern "C++" int tamsel12_main(void);

namespace pm::test {
namespace {

// Scale 1, whatever the desktop running the tests uses.
const bool kScaleSet = setenv("TAMSEL_SCALE", "1", 0) == 0;

gfx::Point centre(const gfx::Rect& rect) {
    return {rect.x + rect.width / 2, rect.y + rect.height / 2};
}

gfx::Point centre_of_control(ULONG id) {
    win::Window* window = win::window_from_handle(WinWindowFromID(active_window(), id));
    return window ? centre(win::rect_on_desktop(window)) : gfx::Point{-1, -1};
}

// Item `index` of the menu bar, or of the pull-down it has open.
gfx::Point bar_item(size_t index) {
    return centre(win::menu_item_rect_on_desktop(menu_bar(), index).value_or(gfx::Rect{}));
}
gfx::Point pull_down_item(size_t index) {
    HWND pull_down = win::open_submenu_window(menu_bar());
    return centre(win::menu_item_rect_on_desktop(pull_down, index).value_or(gfx::Rect{}));
}

// A point of the dialog below its menu bar, where a click chooses nothing.
gfx::Point dialog_body() {
    win::Window* window = win::window_from_handle(active_window());
    gfx::Rect rect = win::rect_on_desktop(window);
    return {rect.x + rect.width / 2, rect.y + rect.height - 12};
}

size_t open_menus(HeadlessHost& d) {
    size_t open = 0;
    for (const auto& window : d.windows())
        if (window.role == host::WindowRole::Popup && window.shown_on_desktop()) ++open;
    return open;
}

enum class Ends { Open, Closed };

struct Convention {
    const char* action;
    void (*perform)(HeadlessHost&);  // may add steps from a `then`, once the dialog is up
    size_t beeps;
    size_t menus_open;  // pull-downs and cascades shown afterwards
    Ends ends;
};

// Mouse steps need the desktop as it is when they run, so they are added from a `then`.
void at(HeadlessHost& d, void (*steps)(HeadlessHost&)) {
    d.then(steps);
}

const Convention kConventions[] = {
    {"F10 selects the bar, Down opens, Enter chooses",
     [](HeadlessHost& d) {
         d.key(Key::F10);
         d.key(Key::Down);
         d.key(Key::Enter);
     },
     1, 0, Ends::Open},
    {"a lone Alt selects the bar like F10",
     [](HeadlessHost& d) {
         d.key(Key::Alt);
         d.key(Key::Down);
     },
     0, 1, Ends::Open},
    {"Alt+mnemonic opens that pull-down", [](HeadlessHost& d) { d.key(Key::Character, kAlt, 'b'); }, 0, 1,
     Ends::Open},
    {"a mnemonic in a pull-down chooses its item",
     [](HeadlessHost& d) {
         d.key(Key::Character, kAlt, 's');
         d.key(Key::Character, 0, '2');
     },
     1, 0, Ends::Open},
    {"arrows move between items and bar entries",
     [](HeadlessHost& d) {
         d.key(Key::Character, kAlt, 's');
         d.key(Key::Down);
         d.key(Key::Right);
         d.key(Key::Enter);
     },
     1, 0, Ends::Open},
    {"Right opens a cascade, Enter chooses in it",
     [](HeadlessHost& d) {
         d.key(Key::F10);
         d.key(Key::Left);
         d.key(Key::Left);
         d.key(Key::Down);
         d.key(Key::Right);
         d.key(Key::Enter);
     },
     1, 0, Ends::Open},
    {"Esc closes the pull-down and leaves the bar",
     [](HeadlessHost& d) {
         d.key(Key::Character, kAlt, 's');
         d.key(Key::Escape);
         d.key(Key::Escape);
     },
     0, 0, Ends::Open},
    {"Alt+Space opens the system menu, Esc closes it",
     [](HeadlessHost& d) {
         d.key(Key::Space, kAlt, ' ');
         d.then([](HeadlessHost& d) { EXPECT_EQ(open_menus(d), 1u); });
         d.key(Key::Escape);
         d.key(Key::Escape);
     },
     0, 0, Ends::Open},
    {"Alt+Space, C closes",
     [](HeadlessHost& d) {
         d.key(Key::Space, kAlt, ' ');
         d.key(Key::Character, 0, 'c');
     },
     0, 0, Ends::Closed},
    {"Alt+F4 closes", [](HeadlessHost& d) { d.key(Key::F4, kAlt); }, 0, 0, Ends::Closed},
    {"click a bar entry, click an item",
     [](HeadlessHost& d) {
         at(d, [](HeadlessHost& d) {
             gfx::Point p = bar_item(0);
             d.click(p.x, p.y);
         });
         at(d, [](HeadlessHost& d) {
             gfx::Point p = pull_down_item(0);
             d.click(p.x, p.y);
         });
     },
     1, 0, Ends::Open},
    {"a click elsewhere closes the pull-down and chooses nothing",
     [](HeadlessHost& d) {
         at(d, [](HeadlessHost& d) {
             gfx::Point p = bar_item(0);
             d.click(p.x, p.y);
         });
         at(d, [](HeadlessHost& d) {
             gfx::Point p = dialog_body();
             d.click(p.x, p.y);
         });
     },
     0, 0, Ends::Open},
    {"press on a bar entry, drag to an item, release there",
     [](HeadlessHost& d) {
         at(d, [](HeadlessHost& d) {
             gfx::Point p = bar_item(1);
             d.mouse_down(p.x, p.y);
         });
         at(d, [](HeadlessHost& d) {
             gfx::Point p = pull_down_item(3);
             d.mouse_move(p.x, p.y);
             d.mouse_up(p.x, p.y);
         });
     },
     1, 0, Ends::Open},
    {"double click on the system menu button closes",
     [](HeadlessHost& d) {
         at(d, [](HeadlessHost& d) {
             gfx::Point p = centre_of_control(FID_SYSMENU);
             d.double_click(p.x, p.y);
         });
     },
     0, 0, Ends::Closed},
};

// A row's name in the test list: its action in words run together ("F10SelectsTheBar...").
std::string row_name(const ::testing::TestParamInfo<Convention>& info) {
    std::string name;
    bool word_start = true;
    for (const char* c = info.param.action; *c; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c))) {
            word_start = true;
            continue;
        }
        name += word_start ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
        word_start = false;
    }
    return name;
}

void PrintTo(const Convention& convention, std::ostream* out) {
    *out << '"' << convention.action << '"';
}

class ConventionsTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        desktop->wait_ms(100);
    }
    // Runs the program with `perform`'s steps, then looks, then closes with Alt+F4. Returns
    // false if the program ended before the look.
    bool run(void (*perform)(HeadlessHost&), size_t& menus_open) {
        bool looked = false;
        perform(*desktop);
        desktop->then([&](HeadlessHost& d) {
            looked = true;
            menus_open = open_menus(d);
        });
        desktop->key(Key::F4, kAlt);
        EXPECT_EQ(tamsel12_main(), TRUE);
        return looked;
    }
};

class ConventionsTableTest : public ConventionsTest, public ::testing::WithParamInterface<Convention> {};

TEST_P(ConventionsTableTest, KeysAndClicksDoWhatUsersExpect) {
    const Convention& convention = GetParam();
    size_t menus_open = 0;
    bool still_open = run(convention.perform, menus_open);
    EXPECT_EQ(still_open ? Ends::Open : Ends::Closed, convention.ends);
    EXPECT_EQ(desktop->tones().size(), convention.beeps);
    if (still_open) {
        EXPECT_EQ(menus_open, convention.menus_open);
    }
}

INSTANTIATE_TEST_SUITE_P(Conventions, ConventionsTableTest, ::testing::ValuesIn(kConventions), row_name);

TEST_F(ConventionsTest, DoubleClickOnTheTitleBarMaximisesThenRestores) {
    gfx::Rect before, maximised, restored;
    desktop->then([&](HeadlessHost& d) {
        before = win::rect_on_desktop(win::window_from_handle(active_window()));
        gfx::Point p = centre_of_control(FID_TITLEBAR);
        d.double_click(p.x, p.y);
        d.then([&](HeadlessHost& d) {
            maximised = win::rect_on_desktop(win::window_from_handle(active_window()));
            gfx::Point p = centre_of_control(FID_TITLEBAR);
            d.double_click(p.x, p.y);
            d.then([&](HeadlessHost&) {
                restored = win::rect_on_desktop(win::window_from_handle(active_window()));
            });
        });
    });
    desktop->key(Key::F4, kAlt);
    EXPECT_EQ(tamsel12_main(), TRUE);
    int width = 0, height = 0;
    desktop->desktop_size(width, height);
    EXPECT_EQ(maximised, (gfx::Rect{0, 0, width, height}));
    EXPECT_EQ(restored, before);
    EXPECT_NE(before, maximised);
}

TEST_F(ConventionsTest, DraggingTheTitleBarMovesTheWindow) {
    gfx::Rect before, after;
    desktop->then([&](HeadlessHost& d) {
        before = win::rect_on_desktop(win::window_from_handle(active_window()));
        gfx::Point p = centre_of_control(FID_TITLEBAR);
        d.mouse_down(p.x, p.y);
        d.mouse_move(p.x + 30, p.y + 20);
        d.mouse_up(p.x + 30, p.y + 20);
        d.then(
            [&](HeadlessHost&) { after = win::rect_on_desktop(win::window_from_handle(active_window())); });
    });
    desktop->key(Key::F4, kAlt);
    EXPECT_EQ(tamsel12_main(), TRUE);
    EXPECT_EQ(after, before.translated(30, 20));
}

}  // namespace
}  // namespace pm::test
