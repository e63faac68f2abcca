// draw_clipped.cpp - a source rectangle of a column-RLE picture, in whole
// columns, wrapping once past the picture's right edge; opaque or keyed.
#include "picture.h"

#include "columns.h"

using namespace picture;

extern "C" void DrawRleClipped(uint8_t* dest, const uint8_t* block, int32_t stride, uint32_t x, uint32_t y,
                               uint32_t width, uint32_t height) {
    DrawRleClippedWith<kSimdDefault>(dest, block, stride, x, y, width, height, nullptr);
}

extern "C" void DrawRleKeyedClipped(uint32_t key, uint8_t* dest, const uint8_t* block, int32_t stride, uint32_t x,
                                    uint32_t y, uint32_t width, uint32_t height) {
    const uint8_t k = uint8_t(key >> 24);
    DrawRleClippedWith<kSimdDefault>(dest, block, stride, x, y, width, height, &k);
}
