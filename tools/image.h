// image.h - the picture tool's in-memory pictures, how large a picture the
// tools draw into memory, and their error type.
#ifndef M42_TOOLS_IMAGE_H
#define M42_TOOLS_IMAGE_H

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace pictool {

// Bad input or a failed file operation; the message is meant for the user.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

using Palette = std::array<Rgb, 256>;

// The most pixels a picture may have for the tools to draw it into memory
// (`pictool png` and `animate`, lzratio --pixels, backdrop) unless
// --max-pixels says otherwise: 8192 x 8192, 64 MiB at a byte a pixel. A
// valid picture block of a few megabytes can stand for 65532 x 65535
// pixels, 4 GiB.
constexpr uint64_t kDefaultMaxPixels = uint64_t(8192) * 8192;

// Row-major pixels, top row first, 3 bytes (red, green, blue) per pixel.
struct RgbImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Row-major palette indices, top row first, one byte per pixel.
struct IndexedImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    Palette palette{};
};

// What a PNG file held: palette PNGs keep their indices and palette as
// stored, every other kind arrives as RGB.
struct PngPicture {
    bool indexed = false;
    RgbImage rgb;              // when !indexed
    IndexedImage palettized;   // when indexed
    uint32_t paletteSize = 0;  // entries in the file's palette (indexed only)
};

}  // namespace pictool

#endif
