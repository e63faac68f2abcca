// The LZ compressor round trip: any input, either level, compressed into a
// buffer of exactly the bound (a heap block of its own, so a write past it
// is caught), must come back whole through the checked decoder, fed in
// pieces; one byte less of capacity than the stream needs must be refused.
#include <algorithm>
#include <cstring>
#include <memory>

#include "picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int32_t level = data[0] & 1 ? LZ_LEVEL_BEST : LZ_LEVEL_FAST;
    const size_t piece = 1 + (data[0] >> 1);  // 1..128 bytes per decoder call
    const uint8_t* input = data + 1;
    const size_t inputSize = size - 1;

    const size_t bound = LzCompressBound(inputSize);
    const auto stream = std::make_unique<uint8_t[]>(bound);
    const int32_t written = LzCompress(input, inputSize, stream.get(), bound, level);
    if (written < 0 || size_t(written) > bound) __builtin_trap();

    const auto out = std::make_unique<uint8_t[]>(inputSize + 1);
    LzBeginStream(out.get(), inputSize);
    for (size_t at = 0; at < size_t(written); at += piece) {
        const size_t n = std::min(piece, size_t(written) - at);
        const auto copy = std::make_unique<uint8_t[]>(n);
        std::memcpy(copy.get(), stream.get() + at, n);
        if (DecodeLzChunk(copy.get(), uint32_t(n)) != LZ_OK) __builtin_trap();
    }
    if (size_t(LzState.output - out.get()) != inputSize || LzState.resume == LZ_RESUME_SECOND_CODE_BYTE ||
        (inputSize != 0 && std::memcmp(out.get(), input, inputSize) != 0))
        __builtin_trap();

    if (written > 0) {
        const auto small = std::make_unique<uint8_t[]>(size_t(written) - 1);
        if (LzCompress(input, inputSize, small.get(), size_t(written) - 1, level) != LZ_COMPRESS_ERROR_OUTPUT_TOO_SMALL)
            __builtin_trap();
    }
    return 0;
}
