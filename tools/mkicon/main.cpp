// mkicon: turns a program's pointer resource into the PNG icon that desktops show for it.
//
//     mkicon POINTER_FILE OUTPUT.png [FACTOR]
//
// The picture comes from the pointer file itself, so the desktop icon can never drift from the
// icon the program shows in its title bar. FACTOR (1 to 16, default 1) enlarges it by whole
// pixels, for the larger icon sizes, so the tick stays as sharp as it was drawn.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/gfx.h"

namespace {

pm::gfx::Image enlarged(const pm::gfx::Image& image, int factor) {
    pm::gfx::Image out{image.width * factor, image.height * factor, {}};
    out.pixels.resize(size_t(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels[size_t(y) * out.width + x] = image.at(x / factor, y / factor);
    return out;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "mkicon: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return fail("usage: mkicon POINTER_FILE OUTPUT.png [FACTOR]");
    int factor = 1;
    if (argc == 4) {
        std::string_view text(argv[3]);
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), factor);
        if (error != std::errc() || end != text.data() + text.size() || factor < 1 || factor > 16)
            return fail("the factor must be a whole number from 1 to 16, not " + std::string(text));
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) return fail(std::string("cannot read ") + argv[1]);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::optional<pm::gfx::Pointer> pointer = pm::gfx::decode_pointer(bytes);
    if (!pointer) return fail(std::string(argv[1]) + " is not a colour pointer");
    std::string error;
    if (!pm::gfx::write_png(argv[2], enlarged(pointer->image, factor), error)) return fail(error);
    return 0;
}
