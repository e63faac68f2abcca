// The LZ decoder as an engine calls it, with no output bound, and with only
// the start bound. The checked decoder first reads the stream into room for
// all it can give, which tells the output's size and where a reference
// first reaches before the start. The unchecked decoder trusts its data, so
// only the stream's bytes before that one go to it; with the start bound
// the whole stream goes, and the decoder must refuse that reference. Into a
// heap block of exactly the good output's size, fed in random pieces each
// copied to a heap block of its own, DecodeLz must then write the same
// bytes and leave the same place, touching no byte outside either.
#include <algorithm>
#include <cstring>
#include <memory>

#include "picture.h"

namespace {

// Feeds stream[0 .. length) to the decoder as it stands, in pieces whose
// sizes come from `seed`.
void FeedInPieces(const uint8_t* stream, size_t length, uint32_t seed) {
    for (size_t at = 0; at < length;) {
        seed = seed * 1103515245u + 12345u;
        const size_t limit = seed & 0x10000 ? 5000 : 40;  // pieces long enough for the wide path, and short ones
        const size_t piece = std::min<size_t>(length - at, 1 + (seed >> 17) % limit);
        const auto copy = std::make_unique<uint8_t[]>(piece);
        std::memcpy(copy.get(), stream + at, piece);
        LzState.input = copy.get();
        LzState.inputCount = uint32_t(piece);
        DecodeLz();
        at += piece;
    }
}

bool SamePlace(const struct LzState& a, const struct LzState& b) {
    return a.flagBitsLeft == b.flagBitsLeft && a.flagByte == b.flagByte && a.pendingCode == b.pendingCode &&
           a.resume == b.resume && a.error == b.error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t seed = data[0] | uint32_t(data[1]) << 8;
    const uint8_t* const stream = data + 2;
    const size_t whole = size - 2;

    // One byte per call (the item-by-item path alone), into at most 16
    // bytes of output for the 2 bytes of a reference.
    const size_t room = 8 * whole;
    const auto checked = std::make_unique<uint8_t[]>(room + 1);  // zeroed, never null
    const auto decodeChecked = [&](size_t length) {
        LzBeginStream(checked.get(), room);
        for (size_t at = 0; at < length; ++at)
            if (DecodeLzChunk(stream + at, 1) != LZ_OK) return at;
        return length;
    };
    const size_t good = decodeChecked(whole);
    const struct LzState refused = LzState;  // where the whole stream leaves it, stopped or not
    if (good < whole) {
        std::memset(checked.get(), 0, room);
        if (decodeChecked(good) != good) __builtin_trap();
    }
    const struct LzState expected = LzState;
    const size_t produced = size_t(expected.output - checked.get());

    // No bounds: the good bytes only.
    {
        const auto out = std::make_unique<uint8_t[]>(produced);  // zeroed, as the room was
        LzState = {};
        LzState.output = out.get();
        FeedInPieces(stream, good, seed);
        if (size_t(LzState.output - out.get()) != produced || std::memcmp(out.get(), checked.get(), produced) != 0 ||
            !SamePlace(LzState, expected))
            __builtin_trap();
    }

    // The start bound alone: the whole stream, its bad reference refused
    // with nothing of it written.
    {
        const auto out = std::make_unique<uint8_t[]>(produced);
        LzState = {};
        LzState.output = out.get();
        LzState.outputStart = out.get();
        FeedInPieces(stream, whole, seed);
        if (size_t(LzState.output - out.get()) != produced || std::memcmp(out.get(), checked.get(), produced) != 0 ||
            !SamePlace(LzState, refused))
            __builtin_trap();
    }
    return 0;
}
