// draw_raw_rect.cpp - a source rectangle of a raw picture, opaque or keyed.
#include "picture.h"

#include <cstring>

#include "cell.h"

using namespace picture;

namespace {

// Byte 4 + y * W + x: the rectangle's top-left pixel in the block.
const uint8_t* RectStart(const uint8_t* block, uint32_t x, uint32_t y) {
    return block + 4 + size_t(y) * ReadU16(block) + x;
}

}  // namespace

extern "C" void DrawRawRect(uint8_t* dest, const uint8_t* block, int32_t stride, uint32_t x, uint32_t y,
                            uint32_t width, uint32_t height) {
    const size_t sourceStride = ReadU16(block);  // only W is read, never the height field
    const size_t rowBytes = size_t(4) * (width >> 2);
    if (rowBytes == 0 || height == 0) return;
    const uint8_t* in = RectStart(block, x, y);
    Rows out{dest, 0, stride};
    for (uint32_t r = 0;;) {
        std::memcpy(out.at(), in, rowBytes);
        if (++r == height) break;
        out.next();
        in += sourceStride;
    }
}

extern "C" void DrawRawKeyedRect(uint32_t key, uint8_t* dest, const uint8_t* block, int32_t stride, uint32_t x,
                                 uint32_t y, uint32_t width, uint32_t height) {
    const uint8_t k = uint8_t(key >> 24);
    const size_t sourceStride = ReadU16(block);
    const size_t rowBytes = size_t(4) * (width >> 2);
    if (rowBytes == 0 || height == 0) return;
    const uint8_t* in = RectStart(block, x, y);
    Rows out{dest, 0, stride};
    for (uint32_t r = 0;;) {
        uint8_t* row = out.at();
        for (size_t j = 0; j < rowBytes; ++j)
            if (in[j] != k) row[j] = in[j];
        if (++r == height) break;
        out.next();
        in += sourceStride;
    }
}
