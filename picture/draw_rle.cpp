// draw_rle.cpp - opaque drawing of a whole column-RLE picture.
#include "picture.h"

#include "cell.h"

using namespace picture;

extern "C" void DrawRle(uint8_t* dest, const uint8_t* block, int32_t stride) {
    const uint32_t width = ReadU16(block);
    const uint32_t height = ReadU16(block + 2);
    const uint32_t columns = width >> 2;
    const uint8_t* in = block + 4;
    if (height == 0) return;  // no rows: nothing is coded, nothing is drawn

    for (uint32_t c = 0; c < columns; ++c) {
        Rows out{dest, ptrdiff_t(4) * c, stride};
        uint32_t rowsLeft = height;
        uint32_t value = LoadCell(in);  // rule 1: a column opens with a literal
        in += 4;
        for (;;) {
            StoreCell(out.at(), value);
            out.next();
            if (--rowsLeft == 0) break;

            const uint32_t next = LoadCell(in);
            in += 4;
            if (next != value) {  // a new literal cell
                value = next;
                continue;
            }
            // A run marker: the count adds n more rows of the same value. A
            // count that overshoots the column (a broken block) is cut at the
            // column's end so nothing lands outside the picture.
            uint32_t n = ReadRunCount(in);
            if (n > rowsLeft) n = rowsLeft;
            rowsLeft -= n;
            for (; n != 0; --n) {
                StoreCell(out.at(), value);
                out.next();
            }
            if (rowsLeft == 0) break;
            value = LoadCell(in);  // rule 3: after a run, always a literal
            in += 4;
        }
    }
}
