// The LZ decoder fed in random pieces into an exactly sized buffer with its
// bounds set: it must never touch memory outside the buffer or read beyond a
// piece, and any chunking must give what one whole chunk gives.
#include <algorithm>
#include <cstring>
#include <memory>

#include "picture.h"

namespace {

struct Result {
    std::unique_ptr<uint8_t[]> out;
    size_t written;
    int32_t error;
};

// Each piece is copied to its own heap block so that a read past it is caught;
// seed 0 feeds the stream whole.
Result Decode(const uint8_t* stream, size_t size, size_t capacity, uint32_t seed) {
    Result r{std::make_unique<uint8_t[]>(capacity), 0, 0};  // zeroed, never null, exactly sized
    LzBeginStream(r.out.get(), capacity);
    for (size_t at = 0; at < size;) {
        size_t piece = size;
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            piece = std::min<size_t>(size - at, 1 + (seed >> 16) % 33);
        }
        const auto copy = std::make_unique<uint8_t[]>(piece);
        std::memcpy(copy.get(), stream + at, piece);
        DecodeLzChunk(copy.get(), uint32_t(piece));
        at += piece;
    }
    r.written = size_t(LzState.output - r.out.get());
    r.error = LzState.error;
    if (r.written > capacity) __builtin_trap();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const size_t capacity = (data[0] | data[1] << 8) % 6000;
    const uint32_t seed = data[2] | uint32_t(data[3]) << 8;
    const Result whole = Decode(data + 4, size - 4, capacity, 0);
    const Result pieces = Decode(data + 4, size - 4, capacity, seed | 1);
    if (whole.written != pieces.written || whole.error != pieces.error ||
        std::memcmp(whole.out.get(), pieces.out.get(), capacity) != 0)
        __builtin_trap();
    return 0;
}
