// rle_encoder.cpp - the column-RLE encoder, raw blocks and the resource writer.
#include "rle_encoder.h"

#include <cstring>
#include <string>

namespace pictool {
namespace {

constexpr uint32_t kMaxSide = 65535;

uint32_t LoadCell(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void AppendCell(std::vector<uint8_t>& out, uint32_t cell) {
    uint8_t bytes[4];
    std::memcpy(bytes, &cell, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

void AppendU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    AppendU16(out, v & 0xFFFF);
    AppendU16(out, v >> 16);
}

// The count byte(s) of a run that repeats its literal `repeats` more times.
void AppendCount(std::vector<uint8_t>& out, uint32_t repeats) {
    if (repeats <= 255) {
        out.push_back(uint8_t(repeats));
    } else {
        out.push_back(0);
        out.push_back(uint8_t(repeats - 256));
    }
}

// One column: `top` is its first cell, rows are `rowBytes` apart.
void EncodeColumn(const uint8_t* top, size_t rowBytes, uint32_t height, std::vector<uint8_t>& out) {
    auto cellAt = [&](uint32_t row) { return LoadCell(top + size_t(row) * rowBytes); };
    for (uint32_t row = 0; row < height;) {
        const uint32_t value = cellAt(row);
        uint32_t stretch = 1;
        while (stretch < kLongestRun && row + stretch < height && cellAt(row + stretch) == value) ++stretch;
        AppendCell(out, value);
        if (stretch > 1) {
            AppendCell(out, value);  // the run marker
            AppendCount(out, stretch - 1);
        }
        row += stretch;
    }
}

}  // namespace

void CheckBlockSize(uint32_t width, uint32_t height) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width == 0 || height == 0) throw Error("the picture is empty (" + size + " pixels)");
    if (width > kMaxSide || height > kMaxSide)
        throw Error("the picture is " + size + " pixels; width and height may be at most 65535");
    if (width % 4 != 0)
        throw Error("the picture's width " + std::to_string(width) +
                    " is not a multiple of 4; pictures are coded in columns 4 pixels wide");
}

std::vector<uint8_t> EncodeBlock(const IndexedImage& image) {
    CheckBlockSize(image.width, image.height);
    if (image.pixels.size() != size_t(image.width) * image.height) throw Error("the picture's pixels are incomplete");
    std::vector<uint8_t> out;
    out.reserve(4 + image.pixels.size() + image.pixels.size() / 4);
    AppendU16(out, image.width);
    AppendU16(out, image.height);
    for (uint32_t column = 0; column < image.width / 4; ++column)
        EncodeColumn(image.pixels.data() + 4 * column, image.width, image.height, out);
    return out;
}

std::vector<uint8_t> EncodeRawBlock(const IndexedImage& image) {
    CheckBlockSize(image.width, image.height);
    if (image.pixels.size() != size_t(image.width) * image.height) throw Error("the picture's pixels are incomplete");
    std::vector<uint8_t> out;
    out.reserve(4 + image.pixels.size());
    AppendU16(out, image.width);
    AppendU16(out, image.height);
    out.insert(out.end(), image.pixels.begin(), image.pixels.end());
    return out;
}

std::vector<uint8_t> EncodeResource(const IndexedImage& image) {
    const std::vector<uint8_t> block = EncodeBlock(image);
    std::vector<uint8_t> out;
    out.reserve(kPictureBlockOffset + block.size());
    for (const Rgb& c : image.palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
    }
    AppendU32(out, 1);                                      // one picture entry
    AppendU32(out, kFirstEntryOffset - kOffsetListOffset);  // at offset 4
    AppendU16(out, 0);                                      // reserved
    AppendU16(out, 0);                                      // reserved
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

}  // namespace pictool
