// rle_encode.cpp - the column-RLE encoder: each stretch of equal cells down a
// column folded into the fewest runs.
#include "picture.h"

#include "cell.h"

using namespace picture;

namespace {

constexpr uint32_t kMaxSide = 65535;      // the header's 16-bit fields
constexpr uint32_t kLongestRun = 512;     // cells of one run: a literal and 511 repeats
constexpr uint32_t kOneByteCounts = 255;  // repeats a single count byte holds

// Appends to the caller's buffer, never at or past `capacity`.
struct BlockWriter {
    uint8_t* out;
    size_t capacity;
    size_t size = 0;

    bool Fits(size_t bytes) const { return capacity - size >= bytes; }
    void U16(uint32_t v) {
        out[size++] = uint8_t(v);
        out[size++] = uint8_t(v >> 8);
    }
    void Cell(uint32_t cell) {
        StoreCell(out + size, cell);
        size += 4;
    }
    // A literal, and for a stretch of more than one cell the marker and the
    // count of its repeats; false when it does not fit.
    bool Stretch(uint32_t cell, uint32_t cells) {
        const uint32_t repeats = cells - 1;
        const size_t bytes = repeats == 0 ? 4 : repeats <= kOneByteCounts ? 9 : 10;
        if (!Fits(bytes)) return false;
        Cell(cell);
        if (repeats == 0) return true;
        Cell(cell);  // the run marker
        if (repeats <= kOneByteCounts) {
            out[size++] = uint8_t(repeats);
        } else {
            out[size++] = 0;
            out[size++] = uint8_t(repeats - 256);
        }
        return true;
    }
};

// One column: its top cell at `top`, rows `stride` bytes apart.
bool EncodeColumn(const uint8_t* top, ptrdiff_t stride, uint32_t height, BlockWriter& out) {
    for (uint32_t row = 0; row < height;) {
        const uint32_t cell = LoadCell(top + ptrdiff_t(row) * stride);
        uint32_t cells = 1;
        while (cells < kLongestRun && row + cells < height && LoadCell(top + ptrdiff_t(row + cells) * stride) == cell)
            ++cells;
        if (!out.Stretch(cell, cells)) return false;
        row += cells;
    }
    return true;
}

bool SizeFits(uint32_t width, uint32_t height) { return width >= 4 && width <= kMaxSide && height >= 1 && height <= kMaxSide; }

}  // namespace

extern "C" size_t EncodeRleBlockBound(uint32_t width, uint32_t height) {
    if (!SizeFits(width, height)) return 0;
    const uint64_t perColumn = 4 * uint64_t(height) + height / 2;  // every cell in a run of two: 9 bytes for 8
    const uint64_t bound = 4 + uint64_t(width >> 2) * perColumn;
    return bound > SIZE_MAX ? 0 : size_t(bound);
}

extern "C" int64_t EncodeRleBlock(const uint8_t* pixels, int32_t stride, uint32_t width, uint32_t height,
                                  uint8_t* output, size_t capacity) {
    if (!SizeFits(width, height)) return RLE_ENCODE_ERROR_BAD_SIZE;
    if (pixels == nullptr || (output == nullptr && capacity != 0)) return RLE_ENCODE_ERROR_NULL_ARGUMENT;
    BlockWriter out{output, capacity};
    if (!out.Fits(4)) return RLE_ENCODE_ERROR_OUTPUT_TOO_SMALL;
    out.U16(width);
    out.U16(height);
    for (uint32_t column = 0; column < width >> 2; ++column)
        if (!EncodeColumn(pixels + 4 * size_t(column), stride, height, out)) return RLE_ENCODE_ERROR_OUTPUT_TOO_SMALL;
    return int64_t(out.size);
}

extern "C" const char* EncodeRleBlockErrorText(int64_t result) {
    if (result >= 0) return "no error";
    switch (result) {
    case RLE_ENCODE_ERROR_NULL_ARGUMENT:
        return "pixels or output buffer missing";
    case RLE_ENCODE_ERROR_OUTPUT_TOO_SMALL:
        return "the picture block does not fit in the output buffer";
    case RLE_ENCODE_ERROR_BAD_SIZE:
        return "a picture block is 4..65535 pixels wide and 1..65535 rows tall";
    }
    return "unknown column-RLE encoder error";
}
