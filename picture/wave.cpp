// wave.cpp - the wave copy of raw source rectangles and its cosine table.
#include "picture.h"

#include <cstring>

#include "cell.h"

using namespace picture;

// Pair i: the nearest integers to 1000 cos(2 pi i / 256) and 1000 sin(2 pi i / 256).
extern "C" const int32_t CosSinTable[512] = {
    1000, 0, 1000, 25, 999, 49, 997, 74,
    995, 98, 992, 122, 989, 147, 985, 171,
    981, 195, 976, 219, 970, 243, 964, 267,
    957, 290, 950, 314, 942, 337, 933, 360,
    924, 383, 914, 405, 904, 428, 893, 450,
    882, 471, 870, 493, 858, 514, 845, 535,
    831, 556, 818, 576, 803, 596, 788, 615,
    773, 634, 757, 653, 741, 672, 724, 690,
    707, 707, 690, 724, 672, 741, 653, 757,
    634, 773, 615, 788, 596, 803, 576, 818,
    556, 831, 535, 845, 514, 858, 493, 870,
    471, 882, 450, 893, 428, 904, 405, 914,
    383, 924, 360, 933, 337, 942, 314, 950,
    290, 957, 267, 964, 243, 970, 219, 976,
    195, 981, 171, 985, 147, 989, 122, 992,
    98, 995, 74, 997, 49, 999, 25, 1000,
    0, 1000, -25, 1000, -49, 999, -74, 997,
    -98, 995, -122, 992, -147, 989, -171, 985,
    -195, 981, -219, 976, -243, 970, -267, 964,
    -290, 957, -314, 950, -337, 942, -360, 933,
    -383, 924, -405, 914, -428, 904, -450, 893,
    -471, 882, -493, 870, -514, 858, -535, 845,
    -556, 831, -576, 818, -596, 803, -615, 788,
    -634, 773, -653, 757, -672, 741, -690, 724,
    -707, 707, -724, 690, -741, 672, -757, 653,
    -773, 634, -788, 615, -803, 596, -818, 576,
    -831, 556, -845, 535, -858, 514, -870, 493,
    -882, 471, -893, 450, -904, 428, -914, 405,
    -924, 383, -933, 360, -942, 337, -950, 314,
    -957, 290, -964, 267, -970, 243, -976, 219,
    -981, 195, -985, 171, -989, 147, -992, 122,
    -995, 98, -997, 74, -999, 49, -1000, 25,
    -1000, 0, -1000, -25, -999, -49, -997, -74,
    -995, -98, -992, -122, -989, -147, -985, -171,
    -981, -195, -976, -219, -970, -243, -964, -267,
    -957, -290, -950, -314, -942, -337, -933, -360,
    -924, -383, -914, -405, -904, -428, -893, -450,
    -882, -471, -870, -493, -858, -514, -845, -535,
    -831, -556, -818, -576, -803, -596, -788, -615,
    -773, -634, -757, -653, -741, -672, -724, -690,
    -707, -707, -690, -724, -672, -741, -653, -757,
    -634, -773, -615, -788, -596, -803, -576, -818,
    -556, -831, -535, -845, -514, -858, -493, -870,
    -471, -882, -450, -893, -428, -904, -405, -914,
    -383, -924, -360, -933, -337, -942, -314, -950,
    -290, -957, -267, -964, -243, -970, -219, -976,
    -195, -981, -171, -985, -147, -989, -122, -992,
    -98, -995, -74, -997, -49, -999, -25, -1000,
    0, -1000, 25, -1000, 49, -999, 74, -997,
    98, -995, 122, -992, 147, -989, 171, -985,
    195, -981, 219, -976, 243, -970, 267, -964,
    290, -957, 314, -950, 337, -942, 360, -933,
    383, -924, 405, -914, 428, -904, 450, -893,
    471, -882, 493, -870, 514, -858, 535, -845,
    556, -831, 576, -818, 596, -803, 615, -788,
    634, -773, 653, -757, 672, -741, 690, -724,
    707, -707, 724, -690, 741, -672, 757, -653,
    773, -634, 788, -615, 803, -596, 818, -576,
    831, -556, 845, -535, 858, -514, 870, -493,
    882, -471, 893, -450, 904, -428, 914, -405,
    924, -383, 933, -360, 942, -337, 950, -314,
    957, -290, 964, -267, 970, -243, 976, -219,
    981, -195, 985, -171, 989, -147, 992, -122,
    995, -98, 997, -74, 999, -49, 1000, -25,
};

namespace {

constexpr uint32_t kTableBytes = sizeof CosSinTable;  // 2048
constexpr uint32_t kOffsetMask = kTableBytes - 1;
constexpr int64_t kShiftDivisor = 10000;  // entry x amplitude / 10000: amplitude in tenths of a pixel

// The table read as little-endian bytes: the entry for byte offset h is the
// number in bytes h .. h + 3. The wave's phases are multiples of 4 and read
// whole entries; any other offset is read byte by byte, wrapping inside the
// table, so that no phase can read beyond it.
int32_t TableEntryAt(uint32_t h) {
    h &= kOffsetMask;
    if ((h & 3) == 0) return CosSinTable[h >> 2];
    uint32_t v = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t b = (h + k) & kOffsetMask;
        v |= ((uint32_t(CosSinTable[b >> 2]) >> (8 * (b & 3))) & 0xFF) << (8 * k);
    }
    return int32_t(v);
}

// The sideways shift of a row: the product in 64 bits, truncated toward zero.
int64_t RowShift(uint32_t h, int32_t amplitude) { return int64_t(TableEntryAt(h)) * amplitude / kShiftDivisor; }

}  // namespace

extern "C" void DrawRawWave(uint8_t* dest, const uint8_t* block, int32_t stride, uint32_t x, uint32_t y,
                            uint32_t width, uint32_t height, int32_t amplitude, int32_t phaseStep, uint32_t phase) {
    const int64_t sourceStride = ReadU16(block);  // only W is read, never the height field
    const size_t rowBytes = size_t(4) * (width >> 2);
    const uint8_t* pixels = block + 4;  // one flat sequence: a shift may cross into the next row
    const ptrdiff_t step = stride;
    uint8_t* out = dest;
    uint32_t h = phase;
    if (rowBytes == 0) return;
    for (uint32_t r = 0; r < height; ++r) {
        const int64_t from = (int64_t(y) + r) * sourceStride + x + RowShift(h, amplitude);
        std::memcpy(out, pixels + from, rowBytes);
        out += step;
        h = (h + uint32_t(phaseStep)) & kOffsetMask;
    }
}

extern "C" PictureError CheckRawWave(const PictureInfo* picture, uint32_t x, uint32_t y, uint32_t width,
                                     uint32_t height, int32_t amplitude, int32_t phaseStep, uint32_t phase) {
    if (picture == nullptr) return PICTURE_ERROR_NULL_ARGUMENT;
    if (height == 0) return PICTURE_ERROR_RECT_EMPTY;
    if ((phase & 3) != 0 || phase > kTableBytes - 4 || (phaseStep & 3) != 0) return PICTURE_ERROR_WAVE_PHASE;
    const int64_t rowBytes = int64_t(4) * (width >> 2);
    if (rowBytes == 0) return PICTURE_OK;  // nothing is read
    const int64_t W = picture->width;
    const int64_t pixelBytes = W * picture->height;
    // Entries stay within +-1000, so each shift is within +-|amplitude| / 10;
    // the loop ends at the first row outside, at most about H + shift / W rows.
    uint32_t h = phase;
    for (uint32_t r = 0; r < height; ++r) {
        const int64_t from = (int64_t(y) + r) * W + x + RowShift(h, amplitude);
        if (from < 0 || from + rowBytes > pixelBytes) return PICTURE_ERROR_RECT_OUTSIDE;
        h = (h + uint32_t(phaseStep)) & kOffsetMask;
    }
    return PICTURE_OK;
}

extern "C" PictureError DrawRawWaveChecked(const PictureTarget* target, const uint8_t* block, size_t length,
                                           uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                           int32_t amplitude, int32_t phaseStep, uint32_t phase) {
    if (target == nullptr) return PICTURE_ERROR_NULL_ARGUMENT;
    PictureInfo info{};
    PictureError e = CheckRawBlock(block, length, &info);
    if (e == PICTURE_OK) e = CheckRawWave(&info, x, y, width, height, amplitude, phaseStep, phase);
    if (e == PICTURE_OK) e = CheckDestination(target, 4 * (width >> 2), height);
    if (e == PICTURE_OK) DrawRawWave(target->pixels + target->origin, block, target->stride, x, y, width, height,
                                     amplitude, phaseStep, phase);
    return e;
}
