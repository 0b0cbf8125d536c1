// The display's scale: how much larger than the classic look everything is drawn.
//
// TAMSEL_SCALE (for instance 2 or 1.5) when set, else what the host reports, else GDK_SCALE,
// the desktop's own whole-number setting; read once, at first use. Text is drawn at the
// display's size (system_font.cpp); lines, borders and bitmaps grow by whole pixels only
// (pixel_scale), so they stay sharp.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core.h"
#include "host/program_name.h"

namespace pm::win {

double display_scale() {
    static const double scale = [] {
        constexpr double kLowest = 0.5, kHighest = 8;
        auto parse = [&](const char* name) -> double {
            const char* text = std::getenv(name);
            if (!text || !*text) return 0;
            char* end = nullptr;
            double value = std::strtod(text, &end);
            if (*end == '\0' && value >= kLowest && value <= kHighest) return value;
            std::fprintf(stderr, "%s: %s=%s is not a scale from %g to %g; ignored\n", host::program_name(),
                         name, text, kLowest, kHighest);
            return 0;
        };
        if (double chosen = parse("TAMSEL_SCALE")) return chosen;
        double host = host_is_open() ? the_host().scale_factor() : 1.0;
        if (host >= kLowest && host <= kHighest && host != 1.0) return host;
        if (double desktop = parse("GDK_SCALE")) return desktop;
        return 1.0;
    }();
    return scale;
}

// 1.5 draws lines, borders and bitmaps as 1.
int pixel_scale() {
    return std::max(1, int(display_scale()));
}

}  // namespace pm::win
