// Masked drawing of validated pictures into exactly sized buffers: every
// pixel the stipple lets through ends as DrawRle draws it, every other pixel,
// and everything outside the picture's area, stays as it was.
#include <cstring>
#include <memory>

#include "picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint32_t pattern = data[0] | uint32_t(data[1]) << 8, pad = data[2] % 5;
    const bool keyed = (data[3] & 1) != 0, upwards = (data[3] & 2) != 0;
    const size_t length = size - 4;
    const auto block = std::make_unique<uint8_t[]>(length);  // exactly sized: a read past it is caught
    std::memcpy(block.get(), data + 4, length);
    PictureInfo info{};
    if (CheckRleBlock(block.get(), length, &info) != PICTURE_OK || size_t(info.width) * info.height > (1u << 20)) return 0;

    const size_t rowBytes = 4 * size_t(info.columns) + pad, area = rowBytes * info.height;
    const auto masked = std::make_unique<uint8_t[]>(area), opaque = std::make_unique<uint8_t[]>(area);
    std::memset(masked.get(), 0xEE, area);
    std::memset(opaque.get(), 0xEE, area);
    const int32_t stride = upwards ? -int32_t(rowBytes) : int32_t(rowBytes);
    const PictureTarget target{masked.get(), area, upwards ? area - rowBytes : 0, stride};
    SetMaskEffect(1, pattern, 1);
    if ((keyed ? DrawRleMaskedKeyedChecked : DrawRleMaskedChecked)(&target, block.get(), length) != PICTURE_OK)
        __builtin_trap();
    DrawRle(opaque.get() + target.origin, block.get(), stride);
    for (size_t row = 0; row < info.height; ++row) {  // each pixel as the stipple says, the rest untouched
        const size_t y = upwards ? info.height - 1 - row : row;  // the picture's row
        for (size_t x = 0; x < rowBytes; ++x) {
            const size_t i = row * rowBytes + x, c = x / 4, phase = (c / 2 * info.height + y) % 2;
            const int shift = c % 2 == 0 ? (phase != 0 ? 4 : 12) : (phase != 0 ? 0 : 8);
            const bool drawn = x < rowBytes - pad && (pattern >> shift >> (3 - x % 4) & 1) != 0;
            if (masked[i] != (drawn && !(keyed && opaque[i] == 0x0C) ? opaque[i] : 0xEE)) __builtin_trap();
        }
    }
    if (MaskSteps != 0) __builtin_trap();
    return 0;
}
