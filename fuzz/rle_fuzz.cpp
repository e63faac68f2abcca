// The resource parser, the block validator and whole-picture drawing: a block
// that passes CheckRleBlock is copied to exactly `size` bytes and drawn into
// buffers of exactly its area, both stride directions, so any read past the
// columns or write outside the picture stops the fuzzer; the clipped routine
// over the whole picture must equal DrawRle, keyed drawing the opaque one
// with the key colour left out, also at strides that draw in column groups.
#include <cstdint>
#include <cstring>
#include <vector>

#include "picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PictureResource resource{};
    const bool isResource = ParsePictureResource(data, size, 0, &resource) == PICTURE_OK;
    PictureInfo info{};
    if (!isResource && CheckRleBlock(data, size, &info) != PICTURE_OK) return 0;
    if (isResource) info = resource.picture;
    const size_t rowBytes = 4 * size_t(info.columns);
    if (rowBytes * info.height > (1u << 22)) return 0;
    const std::vector<uint8_t> block(isResource ? resource.block : data, (isResource ? resource.block : data) + info.size);

    const uint8_t key = size > 4 ? data[4] : 0;
    std::vector<uint8_t> opaque(rowBytes * info.height), clipped(opaque.size()), keyed(opaque.size(), key);
    DrawRle(opaque.data(), block.data(), int32_t(rowBytes));
    DrawRleClipped(clipped.data(), block.data(), int32_t(rowBytes), 0, 0, info.width, info.height);
    uint8_t* lastRow = keyed.data() + (info.height - 1) * rowBytes;
    DrawRleKeyed(uint32_t(key) << 24, lastRow, block.data(), -int32_t(rowBytes));
    if (opaque != clipped) __builtin_trap();
    for (size_t r = 0; r < info.height; ++r)
        for (size_t i = 0; i < rowBytes; ++i)
            if (lastRow[ptrdiff_t(i) - ptrdiff_t(r * rowBytes)] != opaque[r * rowBytes + i]) __builtin_trap();

    // Rows a power of two (1024 at least) bytes apart are drawn in column
    // groups: the clipped draw over the whole picture, and the keyed one over
    // the key colour, must again give the opaque picture.
    size_t wide = 1024;
    while (wide < rowBytes) wide *= 2;
    if (wide * info.height > (1u << 23)) return 0;
    std::vector<uint8_t> grouped(wide * (info.height - 1) + rowBytes), groupedKeyed(grouped.size(), key);
    DrawRleClipped(grouped.data(), block.data(), int32_t(wide), 0, 0, info.width, info.height);
    DrawRleKeyed(uint32_t(key) << 24, groupedKeyed.data(), block.data(), int32_t(wide));
    for (size_t r = 0; r < info.height; ++r)
        if (std::memcmp(&grouped[r * wide], &opaque[r * rowBytes], rowBytes) != 0 ||
            std::memcmp(&groupedKeyed[r * wide], &opaque[r * rowBytes], rowBytes) != 0)
            __builtin_trap();
    return 0;
}
