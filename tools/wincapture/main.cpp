// wincapture: what a user sees of a window, taken from the X server, and compared.
//
//   wincapture capture WINDOW OUT.png   the window's pixels as the X server holds them
//                                       (XGetImage), once they have stopped changing: taken
//                                       every 50 ms until two in a row agree (at most 3 s)
//   wincapture compare A.png B.png [DIFF.png]
//                                       "same", or how many pixels differ and where (exit 1);
//                                       DIFF.png shows them in red over a faded A
//   wincapture titlebar A.png           the active title bar of a window picture: the rows
//                                       mostly of the active title colour and the pixels of
//                                       its text colour among them; exit 1 unless there is a
//                                       bar with text
//   wincapture pixel A.png X Y          the colour of one pixel, as RRGGBB
//   wincapture dock HEIGHT              a panel as desktops have them: a dock window along
//                                       the bottom of the screen that keeps HEIGHT pixels
//                                       for itself (_NET_WM_STRUT); prints its id, then runs
//                                       until it is stopped
//
// WINDOW is an X window id (decimal or 0x...). Exit status 2 on a usage or file error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 0xRRGGBB per pixel, rows top to bottom.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool operator==(const Picture&) const = default;
};

// The colours of an active title bar (the window system's own).
constexpr uint32_t kActiveTitle = 0x000080;
constexpr uint32_t kActiveTitleText = 0xFFFFFF;

bool read_png(const char* path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        std::fprintf(stderr, "wincapture: cannot read %s: %s\n", path, image.message);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        std::fprintf(stderr, "wincapture: cannot read %s: %s\n", path, image.message);
        return false;
    }
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.pixels.resize(size_t(picture.width) * picture.height);
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = uint32_t(bytes[3 * i]) << 16 | uint32_t(bytes[3 * i + 1]) << 8 | bytes[3 * i + 2];
    return true;
}

bool write_png(const char* path, const Picture& picture) {
    std::vector<uint8_t> bytes(picture.pixels.size() * 3);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        bytes[3 * i] = uint8_t(picture.pixels[i] >> 16);
        bytes[3 * i + 1] = uint8_t(picture.pixels[i] >> 8);
        bytes[3 * i + 2] = uint8_t(picture.pixels[i]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path, 0, bytes.data(), 0, nullptr)) {
        std::fprintf(stderr, "wincapture: cannot write %s: %s\n", path, image.message);
        return false;
    }
    return true;
}

int x_error = 0;
int on_x_error(Display*, XErrorEvent* event) {
    x_error = event->error_code;
    return 0;
}

// The shift that brings a colour mask's lowest bit to bit 0, and the mask's width.
void mask_shape(unsigned long mask, int& shift, int& bits) {
    shift = 0;
    bits = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    while (mask & 1) mask >>= 1, ++bits;
}

uint32_t channel(unsigned long pixel, unsigned long mask) {
    int shift, bits;
    mask_shape(mask, shift, bits);
    if (bits == 0) return 0;
    uint32_t value = uint32_t((pixel & mask) >> shift);
    return bits >= 8 ? value >> (bits - 8) : value * 255 / ((1u << bits) - 1);
}

bool grab(Display* display, Window window, Picture& picture) {
    XWindowAttributes attributes;
    x_error = 0;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
        std::fprintf(stderr, "wincapture: window 0x%lx is not viewable\n", window);
        return false;
    }
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    XSync(display, False);
    if (!image || x_error) {
        std::fprintf(stderr, "wincapture: cannot read the pixels of window 0x%lx (X error %d)\n", window,
                     x_error);
        if (image) XDestroyImage(image);
        return false;
    }
    Visual* visual = attributes.visual;
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.pixels.resize(size_t(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            picture.pixels[size_t(y) * picture.width + x] = channel(pixel, visual->red_mask) << 16 |
                                                            channel(pixel, visual->green_mask) << 8 |
                                                            channel(pixel, visual->blue_mask);
        }
    XDestroyImage(image);
    return true;
}

int capture(const char* window_text, const char* out) {
    char* end = nullptr;
    Window window = Window(std::strtoul(window_text, &end, 0));
    if (!*window_text || *end || !window) {
        std::fprintf(stderr, "wincapture: %s is not a window id\n", window_text);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "wincapture: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(on_x_error);
    Picture last, now;
    bool ok = grab(display, window, last);
    for (int tries = 0; ok && tries < 60; ++tries) {
        usleep(50'000);
        if (!(ok = grab(display, window, now))) break;
        if (now == last) break;
        last = std::move(now);
    }
    XCloseDisplay(display);
    if (!ok) return 2;
    return write_png(out, last) ? 0 : 2;
}

int compare(const char* a_path, const char* b_path, const char* diff_path) {
    Picture a, b;
    if (!read_png(a_path, a) || !read_png(b_path, b)) return 2;
    if (a.width != b.width || a.height != b.height) {
        std::printf("sizes differ: %dx%d and %dx%d\n", a.width, a.height, b.width, b.height);
        return 1;
    }
    int count = 0, left = a.width, top = a.height, right = -1, bottom = -1;
    Picture diff = a;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            size_t i = size_t(y) * a.width + x;
            uint32_t p = a.pixels[i];
            // Faded: each channel halfway to white.
            diff.pixels[i] = (((p >> 16 & 0xFF) + 255) / 2) << 16 | (((p >> 8 & 0xFF) + 255) / 2) << 8 |
                             ((p & 0xFF) + 255) / 2;
            if (a.pixels[i] == b.pixels[i]) continue;
            ++count;
            diff.pixels[i] = 0xFF0000;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    if (count == 0) {
        std::printf("same\n");
        return 0;
    }
    std::printf("%d pixels differ, within %dx%d at %d,%d\n", count, right - left + 1, bottom - top + 1, left,
                top);
    if (diff_path && !write_png(diff_path, diff)) return 2;
    return 1;
}

int titlebar(const char* path) {
    Picture picture;
    if (!read_png(path, picture)) return 2;
    int rows = 0, text = 0;
    for (int y = 0; y < picture.height; ++y) {
        const uint32_t* row = picture.pixels.data() + size_t(y) * picture.width;
        int bar = int(std::count(row, row + picture.width, kActiveTitle));
        if (bar * 2 < picture.width) continue;
        ++rows;
        text += int(std::count(row, row + picture.width, kActiveTitleText));
    }
    std::printf("active title bar: %d rows, %d text pixels\n", rows, text);
    return rows >= 8 && text >= 20 ? 0 : 1;
}

int pixel(const char* path, const char* x_text, const char* y_text) {
    Picture picture;
    if (!read_png(path, picture)) return 2;
    int x = std::atoi(x_text), y = std::atoi(y_text);
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) {
        std::fprintf(stderr, "wincapture: %d,%d is outside the %dx%d picture\n", x, y, picture.width,
                     picture.height);
        return 2;
    }
    std::printf("%06X\n", picture.pixels[size_t(y) * picture.width + x]);
    return 0;
}

int dock(const char* height_text) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "wincapture: cannot open the display\n");
        return 2;
    }
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen), screen_height = DisplayHeight(display, screen);
    const int height = std::atoi(height_text);
    if (height <= 0 || height >= screen_height) return 2;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x303030;
    Window panel = XCreateWindow(display, RootWindow(display, screen), 0, screen_height - height,
                                 unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel, &attributes);
    Atom dock_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&dock_type), 1);
    long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};  // bottom, across the whole width
    XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
    XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(strut), 4);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = 0, hints.y = screen_height - height, hints.width = width, hints.height = height;
    XSetWMNormalHints(display, panel, &hints);
    XStoreName(display, panel, "panel");
    XMapWindow(display, panel);
    XSync(display, False);
    std::printf("0x%lx\n", panel);
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "capture" && argc == 4) return capture(argv[2], argv[3]);
    if (command == "compare" && (argc == 4 || argc == 5))
        return compare(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    if (command == "titlebar" && argc == 3) return titlebar(argv[2]);
    if (command == "pixel" && argc == 5) return pixel(argv[2], argv[3], argv[4]);
    if (command == "dock" && argc == 3) return dock(argv[2]);
    std::fprintf(
        stderr,
        "usage: wincapture capture WINDOW OUT.png | compare A.png B.png [DIFF.png] | titlebar A.png | "
        "pixel A.png X Y | dock HEIGHT\n");
    return 2;
}
