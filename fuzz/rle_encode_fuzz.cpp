// The column-RLE encoder: any picture (width 4..64 and the colour count from
// the first two bytes, pixels from the rest, read top-down or bottom-up),
// encoded into a heap block of exactly the bound, must pass CheckRleBlock
// using every byte it wrote, draw back to its coded pixels, and be refused
// with one byte less of room.
#include <cstring>
#include <memory>
#include <vector>

#include "picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint32_t width = 4 + data[0] % 61;
    const bool bottomUp = data[1] & 1;
    const uint32_t colours = 1 + (data[1] >> 1) % 4;  // few colours, so that runs form
    const size_t height = (size - 2) / width;
    if (height == 0 || height > 65535) return 0;
    const auto pixels = std::make_unique<uint8_t[]>(width * height);
    for (size_t i = 0; i < width * height; ++i) pixels[i] = uint8_t(data[2 + i] % colours);

    const int32_t stride = bottomUp ? -int32_t(width) : int32_t(width);
    const uint8_t* top = pixels.get() + (bottomUp ? (height - 1) * width : 0);
    const size_t bound = EncodeRleBlockBound(width, uint32_t(height));
    const auto block = std::make_unique<uint8_t[]>(bound);
    const int64_t written = EncodeRleBlock(top, stride, width, uint32_t(height), block.get(), bound);
    if (written < 0 || uint64_t(written) > bound) __builtin_trap();

    PictureInfo info{};
    if (CheckRleBlock(block.get(), size_t(written), &info) != PICTURE_OK || info.size != size_t(written))
        __builtin_trap();
    const size_t rowBytes = 4 * (width >> 2);
    std::vector<uint8_t> drawn(rowBytes * height);
    DrawRle(drawn.data(), block.get(), int32_t(rowBytes));
    for (size_t y = 0; y < height; ++y)
        if (std::memcmp(&drawn[y * rowBytes], top + ptrdiff_t(y) * stride, rowBytes) != 0) __builtin_trap();

    const auto small = std::make_unique<uint8_t[]>(size_t(written) - 1);
    if (EncodeRleBlock(top, stride, width, uint32_t(height), small.get(), size_t(written) - 1) !=
        RLE_ENCODE_ERROR_OUTPUT_TOO_SMALL)
        __builtin_trap();
    return 0;
}
