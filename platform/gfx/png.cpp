// PNG files of images, for snapshots of what a window shows and for comparing them.
//
// Uses libpng's simplified interface, which reports errors as values instead of jumping out
// of the caller. Pixels are converted to and from bytes in red, green, blue, alpha order
// explicitly, so files do not depend on the machine's byte order.
#include "gfx.h"

#include <png.h>

#include <cstring>

namespace pm::gfx {

namespace {

// Larger pictures are refused rather than allocated: no window is anywhere near this.
constexpr size_t largest_pixel_count = size_t(1) << 28;

std::string failure(const png_image& image, const std::string& what, const std::string& path) {
    std::string reason = image.message[0] ? image.message : "unknown error";
    return what + " \"" + path + "\": " + reason + ".";
}

}  // namespace

bool write_png(const std::string& path, const Image& image, std::string& error) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height)) {
        error = "Cannot write \"" + path + "\": the image is empty or its size is wrong.";
        return false;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(image.pixels.size() * 4);
    for (Color pixel : image.pixels) {
        bytes.push_back(uint8_t(pixel >> 16));
        bytes.push_back(uint8_t(pixel >> 8));
        bytes.push_back(uint8_t(pixel));
        bytes.push_back(uint8_t(pixel >> 24));
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, path.c_str(), 0, bytes.data(), 0, nullptr)) {
        error = failure(png, "Cannot write", path);
        png_image_free(&png);
        return false;
    }
    return true;
}

std::optional<Image> read_png(const std::string& path, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = failure(png, "Cannot read", path);
        png_image_free(&png);
        return std::nullopt;
    }
    if (size_t(png.width) * png.height > largest_pixel_count) {
        error = "Cannot read \"" + path + "\": the picture is too large.";
        png_image_free(&png);
        return std::nullopt;
    }
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) {
        error = failure(png, "Cannot read", path);
        png_image_free(&png);
        return std::nullopt;
    }
    Image image{int(png.width), int(png.height), {}};
    image.pixels.reserve(bytes.size() / 4);
    for (size_t at = 0; at + 3 < bytes.size(); at += 4)
        image.pixels.push_back(Color(bytes[at + 3]) << 24 | Color(bytes[at]) << 16 |
                               Color(bytes[at + 1]) << 8 | bytes[at + 2]);
    return image;
}

}  // namespace pm::gfx
