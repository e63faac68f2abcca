// Raw pictures: the validator, DrawRaw / DrawRawKeyed of a checked block, and
// the rectangle copies and ClearRect through their checks, each into a buffer
// of exactly its area; rectangle copies must match the source pixels.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "picture.h"

// Splits the input into a rectangle, a key byte, a row direction and a raw block, stopping early
// if the block is refused. An accepted block must draw whole, opaque and keyed. The first
// rectangle call may refuse its rectangle; once it accepts, the pixels are compared and the later
// calls on that target must succeed too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint32_t x = in.ConsumeIntegralInRange<uint32_t>(0, 70), y = in.ConsumeIntegralInRange<uint32_t>(0, 70);
    const uint32_t width = in.ConsumeIntegralInRange<uint32_t>(0, 70), height = in.ConsumeIntegralInRange<uint32_t>(0, 70);
    const uint8_t key = in.ConsumeIntegral<uint8_t>();
    const int32_t sign = in.ConsumeBool() ? -1 : 1;
    const std::vector<uint8_t> block = in.ConsumeRemainingBytes<uint8_t>();
    PictureInfo info{};
    if (CheckRawBlock(block.data(), block.size(), &info) != PICTURE_OK) return 0;
    const std::vector<uint8_t> exact(block.begin(), block.begin() + info.size);  // reads stop at info.size

    std::vector<uint8_t> whole(size_t(info.width) * info.height);
    const PictureTarget all{whole.data(), whole.size(), sign < 0 ? whole.size() - info.width : 0, sign * int32_t(info.width)};
    if (DrawRawChecked(&all, exact.data(), exact.size()) != PICTURE_OK) __builtin_trap();
    if (DrawRawKeyedChecked(uint32_t(key) << 24, &all, exact.data(), exact.size()) != PICTURE_OK) __builtin_trap();

    // Rectangles are copied in whole groups of four pixels: width 7 gives rows of 4 bytes, width 3
    // gives none.
    const uint32_t rowBytes = 4 * (width >> 2);
    std::vector<uint8_t> rect(size_t(rowBytes) * height, 0xEE);
    // With height 0 the buffer is empty, and size minus rowBytes would wrap, so the origin stays
    // 0.
    const PictureTarget area{rect.data(), rect.size(), sign < 0 && height ? rect.size() - rowBytes : 0, sign * int32_t(rowBytes)};
    if (DrawRawKeyedRectChecked(uint32_t(key) << 24, &area, exact.data(), exact.size(), x, y, width, height) != PICTURE_OK) return 0;
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t j = 0; j < rowBytes; ++j) {
            // Pixels follow a 4-byte header, row by row from the top.
            const uint8_t want = exact[4 + size_t(y + r) * info.width + x + j];
            // Upwards with 3 rows of 8 bytes, origin 16 and stride -8 put row 2 at offset 0.
            if (rect[area.origin + ptrdiff_t(r) * area.stride + j] != (want == key ? 0xEE : want)) __builtin_trap();
        }
    if (DrawRawRectChecked(&area, exact.data(), exact.size(), x, y, width, height) != PICTURE_OK) __builtin_trap();
    if (ClearRectChecked(&area, width, height) != PICTURE_OK) __builtin_trap();
    return 0;
}
