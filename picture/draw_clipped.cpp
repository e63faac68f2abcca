// draw_clipped.cpp - a source rectangle of a column-RLE picture, in whole
// columns, wrapping once past the picture's right edge; opaque or keyed.
#include "picture.h"

#include "column_groups.h"

using namespace picture;

namespace {

// The source rectangle in columns, after the checks every call makes.
struct ColumnSpan {
    uint32_t first;    // c0: the first picture column drawn
    uint32_t count;    // n: the number of columns drawn
    uint32_t wrapped;  // m: of those, how many come from columns 0 onwards
};

// Refuses (returns false for) a rectangle that reaches below the picture,
// and any call outside the limits that would make the walk leave the
// picture: no columns or rows, a first column beyond the picture, more
// than one wrap. Sums are taken without overflow.
bool SpanOf(const uint8_t* block, uint32_t x, uint32_t y, uint32_t width, uint32_t height, ColumnSpan& span) {
    const uint32_t columns = ReadU16(block) >> 2;
    const uint32_t pictureHeight = ReadU16(block + 2);
    if (uint64_t(y) + height > pictureHeight) return false;
    uint32_t c0 = x >> 2;
    if (c0 == columns) c0 = 0;
    const uint32_t n = width >> 2;
    if (n == 0 || height == 0 || c0 > columns || uint64_t(c0) + n > 2 * uint64_t(columns)) return false;
    span = {c0, n, c0 + n > columns ? c0 + n - columns : 0};
    return true;
}

// Draws `count` picture columns from `firstColumn` into destination columns
// from `destColumn`, rows y .. y + height - 1 of each; storeRow(to, cells,
// count) writes one decoded row of a group.
template <class StoreRow>
void DrawPass(uint8_t* dest, const uint8_t* block, int32_t stride, uint32_t firstColumn, uint32_t count,
              uint32_t destColumn, uint32_t y, uint32_t height, const StoreRow& storeRow) {
    const uint32_t pictureHeight = ReadU16(block + 2);
    const uint8_t* in = block + 4;
    for (uint32_t c = 0; c < firstColumn; ++c) in = SkipColumn(in, pictureHeight);
    uint8_t* const left = dest + ptrdiff_t(4) * destColumn;
    DrawColumnGroups(in, pictureHeight, y, height, count,
                     [&](uint32_t row, const uint32_t* cells, uint32_t first, uint32_t n) {
                         storeRow(left + ptrdiff_t(row) * stride + ptrdiff_t(4) * first, cells, n);
                     });
}

template <class StoreRow>
void DrawClipped(uint8_t* dest, const uint8_t* block, int32_t stride, uint32_t x, uint32_t y, uint32_t width,
                 uint32_t height, const StoreRow& storeRow) {
    ColumnSpan span{};
    if (!SpanOf(block, x, y, width, height, span)) return;
    const uint32_t unwrapped = span.count - span.wrapped;
    DrawPass(dest, block, stride, span.first, unwrapped, 0, y, height, storeRow);
    if (span.wrapped > 0) DrawPass(dest, block, stride, 0, span.wrapped, unwrapped, y, height, storeRow);
}

}  // namespace

extern "C" void DrawRleClipped(uint8_t* dest, const uint8_t* block, int32_t stride, uint32_t x, uint32_t y,
                               uint32_t width, uint32_t height) {
    DrawClipped(dest, block, stride, x, y, width, height,
                [](uint8_t* to, const uint32_t* cells, uint32_t count) { StoreCells(to, cells, count); });
}

extern "C" void DrawRleKeyedClipped(uint32_t key, uint8_t* dest, const uint8_t* block, int32_t stride, uint32_t x,
                                    uint32_t y, uint32_t width, uint32_t height) {
    const uint8_t k = uint8_t(key >> 24);
    const uint32_t keyCell = RepeatByte(k);
    DrawClipped(dest, block, stride, x, y, width, height, [k, keyCell](uint8_t* to, const uint32_t* cells, uint32_t count) {
        StoreCellsKeyed(to, cells, count, k, keyCell);
    });
}
