// draw_rle.cpp - opaque drawing of a whole column-RLE picture.
#include "picture.h"

#include "columns.h"

using namespace picture;

extern "C" void DrawRle(uint8_t* dest, const uint8_t* block, int32_t stride) {
    DrawRleWith<kSimdDefault>(dest, block, stride, nullptr);
}
