// draw_raw.cpp - opaque copy of a raw picture, and clearing a rectangle.
#include "picture.h"

#include <cstring>

#include "cell.h"

using namespace picture;

extern "C" void DrawRaw(uint8_t* dest, const uint8_t* block, int32_t stride) {
    const size_t rowBytes = size_t(4) * (ReadU16(block) >> 2);
    const uint32_t height = ReadU16(block + 2);
    const uint8_t* in = block + 4;
    Rows out{dest, 0, stride};
    if (rowBytes == 0) return;  // nothing to copy; only the header is read
    for (uint32_t r = 0; r < height; ++r, out.next(), in += rowBytes) std::memcpy(out.at(), in, rowBytes);
}

extern "C" void ClearRect(uint8_t* dest, int32_t stride, uint32_t width, uint32_t height) {
    const size_t rowBytes = size_t(4) * (width >> 2);
    Rows out{dest, 0, stride};
    if (rowBytes == 0) return;
    for (uint32_t r = 0; r < height; ++r, out.next()) std::memset(out.at(), 0, rowBytes);
}
