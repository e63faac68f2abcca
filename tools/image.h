// image.h - the picture tool's in-memory pictures, how large a picture the
// tools draw into memory, and their error type.
#ifndef M42_TOOLS_IMAGE_H
#define M42_TOOLS_IMAGE_H

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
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

// The most pixels a picture may have for the tools to read or draw it into
// memory (every pictool command that reads a PNG or draws a picture,
// lzratio --pixels, backdrop) unless --max-pixels says otherwise: 8192 x
// 8192, 64 MiB at a byte a pixel. A valid picture block of a few megabytes
// can stand for 65532 x 65535 pixels, 4 GiB, and a PNG of about a megabyte
// for 20000 x 20000 pixels, 1.1 GiB of RGB.
constexpr uint64_t kDefaultMaxPixels = uint64_t(8192) * 8192;

// Refuses `what` ("the picture") of more than `maxPixels` pixels, before
// anything is allocated for it, naming its size, what `doing` it takes at
// `bytesPerPixel`, the limit and the option: "the picture is 20000 x 20000
// pixels: reading it takes 1145 MiB, more than the limit of 67108864 pixels
// (--max-pixels raises it)".
inline void CheckPixelLimit(const std::string& what, uint32_t width, uint32_t height, uint64_t maxPixels,
                            const std::string& doing, uint32_t bytesPerPixel) {
    const uint64_t pixels = uint64_t(width) * height;
    if (pixels <= maxPixels) return;
    const uint64_t mebibytes = (pixels * bytesPerPixel + (1u << 20) - 1) >> 20;
    throw Error(what + " is " + std::to_string(width) + " x " + std::to_string(height) + " pixels: " + doing +
                " it takes " + std::to_string(mebibytes) + " MiB, more than the limit of " + std::to_string(maxPixels) +
                " pixels (--max-pixels raises it)");
}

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
