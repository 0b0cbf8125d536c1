// Presentation spaces: what a program draws its own windows with.
//
// A presentation space (HPS) belongs to one window and to the thread that owns it. It keeps
// the colours, the colour mode and the current position, and draws with the controls' own
// painter (gfx) into the window's top-level framebuffer, clipped to the window and its
// ancestors; between WinBeginPaint and WinEndPaint also to what was invalid when painting
// began. The program's coordinates have their origin at the window's lower-left corner, y
// upwards: each call turns them into the framebuffer's top-down pixels here, once. What is
// drawn is presented with the rest when the thread next waits (or by WinUpdateWindow).
//
// WinBeginPaint validates the window at once, so an invalidation made while painting asks
// for another WM_PAINT; WinEndPaint has the children under the painted area drawn again, as
// for every parent (paint.cpp). The window is looked up anew by each call: a presentation
// space that outlives its window fails every call with PMERR_INVALID_HWND.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "core.h"
#include "origin.h"
#include "trace.h"

namespace pm::win {
namespace {

struct PresSpace {
    HPS handle = 0;
    HWND hwnd = 0;
    bool painting = false;          // from WinBeginPaint: clipped to `area`
    bool from_begin_paint = false;  // WinEndPaint releases it
    gfx::Rect area;                 // window coordinates, top-down; with `painting` only
    bool rgb = false;               // GpiCreateLogColorTable with LCOLF_RGB
    LONG color = CLR_DEFAULT;
    LONG back_color = CLR_DEFAULT;
    POINTL position{0, 0};
};

// Coordinates past this distance from the window are refused: a line's cost grows with its
// length, and nothing that far out can be seen.
constexpr LONG kCoordinateLimit = 65536;

// The calling thread's presentation space of `hps`; unless `Orphans::Taken`, only while its
// window lives.
enum class Orphans { Refused, Taken };
PresSpace* own_ps(HPS hps, Orphans orphans = Orphans::Refused) {
    auto* ps = static_cast<PresSpace*>(handle_object(hps, HandleKind::PresSpace));
    if (!ps || handle_owner(hps) != this_thread().queue.get()) {
        set_error(PMERR_INVALID_PARAMETER);
        return nullptr;
    }
    if (orphans == Orphans::Refused && !live_window(ps->hwnd)) {
        set_error(PMERR_INVALID_HWND);
        return nullptr;
    }
    return ps;
}

// The standard colours of an index table, CLR_BLUE (1) to CLR_PALEGRAY (15).
constexpr gfx::Color kIndexed[16] = {
    gfx::rgb(0xFF, 0xFF, 0xFF), gfx::rgb(0x00, 0x00, 0xFF), gfx::rgb(0xFF, 0x00, 0x00),
    gfx::rgb(0xFF, 0x00, 0xFF), gfx::rgb(0x00, 0xFF, 0x00), gfx::rgb(0x00, 0xFF, 0xFF),
    gfx::rgb(0xFF, 0xFF, 0x00), gfx::rgb(0x00, 0x00, 0x00), gfx::rgb(0x80, 0x80, 0x80),
    gfx::rgb(0x00, 0x00, 0x80), gfx::rgb(0x80, 0x00, 0x00), gfx::rgb(0x80, 0x00, 0x80),
    gfx::rgb(0x00, 0x80, 0x00), gfx::rgb(0x00, 0x80, 0x80), gfx::rgb(0x80, 0x80, 0x00),
    gfx::rgb(0xCC, 0xCC, 0xCC),
};

// What a colour value means in this presentation space; nullopt (and the error) for none.
// CLR_DEFAULT is black as a foreground and the window's white as a background.
std::optional<gfx::Color> resolve(const PresSpace& ps, LONG value, bool background) {
    switch (value) {
        case CLR_DEFAULT: return background ? color::window : color::text;
        case CLR_WHITE:
        case CLR_TRUE: return gfx::rgb(0xFF, 0xFF, 0xFF);
        case CLR_BLACK:
        case CLR_FALSE: return gfx::rgb(0, 0, 0);
        default: break;
    }
    if (ps.rgb && value >= 0 && value <= 0xFFFFFF)
        return gfx::rgb(uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value));
    if (!ps.rgb && value >= 0 && value <= 15)
        return value == CLR_BACKGROUND ? color::window : kIndexed[value];
    set_error(PMERR_INVALID_PARAMETER);
    return std::nullopt;
}

// The foreground or background colour of a presentation space, set once it means a colour there.
BOOL set_color(HPS hps, LONG color, bool background) {
    PresSpace* ps = own_ps(hps);
    if (!ps || !resolve(*ps, color, background)) return FALSE;
    (background ? ps->back_color : ps->color) = color;
    return TRUE;
}

LONG query_color(HPS hps, bool background) {
    PresSpace* ps = own_ps(hps);
    if (!ps) return CLR_DEFAULT;
    return background ? ps->back_color : ps->color;
}

bool in_range(LONG value) {
    return value >= -kCoordinateLimit && value <= kCoordinateLimit;
}
bool in_range(const POINTL& point) {
    return in_range(point.x) && in_range(point.y);
}

// Draws into the window of a presentation space: a painter whose origin is the window's
// top-left corner, in top-down pixels, and `height`, to turn the program's y into rows.
class Canvas {
public:
    static std::optional<Canvas> open(PresSpace& ps) {
        Window* window = own_window_from_handle(ps.hwnd);
        if (!window || window->destroying) {
            if (!window) set_error(PMERR_INVALID_HWND);
            return std::nullopt;
        }
        return Canvas(ps, window);
    }
    gfx::Painter& painter() { return *painter_; }
    int height() const { return window_->rect.height; }
    int width() const { return window_->rect.width; }
    Window* window() const { return window_; }
    // A point of the program's (lower-left origin) as a pixel of the painter.
    gfx::Point pixel(const POINTL& point) const { return to_pixels(height(), point); }
    // An area of the program's (xRight and yTop excluded) in the painter's coordinates.
    gfx::Rect area(const RECTL& rect) const { return to_pixels(height(), rect); }

private:
    Canvas(PresSpace& ps, Window* window) : window_(window) {
        Window* top = top_level_of(window);
        if (!top || !top->surface) {
            static gfx::Framebuffer nowhere(1, 1);
            painter_.emplace(nowhere, gfx::Rect{0, 0, 0, 0});  // not shown: draws nothing
            return;
        }
        gfx::Rect own = rect_in_top_level(window);
        gfx::Rect clip = ps.painting ? ps.area.translated(own.x, own.y) : own;
        for (const Window* w = window; w && w != top; w = w->parent)
            clip = clip.intersected(rect_in_top_level(w));
        painter_.emplace(top->surface->pixels, clip, gfx::Point{own.x, own.y});
        if (!clip.empty()) {
            top->surface->needs_present = true;
            top->surface->changed = top->surface->changed.united(clip);
        }
    }
    Window* window_;
    std::optional<gfx::Painter> painter_;
};

HPS create_ps(Window* window) {
    auto* ps = new PresSpace;
    ps->hwnd = window->handle;
    ps->handle = handle_create(HandleKind::PresSpace, ps, this_thread().queue.get());
    if (!ps->handle) {
        delete ps;
        return NULLHANDLE;
    }
    return ps->handle;
}

void release_ps(PresSpace* ps) {
    handle_release(ps->handle);
    delete ps;
}

std::string_view text_of(LONG count, PCCH text) {
    if (!text || count == 0) return {};
    if (count < 0) return {text, std::strlen(text)};
    return {text, size_t(count)};
}

// The characters WinDrawText puts on one line of `width` pixels: the whole text without
// DT_WORDBREAK (up to a line end), else the words that fit (at least the first). `used`
// counts what the line consumed: the spaces after its last word and the line end too.
std::string_view one_line(std::string_view text, int width, bool word_break, bool mnemonic, size_t& used) {
    const gfx::Font& font = system_font();
    size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(0, end);
    if (word_break) {
        size_t fit = 0;
        for (size_t at = 0; at <= line.size();) {
            size_t word_end = line.find(' ', at);
            if (word_end == std::string_view::npos) word_end = line.size();
            std::string_view candidate = line.substr(0, word_end);
            int measured = mnemonic ? gfx::measure_mnemonic_text(font, candidate) : font.measure(candidate);
            if (fit && measured > width) break;
            fit = word_end;
            at = word_end + 1;
        }
        if (fit < line.size()) {
            used = fit;
            while (used < line.size() && line[used] == ' ') ++used;
            return line.substr(0, fit);
        }
    }
    used = end;
    if (used < text.size() && text[used] == '\r') ++used;
    if (used < text.size() && text[used] == '\n') ++used;
    return line;
}

}  // namespace
}  // namespace pm::win

using namespace pm::win;
namespace gfx = pm::gfx;

extern "C" {

HPS APIENTRY WinGetPS(HWND hwnd) {
    Window* window = own_window_from_handle(hwnd);
    if (!window) return NULLHANDLE;
    return create_ps(window);
}

BOOL APIENTRY WinReleasePS(HPS hps) {
    PresSpace* ps = own_ps(hps, Orphans::Taken);
    if (!ps) return FALSE;
    release_ps(ps);
    return TRUE;
}

HPS APIENTRY WinBeginPaint(HWND hwnd, HPS hps, PRECTL update) {
    Window* window = own_window_from_handle(hwnd);
    if (!window) return NULLHANDLE;
    PresSpace* ps = nullptr;
    if (hps) {
        if (!(ps = own_ps(hps))) return NULLHANDLE;
        if (ps->hwnd != hwnd) {
            set_error(PMERR_INVALID_PARAMETER);
            return NULLHANDLE;
        }
    } else {
        HPS created = create_ps(window);
        if (!created) return NULLHANDLE;
        ps = static_cast<PresSpace*>(handle_object(created, HandleKind::PresSpace));
        ps->from_begin_paint = true;
    }
    gfx::Rect whole{0, 0, window->rect.width, window->rect.height};
    ps->painting = true;
    ps->area = window->invalid.empty() ? whole : window->invalid.intersected(whole);
    validate(window);
    if (update) {
        *update = to_platform(window->rect.height, ps->area);
    }
    return ps->handle;
}

BOOL APIENTRY WinEndPaint(HPS hps) {
    PresSpace* ps = own_ps(hps, Orphans::Taken);
    if (!ps || !ps->painting) {
        if (ps) set_error(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    if (Window* window = live_window(ps->hwnd)) {
        if (handle_owner(ps->hwnd) == this_thread().queue.get()) {
            gfx::Rect painted = ps->area;
            bool invalid_again = !window->invalid.empty();
            gfx::Rect again = window->invalid;
            finish_paint(window, painted);
            if (invalid_again) invalidate(window, again);  // asked for while painting: paint again
        }
    }
    ps->painting = false;
    if (ps->from_begin_paint) release_ps(ps);
    return TRUE;
}

BOOL APIENTRY GpiCreateLogColorTable(HPS hps, ULONG options, LONG format, LONG, LONG count, PLONG) {
    PresSpace* ps = own_ps(hps);
    if (!ps) return FALSE;
    if (format == LCOLF_RGB && count == 0) {
        ps->rgb = true;
        return TRUE;
    }
    if ((options & LCOL_RESET) && count == 0 && (format == LCOLF_INDRGB || format == LCOLF_CONSECRGB)) {
        ps->rgb = false;
        return TRUE;
    }
    set_error(PMERR_INVALID_PARAMETER);  // tables of one's own colours are not kept
    return FALSE;
}

BOOL APIENTRY GpiSetColor(HPS hps, LONG color) {
    return set_color(hps, color, false);
}

LONG APIENTRY GpiQueryColor(HPS hps) {
    return query_color(hps, false);
}

BOOL APIENTRY GpiSetBackColor(HPS hps, LONG color) {
    return set_color(hps, color, true);
}

LONG APIENTRY GpiQueryBackColor(HPS hps) {
    return query_color(hps, true);
}

BOOL APIENTRY GpiMove(HPS hps, const POINTL* point) {
    PresSpace* ps = own_ps(hps);
    if (!ps) return FALSE;
    if (!point || !in_range(*point)) {
        set_error(point ? PMERR_PARAMETER_OUT_OF_RANGE : PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    ps->position = *point;
    return TRUE;
}

BOOL APIENTRY GpiQueryCurrentPosition(HPS hps, PPOINTL point) {
    PresSpace* ps = own_ps(hps);
    if (!ps || !point) {
        if (ps) set_error(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    *point = ps->position;
    return TRUE;
}

LONG APIENTRY GpiLine(HPS hps, const POINTL* end) {
    PresSpace* ps = own_ps(hps);
    if (!ps) return GPI_ERROR;
    if (!end || !in_range(*end)) {
        set_error(end ? PMERR_PARAMETER_OUT_OF_RANGE : PMERR_INVALID_PARAMETER);
        return GPI_ERROR;
    }
    auto canvas = Canvas::open(*ps);
    if (!canvas) return GPI_ERROR;
    gfx::Point from = canvas->pixel(ps->position), to = canvas->pixel(*end);
    canvas->painter().line(from.x, from.y, to.x, to.y, *resolve(*ps, ps->color, false));
    ps->position = *end;
    return GPI_OK;
}

LONG APIENTRY GpiBox(HPS hps, LONG control, const POINTL* corner, LONG hround, LONG vround) {
    PresSpace* ps = own_ps(hps);
    if (!ps) return GPI_ERROR;
    if (!corner || !in_range(*corner) || control < DRO_FILL || control > DRO_OUTLINEFILL) {
        set_error(corner && in_range(*corner) ? PMERR_INVALID_PARAMETER : PMERR_PARAMETER_OUT_OF_RANGE);
        return GPI_ERROR;
    }
    auto canvas = Canvas::open(*ps);
    if (!canvas) return GPI_ERROR;
    gfx::Point a = canvas->pixel(ps->position), b = canvas->pixel(*corner);
    gfx::Rect box{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x) + 1, std::abs(a.y - b.y) + 1};
    gfx::Color ink = *resolve(*ps, ps->color, false);
    int rx = int(std::clamp<LONG>(hround, 0, box.width)) / 2;
    int ry = int(std::clamp<LONG>(vround, 0, box.height)) / 2;
    if (rx == 0 || ry == 0) {
        if (control & DRO_FILL) canvas->painter().fill_rect(box, ink);
        if (control & DRO_OUTLINE) canvas->painter().frame_rect(box, ink);
        return GPI_OK;
    }
    // Rounded: each corner a quarter of an ellipse rx across and ry up; a row's inset is where
    // the ellipse crosses the middle of that row.
    auto inset = [&](int row) {
        int into = row < ry ? ry - row : row >= box.height - ry ? row - (box.height - 1 - ry) : 0;
        if (into <= 0) return 0;
        double t = (into - 0.5) / ry;
        return int(std::lround(rx - rx * std::sqrt(std::max(0.0, 1 - t * t))));
    };
    gfx::Painter& p = canvas->painter();
    for (int row = 0; row < box.height; ++row) {
        int in = inset(row), y = box.y + row;
        if (control & DRO_FILL) p.hline(box.x + in, y, box.width - 2 * in, ink);
        if (!(control & DRO_OUTLINE)) continue;
        if (row == 0 || row == box.height - 1) {
            p.hline(box.x + in, y, box.width - 2 * in, ink);
            continue;
        }
        // Over to where the row nearer the top or bottom edge begins, so the curve has no gaps.
        int outer = inset(row < box.height / 2 ? row - 1 : row + 1);
        int span = std::max(1, outer - in);
        p.hline(box.x + in, y, span, ink);
        p.hline(box.right() - in - span, y, span, ink);
    }
    return GPI_OK;
}

LONG APIENTRY GpiCharStringAt(HPS hps, const POINTL* start, LONG count, PCCH text) {
    if (!GpiMove(hps, start)) return GPI_ERROR;
    return GpiCharString(hps, count, text);
}

LONG APIENTRY GpiCharString(HPS hps, LONG count, PCCH text) {
    PresSpace* ps = own_ps(hps);
    if (!ps) return GPI_ERROR;
    if (count < 0 || (count > 0 && !text)) {
        set_error(PMERR_INVALID_PARAMETER);
        return GPI_ERROR;
    }
    auto canvas = Canvas::open(*ps);
    if (!canvas) return GPI_ERROR;
    std::string_view string = text_of(count, text);
    const gfx::Font& font = system_font();
    // The baseline lies on the point's row: the letters stand on it, descenders below.
    gfx::Point at = canvas->pixel(ps->position);
    canvas->painter().text(font, at.x, at.y + 1, string, *resolve(*ps, ps->color, false));
    ps->position.x = std::min<LONG>(ps->position.x + font.measure(string), kCoordinateLimit);
    return GPI_OK;
}

BOOL APIENTRY GpiErase(HPS hps) {
    PresSpace* ps = own_ps(hps);
    if (!ps) return FALSE;
    auto canvas = Canvas::open(*ps);
    if (!canvas) return FALSE;
    canvas->painter().fill_rect({0, 0, canvas->width(), canvas->height()}, color::window);
    return TRUE;
}

BOOL APIENTRY WinFillRect(HPS hps, const RECTL* rect, LONG color) {
    PresSpace* ps = own_ps(hps);
    if (!ps) return FALSE;
    if (!rect) {
        set_error(PMERR_INVALID_PARAMETER);
        return FALSE;
    }
    std::optional<gfx::Color> ink = resolve(*ps, color, true);
    if (!ink) return FALSE;
    auto canvas = Canvas::open(*ps);
    if (!canvas) return FALSE;
    canvas->painter().fill_rect(canvas->area(*rect), *ink);
    return TRUE;
}

LONG APIENTRY WinDrawText(HPS hps, LONG count, PCCH text, PRECTL rect, LONG fore, LONG back, ULONG flags) {
    PresSpace* ps = own_ps(hps);
    if (!ps) return 0;
    if (!rect || (count != 0 && !text)) {
        set_error(PMERR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & DT_TEXTATTRS) {
        fore = ps->color;
        back = ps->back_color;
    }
    std::optional<gfx::Color> ink = resolve(*ps, fore, false), paper = resolve(*ps, back, true);
    if (!ink || !paper) return 0;
    auto canvas = Canvas::open(*ps);
    if (!canvas) return 0;
    const gfx::Font& font = system_font();
    gfx::Rect box = canvas->area(*rect);
    bool mnemonic = flags & DT_MNEMONIC;
    size_t used = 0;
    std::string_view line = one_line(text_of(count, text), box.width, flags & DT_WORDBREAK, mnemonic, used);
    int width = mnemonic ? gfx::measure_mnemonic_text(font, line) : font.measure(line);
    int x = (flags & DT_CENTER)  ? box.x + (box.width - width) / 2
            : (flags & DT_RIGHT) ? box.right() - width
                                 : box.x;
    int y = (flags & DT_VCENTER)  ? box.y + (box.height - font.height()) / 2
            : (flags & DT_BOTTOM) ? box.bottom() - font.height()
                                  : box.y;
    if (flags & DT_QUERYEXTENT) {
        *rect = to_platform(canvas->height(), gfx::Rect{x, y, width, font.height()});
        return LONG(used);
    }
    if (flags & DT_ERASERECT) canvas->painter().fill_rect(box, *paper);
    gfx::Painter clipped = canvas->painter().sub(box);
    gfx::Color shown = (flags & DT_HALFTONE) ? color::disabled_text : *ink;
    int left = x - box.x, baseline = y - box.y + font.ascent();
    if (mnemonic) {
        clipped.mnemonic_text(font, left, baseline, line, shown);
    } else {
        clipped.text(font, left, baseline, line, shown);
    }
    return LONG(used);
}

}  // extern "C"
