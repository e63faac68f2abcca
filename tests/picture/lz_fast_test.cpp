// The LZ decoder's wide path: whole flag groups whose items are each written
// with one 16-byte move. What those moves spill past an item must never show:
// not past the decoded end, not under a distance-0 reference, not past an
// exactly sized buffer, not after a refused reference. Streams are built
// item by item and checked against a byte-at-a-time reference decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "picture.h"
#include "picture_testing.h"

using namespace picture_testing;

namespace {

constexpr uint8_t kFill = 0xEE;

// Builds a stream item by item, starting a flag byte every eight items.
struct StreamBuilder {
    Bytes bytes;
    size_t flagAt = 0;
    int items = 0;

    void NextFlag(bool isReference) {
        if (items % 8 == 0) {
            flagAt = bytes.size();
            bytes.push_back(0);
        }
        if (isReference) bytes[flagAt] = uint8_t(bytes[flagAt] | 0x80 >> (items % 8));
        ++items;
    }
    StreamBuilder& Literal(uint8_t value) {
        NextFlag(false);
        bytes.push_back(value);
        return *this;
    }
    StreamBuilder& Literals(size_t count, uint8_t first = 'a') {
        for (size_t i = 0; i < count; ++i) Literal(uint8_t(first + i % 26));
        return *this;
    }
    StreamBuilder& Reference(uint32_t distance, uint32_t length) {
        NextFlag(true);
        const uint32_t code = distance | (length - 1) << 12;
        bytes.push_back(uint8_t(code));
        bytes.push_back(uint8_t(code >> 8));
        return *this;
    }
};

struct Decoded {
    Bytes buffer;  // the whole output buffer, the bytes past the decoded end included
    size_t produced = 0;
    int32_t error = LZ_OK;
};

// The format read one byte at a time into `capacity` bytes of kFill,
// stopping at the first bad item as the checked decoder does.
Decoded Reference(const Bytes& stream, size_t capacity) {
    Decoded d;
    d.buffer.assign(capacity, kFill);
    size_t i = 0;
    while (i < stream.size()) {
        const uint8_t flags = stream[i++];
        for (int bit = 7; bit >= 0 && i < stream.size(); --bit) {
            if (((flags >> bit) & 1) == 0) {
                if (d.produced == capacity) {
                    d.error = LZ_ERROR_OUTPUT_FULL;
                    return d;
                }
                d.buffer[d.produced++] = stream[i++];
                continue;
            }
            if (i + 1 >= stream.size()) return d;
            const uint32_t code = stream[i] | stream[i + 1] << 8;
            i += 2;
            const size_t distance = code & 0xFFF, length = (code >> 12) + 1;
            if (distance > d.produced) {
                d.error = LZ_ERROR_BEFORE_START;
                return d;
            }
            if (length > capacity - d.produced) {
                d.error = LZ_ERROR_OUTPUT_FULL;
                return d;
            }
            for (size_t k = 0; k < length; ++k, ++d.produced) d.buffer[d.produced] = d.buffer[d.produced - distance];
        }
    }
    return d;
}

// A checked stream into `capacity` bytes of kFill, fed in chunks of `chunk`
// bytes (0: whole).
Decoded Checked(const Bytes& stream, size_t capacity, size_t chunk) {
    Decoded d;
    d.buffer.assign(capacity, kFill);
    LzBeginStream(d.buffer.data(), capacity);
    const size_t piece = chunk == 0 ? stream.size() : chunk;
    for (size_t at = 0; at < stream.size() && LzState.error == LZ_OK; at += piece)
        DecodeLzChunk(stream.data() + at, uint32_t(std::min(piece, stream.size() - at)));
    d.produced = size_t(LzState.output - d.buffer.data());
    d.error = LzState.error;
    return d;
}

void ExpectSame(const Decoded& expected, const Decoded& actual) {
    EXPECT_EQ(expected.error, actual.error);
    EXPECT_EQ(expected.produced, actual.produced);
    EXPECT_TRUE(SameBytes(expected.buffer, actual.buffer));
}

constexpr size_t kChunks[] = {0, 4096, 1, 17, 31, 32, 33};

// A distance-0 reference leaves the bytes as the buffer held them, even where
// the moves of the literals before it in its group have passed.
TEST(LzWidePath, DistanceZeroKeepsTheBytesTheLiteralsMovesPassedOver) {
    StreamBuilder s;
    s.Literals(7).Reference(0, 16).Literals(3, 'x').Reference(0, 5).Literal('q');
    s.Literals(40);  // whole groups after it, so the chunk is long enough for the wide path
    for (size_t chunk : kChunks) {
        SCOPED_TRACE(::testing::Message() << "chunk " << chunk);
        const Decoded d = Checked(s.bytes, 400, chunk);
        ASSERT_EQ(d.error, LZ_OK);
        EXPECT_EQ(d.produced, 7u + 16 + 3 + 5 + 1 + 40);
        EXPECT_EQ(std::string(d.buffer.begin(), d.buffer.begin() + 7), "abcdefg");
        EXPECT_TRUE(std::all_of(d.buffer.begin() + 7, d.buffer.begin() + 23, [](uint8_t v) { return v == kFill; }));
        EXPECT_EQ(std::string(d.buffer.begin() + 23, d.buffer.begin() + 26), "xyz");
        EXPECT_TRUE(std::all_of(d.buffer.begin() + 26, d.buffer.begin() + 31, [](uint8_t v) { return v == kFill; }));
        EXPECT_EQ(d.buffer[31], 'q');
        ExpectSame(Reference(s.bytes, 400), d);
    }
}

// Every length at the distances where a 16-byte move starts or stops
// overlapping what it writes, and at the window's far end.
TEST(LzWidePath, DistancesAroundSixteenAndEveryLength) {
    StreamBuilder s;
    s.Literals(4096, 'A');
    for (uint32_t distance : {1u, 2u, 3u, 7u, 8u, 9u, 14u, 15u, 16u, 17u, 18u, 31u, 32u, 33u, 4094u, 4095u}) {
        for (uint32_t length = 1; length <= 16; ++length) s.Reference(distance, length).Literal(uint8_t(length));
    }
    s.Literals(64, 'a');
    for (size_t chunk : kChunks) {
        SCOPED_TRACE(::testing::Message() << "chunk " << chunk);
        const size_t capacity = 4096 + 16 * (16 * 17 / 2 + 16) + 64;
        ExpectSame(Reference(s.bytes, capacity), Checked(s.bytes, capacity, chunk));
    }
}

// Groups of literals only, references only and both, ending on a group
// boundary or inside a group, into buffers that end exactly at the decoded
// end or a little past it: the bytes past the decoded end stay as they were,
// and an item that does not fit stops the stream with nothing of it written.
TEST(LzWidePath, NothingChangesPastTheDecodedEnd) {
    std::mt19937 rng = TestRng();
    for (int round = 0; round < 24; ++round) {
        StreamBuilder s;
        s.Literals(20);
        const size_t items = 60 + rng() % 200;
        while (size_t(s.items) < items) {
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
        const size_t decoded = Reference(s.bytes, 1 << 20).produced;
        for (size_t capacity : {decoded - 1, decoded, decoded + 1, decoded + 15, decoded + 16, decoded + 143,
                                decoded + 144, decoded + 145, decoded + 1000}) {
            for (size_t chunk : kChunks) {
                SCOPED_TRACE(::testing::Message() << "round " << round << ", capacity " << capacity << " of " << decoded
                                                  << ", chunk " << chunk);
                ExpectSame(Reference(s.bytes, capacity), Checked(s.bytes, capacity, chunk));
            }
        }
    }
}

// A reference reaching before the start in the middle of a group: the items
// before it are written, nothing of it and after it (not even what the
// literal's move before it spilled).
TEST(LzWidePath, ReferenceBeforeTheStartInsideAGroupKeepsTheItemsBeforeIt) {
    StreamBuilder s;
    s.Literals(98);  // the group of the bad reference starts two items earlier
    s.Literals(3, 'p').Reference(4, 16).Literal('z').Reference(200, 3).Literal('y');
    s.Literals(40);
    for (size_t chunk : kChunks) {
        SCOPED_TRACE(::testing::Message() << "chunk " << chunk);
        const Decoded d = Checked(s.bytes, 1000, chunk);
        EXPECT_EQ(d.error, LZ_ERROR_BEFORE_START);
        EXPECT_EQ(d.produced, 98u + 3 + 16 + 1);
        ExpectSame(Reference(s.bytes, 1000), d);
    }
}

// Without bounds the decoder trusts its data, but its moves still stay within
// what the stream itself writes: decoded into a heap block of exactly the
// decoded size (the sanitizer build sees any byte past it).
TEST(LzWidePath, UncheckedStreamStaysInsideAnExactlySizedBuffer) {
    std::mt19937 rng = TestRng();
    StreamBuilder s;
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
    const Decoded expected = Reference(s.bytes, 1 << 20);
    ASSERT_EQ(expected.error, LZ_OK);
    for (size_t chunk : {size_t(0), size_t(4096), size_t(333)}) {
        SCOPED_TRACE(::testing::Message() << "chunk " << chunk);
        auto buffer = std::make_unique<uint8_t[]>(expected.produced);
        std::memset(buffer.get(), kFill, expected.produced);
        LzState = {};
        LzState.output = buffer.get();
        const size_t piece = chunk == 0 ? s.bytes.size() : chunk;
        for (size_t at = 0; at < s.bytes.size(); at += piece) {
            LzState.input = s.bytes.data() + at;
            LzState.inputCount = uint32_t(std::min(piece, s.bytes.size() - at));
            DecodeLz();
        }
        ASSERT_EQ(size_t(LzState.output - buffer.get()), expected.produced);
        EXPECT_TRUE(SameBytes(Bytes(expected.buffer.begin(), expected.buffer.begin() + long(expected.produced)),
                              Bytes(buffer.get(), buffer.get() + expected.produced)));
    }
}

}  // namespace
