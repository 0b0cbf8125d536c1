// Fuzz target: 1.x colour pointers ("CI"), as bound resources and data files hold them.
//
// A pointer that decodes must have a pixel for every point of its size.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "gfx/gfx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto pointer = pm::gfx::decode_pointer(std::span<const uint8_t>(data, size));
    if (pointer) {
        const pm::gfx::Image& image = pointer->image;
        if (image.width <= 0 || image.height <= 0 ||
            image.pixels.size() != size_t(image.width) * size_t(image.height))
            std::abort();
    }
    return 0;
}
