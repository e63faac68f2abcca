// Clipped drawing, opaque and keyed: a source rectangle, a key, a stride
// direction and whether rows lie packed or 2048 bytes apart (drawn in column
// groups) taken from the input, then a column-RLE block. Calls that pass the
// checks draw into a buffer of exactly the rectangle's area and must match
// the same window of a full decode (wrap included); the unchecked routines
// given any rectangle on a valid block write nothing outside it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint32_t x = in.ConsumeIntegralInRange<uint32_t>(0, 80), y = in.ConsumeIntegralInRange<uint32_t>(0, 600);
    const uint32_t width = in.ConsumeIntegralInRange<uint32_t>(0, 160), height = in.ConsumeIntegralInRange<uint32_t>(0, 600);
    const uint8_t key = in.ConsumeIntegral<uint8_t>();
    const bool bottomUp = in.ConsumeBool();
    const bool grouped = in.ConsumeBool();  // rows 2048 bytes apart: drawn in column groups
    const std::vector<uint8_t> block = in.ConsumeRemainingBytes<uint8_t>();
    PictureInfo info{};
    if (CheckRleBlock(block.data(), block.size(), &info) != PICTURE_OK) return 0;
    const uint32_t rowBytes = 4 * (width >> 2), fullBytes = 4 * info.columns;
    if (size_t(fullBytes) * info.height > (1u << 22)) return 0;
    // Rows of the area, top to bottom in picture order, in a buffer of exactly its size.
    const uint32_t pitch = grouped ? 2048 : rowBytes;
    std::vector<uint8_t> opaque(height ? size_t(pitch) * (height - 1) + rowBytes : 0, 0xEE), keyed(opaque);
    const size_t first = bottomUp && height ? size_t(height - 1) * pitch : 0;
    const int32_t stride = bottomUp ? -int32_t(pitch) : int32_t(pitch);
    const PictureTarget target{opaque.data(), opaque.size(), first, stride};
    const bool valid = DrawRleClippedChecked(&target, block.data(), block.size(), x, y, width, height) == PICTURE_OK;
    DrawRleKeyedClipped(uint32_t(key) << 24, keyed.data() + first, block.data(), stride, x, y, width, height);
    if (!valid) {  // refused calls write nothing at all
        for (const uint8_t b : keyed)
            if (b != 0xEE) __builtin_trap();
        return 0;
    }

    std::vector<uint8_t> full(size_t(fullBytes) * info.height);
    DrawRle(full.data(), block.data(), int32_t(fullBytes));
    const uint32_t c0 = (x >> 2) == info.columns ? 0 : x >> 2;
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t j = 0; j < rowBytes; ++j) {
            const uint8_t want = full[size_t(y + r) * fullBytes + 4 * ((c0 + j / 4) % info.columns) + j % 4];
            const size_t at = first + ptrdiff_t(r) * stride + j;
            if (opaque[at] != want || keyed[at] != (want == key ? 0xEE : want)) __builtin_trap();
        }
    return 0;
}
