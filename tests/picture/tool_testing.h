// tool_testing.h - files for the picture tool's tests: PNGs of any kind
// written with libpng (interlaced, with indices beyond their palette, with a
// header that claims another size) and resources of any directory.
#ifndef M42_TESTS_TOOL_TESTING_H
#define M42_TESTS_TOOL_TESTING_H

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <vector>

#include "picture_testing.h"

namespace picture_testing {

// What a PNG file of any colour type holds, for WritePng to write: its
// header's fields, its rows (`samples`, the bytes as libpng takes them:
// 16-bit samples big-endian, sub-byte depths packed), its palette and its
// transparency chunk.
struct PngContents {
    uint32_t width, height;
    int colourType, bitDepth;
    Bytes samples;
    std::vector<png_color> palette = {};
    Bytes transparency = {};
    bool interlaced = false;
};

inline void AppendPngBytes(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

inline bool WritePngInto(const PngContents& contents, png_structp png, png_infop info, Bytes& out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_check_for_invalid_index(png, -1);  // the tests write indices beyond the palette too
    png_set_write_fn(png, &out, AppendPngBytes, nullptr);
    png_set_IHDR(png, info, contents.width, contents.height, contents.bitDepth, contents.colourType,
                 contents.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!contents.palette.empty()) png_set_PLTE(png, info, contents.palette.data(), int(contents.palette.size()));
    if (!contents.transparency.empty())
        png_set_tRNS(png, info, contents.transparency.data(), int(contents.transparency.size()), nullptr);
    png_write_info(png, info);
    const size_t rowBytes = contents.samples.size() / contents.height;
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < contents.height; ++y) png_write_row(png, contents.samples.data() + y * rowBytes);
    png_write_end(png, nullptr);
    return true;
}

inline Bytes WritePng(const PngContents& contents) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    const bool ok = WritePngInto(contents, png, info, out);
    png_destroy_write_struct(&png, &info);
    EXPECT_TRUE(ok) << "the test could not write its PNG";
    return out;
}

// A PNG whose header chunk claims another size (with its checksum fixed).
inline Bytes WithHeaderSize(Bytes png, uint32_t width, uint32_t height) {
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = uint8_t(width >> (24 - 8 * i));
        png[20 + i] = uint8_t(height >> (24 - 8 * i));
    }
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), &png[12], 17));
    for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    return png;
}

// A picture resource whose entries stand at the given offsets (counted from
// the offset list, as the format counts them), `data` right after the list;
// the palette all black.
inline Bytes ResourceOf(const std::vector<uint32_t>& offsets, const Bytes& data) {
    Bytes out(768, 0);
    PutU32(out, uint32_t(offsets.size()));
    for (uint32_t offset : offsets) PutU32(out, offset);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace picture_testing

#endif
