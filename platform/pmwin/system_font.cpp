// The system font: the one face every window's text is drawn in.
//
// Found through fontconfig (or TAMSEL_FONT, see gfx::Font::open_system) at first use, at 12
// pixels times the display's scale: the text is drawn at the display's size, not enlarged, so
// it stays crisp at any scale. Without a usable font the program says so once on stderr and
// goes on without its texts, rather than not at all.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core.h"
#include "host/program_name.h"

namespace pm::win {
namespace {

// A font that draws nothing, so a missing font costs the text, not the program.
class NoFont final : public gfx::Font {
public:
    int ascent() const override { return 10; }
    int descent() const override { return 3; }
    int average_char_width() const override { return 6; }
    int measure(std::string_view text) const override { return int(text.size()) * 6; }
    void draw(gfx::Painter&, int, int, std::string_view, gfx::Color) const override {}
};

}  // namespace

const gfx::Font& system_font() {
    static std::unique_ptr<gfx::Font> font = [] {
        std::string error;
        int pixel_size = std::max(6, int(std::lround(12 * display_scale())));
        std::unique_ptr<gfx::Font> loaded = gfx::Font::open_system(pixel_size, error);
        if (!loaded) {
            std::fprintf(stderr, "%s: no usable font (%s): texts will not be shown\n", host::program_name(),
                         error.c_str());
            loaded = std::make_unique<NoFont>();
        }
        return loaded;
    }();
    return *font;
}

}  // namespace pm::win
