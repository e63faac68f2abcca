// The wave copy behind its checks: random parameters and raw blocks, an
// exactly sized block and destination. A call the checks pass must draw
// inside both; one they refuse must write nothing.
#include <cstring>
#include <memory>

#include "picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    auto u16 = [&](size_t at) { return uint32_t(data[at] | data[at + 1] << 8); };
    const uint32_t x = u16(0) % 300, y = u16(2) % 300, width = u16(4) % 300, height = u16(6) % 300;
    const int32_t amplitude = int32_t(u16(8)) - 32768, phaseStep = int32_t(u16(10)) - 32768;
    const uint32_t phase = u16(12) % 2100, pad = data[14] % 8;
    const bool upwards = (data[15] & 1) != 0;
    const size_t length = size - 16;
    const auto block = std::make_unique<uint8_t[]>(length);
    std::memcpy(block.get(), data + 16, length);

    const size_t rowBytes = 4 * size_t(width >> 2) + pad, area = rowBytes * height;
    const auto dest = std::make_unique<uint8_t[]>(area + 1);  // one byte more than the area: it must stay
    std::memset(dest.get(), 0xEE, area + 1);
    const int32_t stride = upwards ? -int32_t(rowBytes) : int32_t(rowBytes);
    const PictureTarget target{dest.get(), area, upwards && height != 0 ? area - rowBytes : 0, stride};
    const PictureError e = DrawRawWaveChecked(&target, block.get(), length, x, y, width, height, amplitude, phaseStep, phase);
    for (size_t i = 0; i <= area; ++i) {
        const bool drawable = e == PICTURE_OK && i < area && i % rowBytes < rowBytes - pad;
        if (!drawable && dest[i] != 0xEE) __builtin_trap();
    }
    return 0;
}
