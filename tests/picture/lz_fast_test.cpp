// The LZ decoder's wide path: whole flag groups whose items are each written
// with one 16-byte move. What those moves spill past an item must never show:
// not past the decoded end, not under a distance-0 reference, not past an
// exactly sized buffer, not after a refused reference, not where a chunk
// ends. Streams are built item by item and checked against the reference
// decoder of picture_testing.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "picture.h"
#include "picture_testing.h"

using namespace picture_testing;

namespace {

constexpr uint8_t kFill = 0xEE;

// Chunk sizes: whole (0), one byte, and sizes around the wide path's needs.
constexpr size_t kChunks[] = {0, 4096, 1, 17, 31, 32, 33};

LzOutcome Checked(const Bytes& stream, size_t capacity, size_t chunk) {
    return DecodeLzInPieces(stream, capacity, LzBounds::Both, [&] { return chunk == 0 ? stream.size() : chunk; });
}

void ExpectSame(const LzOutcome& expected, const LzOutcome& actual) { EXPECT_TRUE(SameLzOutput(expected, actual)); }

// A distance-0 reference leaves the bytes as the buffer held them, even where
// the moves of the literals before it in its group have passed.
TEST(LzWidePath, DistanceZeroKeepsTheBytesTheLiteralsMovesPassedOver) {
    LzStream s;
    s.Literals(7).Reference(0, 16).Literals(3, 'x').Reference(0, 5).Literal('q');
    s.Literals(40);  // whole groups after it, so the chunk is long enough for the wide path
    for (size_t chunk : kChunks) {
        SCOPED_TRACE(::testing::Message() << "chunk " << chunk);
        const LzOutcome d = Checked(s.bytes, 400, chunk);
        ASSERT_EQ(d.error, LZ_OK);
        EXPECT_EQ(d.produced, 7u + 16 + 3 + 5 + 1 + 40);
        EXPECT_EQ(std::string(d.buffer.begin(), d.buffer.begin() + 7), "abcdefg");
        EXPECT_TRUE(std::all_of(d.buffer.begin() + 7, d.buffer.begin() + 23, [](uint8_t v) { return v == kFill; }));
        EXPECT_EQ(std::string(d.buffer.begin() + 23, d.buffer.begin() + 26), "xyz");
        EXPECT_TRUE(std::all_of(d.buffer.begin() + 26, d.buffer.begin() + 31, [](uint8_t v) { return v == kFill; }));
        EXPECT_EQ(d.buffer[31], 'q');
        ExpectSame(ReferenceDecodeLz(s.bytes, 400), d);
    }
}

// Every length at the distances where a 16-byte move starts or stops
// overlapping what it writes, and at the window's far end.
TEST(LzWidePath, DistancesAroundSixteenAndEveryLength) {
    LzStream s;
    s.Literals(4096, 'A');
    for (uint32_t distance : {1u, 2u, 3u, 7u, 8u, 9u, 14u, 15u, 16u, 17u, 18u, 31u, 32u, 33u, 4094u, 4095u}) {
        for (uint32_t length = 1; length <= 16; ++length) s.Reference(distance, length).Literal(uint8_t(length));
    }
    s.Literals(64, 'a');
    for (size_t chunk : kChunks) {
        SCOPED_TRACE(::testing::Message() << "chunk " << chunk);
        const size_t capacity = 4096 + 16 * (16 * 17 / 2 + 16) + 64;
        ExpectSame(ReferenceDecodeLz(s.bytes, capacity), Checked(s.bytes, capacity, chunk));
    }
}

// Groups of literals only, references only and both, ending on a group
// boundary or inside a group, into buffers that end exactly at the decoded
// end or a little past it: the bytes past the decoded end stay as they were,
// and an item that does not fit stops the stream with nothing of it written.
TEST(LzWidePath, NothingChangesPastTheDecodedEnd) {
    std::mt19937 rng = TestRng();
    for (int round = 0; round < 24; ++round) {
        LzStream s;
        s.Literals(20);
        const size_t items = 60 + rng() % 200;
        while (s.items < items) {
            const uint32_t kind = rng() % 3;  // a group of literals, of references, or mixed
            for (int k = 0; k < 8; ++k) {
                if (kind == 0 || (kind == 2 && rng() % 2 == 0)) {
                    s.Literal(uint8_t(rng()));
                } else {
                    s.Reference(1 + rng() % 20, 1 + rng() % 16);
                }
            }
        }
        if (round % 2 == 1) s.Literals(1 + rng() % 7, 'k');  // end inside a group
        const size_t decoded = ReferenceDecodeLz(s.bytes, 1 << 20).produced;
        for (size_t capacity : {decoded - 1, decoded, decoded + 1, decoded + 15, decoded + 16, decoded + 143,
                                decoded + 144, decoded + 145, decoded + 1000}) {
            for (size_t chunk : kChunks) {
                SCOPED_TRACE(::testing::Message() << "round " << round << ", capacity " << capacity << " of " << decoded
                                                  << ", chunk " << chunk);
                ExpectSame(ReferenceDecodeLz(s.bytes, capacity), Checked(s.bytes, capacity, chunk));
            }
        }
    }
}

// A reference reaching before the start in the middle of a group: the items
// before it are written, nothing of it and after it (not even what the
// literal's move before it spilled).
TEST(LzWidePath, ReferenceBeforeTheStartInsideAGroupKeepsTheItemsBeforeIt) {
    LzStream s;
    s.Literals(98);  // the group of the bad reference starts two items earlier
    s.Literals(3, 'p').Reference(4, 16).Literal('z').Reference(200, 3).Literal('y');
    s.Literals(40);
    for (size_t chunk : kChunks) {
        SCOPED_TRACE(::testing::Message() << "chunk " << chunk);
        const LzOutcome d = Checked(s.bytes, 1000, chunk);
        EXPECT_EQ(d.error, LZ_ERROR_BEFORE_START);
        EXPECT_EQ(d.produced, 98u + 3 + 16 + 1);
        ExpectSame(ReferenceDecodeLz(s.bytes, 1000), d);
    }
}

// Without bounds the decoder trusts its data, but its moves still stay within
// what the stream itself writes: decoded into a block of exactly the decoded
// size that ends where an inaccessible page begins, so a byte past it stops
// the test in every build.
TEST(LzWidePath, UncheckedStreamStaysInsideAnExactlySizedBuffer) {
    std::mt19937 rng = TestRng();
    LzStream s;
    s.Literals(16);
    while (s.items < 6000) {
        if (rng() % 5 == 0) {
            s.Literals(8, 'a');
        } else if (rng() % 2 == 0) {
            s.Literal(uint8_t(rng()));
        } else {
            s.Reference(rng() % 16, 1 + rng() % 16);
        }
    }
    const size_t size = ReferenceDecodeLz(s.bytes, 1 << 20).produced;
    const LzOutcome expected = ReferenceDecodeLz(s.bytes, size);
    ASSERT_EQ(expected.error, LZ_OK);
    for (size_t chunk : {size_t(0), size_t(4096), size_t(333)}) {
        SCOPED_TRACE(::testing::Message() << "chunk " << chunk);
        ExpectSame(expected, DecodeLzInPieces(s.bytes, size, LzBounds::None, [&] { return chunk == 0 ? s.bytes.size() : chunk; }));
    }
}

// Where the decoder stands after a call.
struct Place {
    size_t produced;
    uint32_t flagBitsLeft, flagByte, pendingCode;
    int32_t resume, error;
    bool operator==(const Place&) const = default;
};

Place PlaceIn(const uint8_t* block) {
    const struct LzState& s = LzState;
    return {size_t(s.output - block), s.flagBitsLeft, s.flagByte, s.pendingCode, s.resume, s.error};
}

Place PlaceOf(const LzOutcome& o) {
    return {o.produced, o.flagBitsLeft, o.flagByte, o.pendingCode, o.resume, o.error};
}

std::ostream& operator<<(std::ostream& os, const Place& p) {
    return os << "produced " << p.produced << ", flags left " << p.flagBitsLeft << ", flag byte " << p.flagByte
              << ", pending code " << p.pendingCode << ", resume " << p.resume << ", error " << p.error;
}

// Feeds stream[at .. at + n) as one chunk, copied to a heap block of its own.
void Feed(const Bytes& stream, size_t at, size_t n) {
    const auto chunk = std::make_unique<uint8_t[]>(n);
    std::memcpy(chunk.get(), stream.data() + at, n);
    LzState.input = chunk.get();
    LzState.inputCount = uint32_t(n);
    DecodeLz();
}

// A long stream cut into two chunks at every offset, with each combination
// of the two bounds, into a heap block of exactly the decoded size: the first chunk leaves the
// decoder where feeding those bytes one at a time (the item-by-item path
// alone) leaves it, and the second ends with the output and the place of the
// whole stream in one chunk.
TEST(LzWidePath, TwoChunksCutAtEveryOffsetDecodeAsOne) {
    std::mt19937 rng = TestRng();
    const Bytes stream = RandomLzStream(rng, 1500);
    const size_t size = ReferenceDecodeLz(stream, 1 << 20).produced;
    for (const LzBounds bounds : {LzBounds::Both, LzBounds::None, LzBounds::Start, LzBounds::End}) {
        SCOPED_TRACE(LzBoundsName(bounds));
        const LzOutcome whole = DecodeLzInPieces(stream, size, bounds, [&] { return stream.size(); });
        ASSERT_TRUE(SameLzOutput(ReferenceDecodeLz(stream, size), whole));

        std::vector<Place> byteByByte(stream.size() + 1);  // the place after each prefix
        {
            const auto block = std::make_unique<uint8_t[]>(size);
            std::memset(block.get(), kFill, size);
            StartLzStream(block.get(), size, bounds);
            for (size_t at = 0; at < stream.size(); ++at) {
                Feed(stream, at, 1);
                byteByByte[at + 1] = PlaceIn(block.get());
            }
            ASSERT_TRUE(SameBytes(whole.buffer, Bytes(block.get(), block.get() + size)));
        }
        const Place wholePlace = PlaceOf(whole);
        ASSERT_EQ(byteByByte.back(), wholePlace);

        for (size_t cut = 1; cut < stream.size(); ++cut) {
            const auto block = std::make_unique<uint8_t[]>(size);
            std::memset(block.get(), kFill, size);
            StartLzStream(block.get(), size, bounds);
            Feed(stream, 0, cut);
            ASSERT_EQ(PlaceIn(block.get()), byteByByte[cut]) << "after the first chunk, cut at " << cut;
            Feed(stream, cut, stream.size() - cut);
            ASSERT_EQ(PlaceIn(block.get()), wholePlace) << "cut at " << cut;
            ASSERT_TRUE(SameBytes(whole.buffer, Bytes(block.get(), block.get() + size))) << "cut at " << cut;
        }
    }
}

}  // namespace
