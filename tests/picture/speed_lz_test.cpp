// The LZ decoder's whole-group path against a byte-at-a-time reference
// decoder written here: random streams fed whole, in 4 KiB chunks, in random
// pieces and one byte at a time must leave the same output bytes (past the
// decoded end included), the same error and the same state.
#include <gtest/gtest.h>

#include <cstring>

#include "picture.h"
#include "picture_testing.h"

using namespace picture_testing;

namespace {

struct Outcome {
    Bytes buffer;
    size_t produced = 0;
    int32_t error = LZ_OK;
    uint32_t flagBitsLeft = 0, flagByte = 0, pendingCode = 0;
    int32_t resume = 0;
};

// The format read in the plainest way, into a buffer of `capacity` bytes
// filled with 0xEE. Stops at the first error, as the decoder does.
Outcome ReferenceDecode(const Bytes& stream, size_t capacity) {
    Outcome o;
    o.buffer.assign(capacity, 0xEE);
    size_t i = 0, out = 0;
    while (i < stream.size()) {
        const uint8_t flags = stream[i++];
        for (int bit = 7; bit >= 0; --bit) {
            if (i >= stream.size()) return o;
            if (((flags >> bit) & 1) == 0) {
                if (out >= capacity) {
                    o.error = LZ_ERROR_OUTPUT_FULL;
                    return o;
                }
                o.buffer[out++] = stream[i++];
                o.produced = out;
                continue;
            }
            if (i + 1 >= stream.size()) return o;
            const uint32_t code = stream[i] | stream[i + 1] << 8;
            i += 2;
            const size_t distance = code & 0xFFF, length = (code >> 12) + 1;
            if (distance > out) {
                o.error = LZ_ERROR_BEFORE_START;
                return o;
            }
            if (length > capacity - out) {
                o.error = LZ_ERROR_OUTPUT_FULL;
                return o;
            }
            for (size_t k = 0; k < length; ++k, ++out) o.buffer[out] = o.buffer[out - distance];
            o.produced = out;
        }
    }
    return o;
}

// Feeds `stream` in pieces of the sizes `nextPiece` gives.
template <class NextPiece>
Outcome Decode(const Bytes& stream, size_t capacity, NextPiece nextPiece) {
    Outcome o;
    o.buffer.assign(capacity, 0xEE);
    LzBeginStream(o.buffer.data(), capacity);
    size_t at = 0;
    while (at < stream.size() && LzState.error == LZ_OK) {
        const size_t n = std::min(stream.size() - at, nextPiece());
        DecodeLzChunk(stream.data() + at, uint32_t(n));
        at += n;
    }
    o.produced = size_t(LzState.output - o.buffer.data());
    o.error = LzState.error;
    o.flagBitsLeft = LzState.flagBitsLeft;
    o.flagByte = LzState.flagByte;
    o.pendingCode = LzState.pendingCode;
    o.resume = LzState.resume;
    return o;
}

// A random stream: literals, references of every length 1..16 and distance
// 0..4095 (overlapping ones, ones reaching before the start when `wild`),
// stretches of references only, and an odd tail.
Bytes RandomStream(std::mt19937& rng, size_t items, bool wild) {
    Bytes s;
    size_t out = 0;
    for (size_t done = 0; done < items;) {
        const uint8_t flags = uint8_t(rng() % 4 == 0 ? 0xFF : rng());
        s.push_back(flags);
        for (int bit = 7; bit >= 0 && done < items; --bit, ++done) {
            if (((flags >> bit) & 1) == 0) {
                s.push_back(uint8_t(rng() % 6));
                ++out;
                continue;
            }
            const uint32_t length = 1 + rng() % 16;
            uint32_t distance = rng() % 3 == 0 ? rng() % 20 : rng() % 4096;
            if (!wild && distance > out) distance = uint32_t(out == 0 ? 0 : 1 + rng() % out);
            if (!wild && distance > out) distance = 0;
            const uint32_t code = distance | (length - 1) << 12;
            s.push_back(uint8_t(code));
            s.push_back(uint8_t(code >> 8));
            out += length;
        }
    }
    if (rng() % 2) s.push_back(uint8_t(rng()));  // a piece of one more item
    return s;
}

void ExpectSame(const Outcome& expected, const Outcome& actual) {
    EXPECT_EQ(expected.error, actual.error);
    EXPECT_EQ(expected.produced, actual.produced);
    EXPECT_TRUE(SameBytes(expected.buffer, actual.buffer));
}

TEST(SpeedLz, MatchesReferenceWholeInChunksAndByteByByte) {
    std::mt19937 rng = TestRng();
    for (int round = 0; round < 60; ++round) {
        const bool wild = round % 3 == 2;
        const Bytes stream = RandomStream(rng, 200 + rng() % 20000, wild);
        // room for everything, or an end somewhere inside the output
        const size_t capacity = round % 4 == 3 ? rng() % 30000 : 400000;
        SCOPED_TRACE(::testing::Message() << "round " << round << ", " << stream.size() << " bytes, capacity " << capacity);
        const Outcome expected = ReferenceDecode(stream, capacity);
        const Outcome whole = Decode(stream, capacity, [] { return size_t(1) << 30; });
        ExpectSame(expected, whole);
        const Outcome chunks = Decode(stream, capacity, [] { return size_t(4096); });
        ExpectSame(expected, chunks);
        std::uniform_int_distribution<size_t> pieceSize(0, 40);
        const Outcome pieces = Decode(stream, capacity, [&] { return pieceSize(rng); });
        ExpectSame(expected, pieces);
        const Outcome bytes = Decode(stream, capacity, [] { return size_t(1); });
        ExpectSame(expected, bytes);
        // The place left in the state is the same however the stream came.
        for (const Outcome* o : {&chunks, &pieces, &bytes}) {
            EXPECT_EQ(whole.resume, o->resume);
            EXPECT_EQ(whole.flagBitsLeft, o->flagBitsLeft);
            EXPECT_EQ(whole.flagByte, o->flagByte);
            EXPECT_EQ(whole.pendingCode, o->pendingCode);
        }
    }
}

// An unchecked stream (no start, no end) decodes as the checked one.
TEST(SpeedLz, UncheckedStreamMatchesReference) {
    std::mt19937 rng = TestRng();
    const Bytes stream = RandomStream(rng, 30000, false);
    const Outcome expected = ReferenceDecode(stream, 600000);
    Bytes buffer(600000, 0xEE);
    std::memset(&LzState, 0, sizeof LzState);
    LzState.output = buffer.data();
    LzState.input = stream.data();
    LzState.inputCount = uint32_t(stream.size());
    DecodeLz();
    EXPECT_EQ(LzState.error, LZ_OK);
    EXPECT_EQ(size_t(LzState.output - buffer.data()), expected.produced);
    EXPECT_TRUE(SameBytes(expected.buffer, buffer));
}

}  // namespace
