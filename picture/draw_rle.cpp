// draw_rle.cpp - opaque drawing of a whole column-RLE picture.
#include "picture.h"

#include "column_groups.h"

using namespace picture;

extern "C" void DrawRle(uint8_t* dest, const uint8_t* block, int32_t stride) {
    const uint32_t width = ReadU16(block);
    const uint32_t height = ReadU16(block + 2);
    if (height == 0) return;  // no rows: nothing is coded, nothing is drawn
    DrawColumnGroups(block + 4, height, 0, height, width >> 2,
                     [dest, stride](uint32_t y, const uint32_t* cells, uint32_t first, uint32_t count) {
                         StoreCells(dest + ptrdiff_t(y) * stride + ptrdiff_t(4) * first, cells, count);
                     });
}
