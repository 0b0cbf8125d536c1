// Fuzz target: 1.x bitmaps ("BM"), as bound resources and data files hold them.
//
// A bitmap that decodes must have a pixel for every point of its size.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "gfx/gfx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto image = pm::gfx::decode_bitmap(std::span<const uint8_t>(data, size));
    if (image) {
        if (image->width <= 0 || image->height <= 0 ||
            image->pixels.size() != size_t(image->width) * size_t(image->height))
            std::abort();
    }
    return 0;
}
