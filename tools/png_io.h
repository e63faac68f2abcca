// png_io.h - PNG files in and out of memory, through libpng.
#ifndef M42_TOOLS_PNG_IO_H
#define M42_TOOLS_PNG_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "output_file.h"  // WriteFile

namespace pictool {

// A whole file, "-" standard input; throws Error naming the file and the
// system's reason ("cannot open 'x.png': No such file or directory").
// (Files are written whole or not at all by WriteFile, output_file.h.)
std::vector<uint8_t> ReadFile(const std::string& path);

// Whether ReadFile could open the file, for checking files before any is
// read; throws Error as ReadFile does. Standard input always can.
void CheckReadable(const std::string& path);

// Runs `step` on the file's contents; an Error it throws gets the file's
// name in front.
template <typename Step>
auto WithFile(const std::string& path, Step&& step) {
    const std::vector<uint8_t> data = ReadFile(path);
    try {
        return step(data);
    } catch (const Error& e) {
        throw Error(path + ": " + e.what());
    }
}

// Whether the bytes begin with the PNG signature.
bool IsPng(const std::vector<uint8_t>& bytes);

// Decodes a PNG of any colour type, bit depth and interlacing. Palette PNGs
// come back as indices with their palette; every other kind as 8-bit RGB
// (16-bit samples scaled down, grey widened, alpha composited over black).
// The picture's width and height must be 1..65535, and it may have at most
// `maxPixels` pixels: a larger one is refused from its header, before its
// pixels are allocated. Throws Error otherwise, or when the bytes are not a
// PNG or are damaged. An interlaced picture is placed pass by pass into the
// one copy that is returned.
PngPicture DecodePng(const std::vector<uint8_t>& bytes, uint64_t maxPixels = kDefaultMaxPixels);

// Encodes an 8-bit palette PNG with all 256 palette entries. compressionLevel
// is zlib's, 0..9, or -1 for libpng's default.
std::vector<uint8_t> EncodePalettePng(const IndexedImage& image, int compressionLevel = -1);

// Encodes an 8-bit RGB PNG.
std::vector<uint8_t> EncodeRgbPng(const RgbImage& image);

}  // namespace pictool

#endif
