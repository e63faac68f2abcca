// draw_keyed.cpp - whole pictures drawn over the destination, leaving out
// every pixel of one key colour.
#include "picture.h"

#include "columns.h"

using namespace picture;

extern "C" void DrawRleKeyed(uint32_t key, uint8_t* dest, const uint8_t* block, int32_t stride) {
    // Only the top byte counts: 0x2A000000 and 0x2A123456 both give 0x2A.
    const uint8_t k = uint8_t(key >> 24);
    DrawRleWith<kSimdDefault>(dest, block, stride, &k);
}

extern "C" void DrawRawKeyed(uint32_t key, uint8_t* dest, const uint8_t* block, int32_t stride) {
    const uint8_t k = uint8_t(key >> 24);
    const uint32_t keyCell = RepeatByte(k);
    // Whole groups of four pixels: a width of 10 gives 2.
    const uint32_t groups = ReadU16(block) >> 2;
    const uint32_t height = ReadU16(block + 2);
    const uint8_t* in = block + 4;
    Rows out{dest, 0, stride};
    for (uint32_t r = 0; r < height; ++r, out.next()) {
        uint8_t* row = out.at();
        // The source pointer runs on from row to row without a reset, since the rows lie back to
        // back; only the destination steps by stride.
        for (uint32_t g = 0; g < groups; ++g, in += 4) StoreCellUnlessKey(row + 4 * g, LoadCell(in), k, keyCell);
    }
}
