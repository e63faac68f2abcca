// The resumable flag-byte LZ decoder: fed whole, in pieces, one byte at a
// time, with its output bounds checked and without, against the reference
// decoder of picture_testing.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "picture.h"
#include "picture_testing.h"

using namespace picture_testing;

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardSize = 64;

// An output buffer with guard bytes on both sides.
struct GuardedOutput {
    explicit GuardedOutput(size_t capacity, uint8_t fill = 0)
        : bytes(kGuardSize + capacity + kGuardSize, kGuard), capacity(capacity) {
        std::fill_n(begin(), capacity, fill);
    }
    uint8_t* begin() { return bytes.data() + kGuardSize; }
    uint8_t* end() { return begin() + capacity; }
    size_t written() const { return size_t(LzState.output - (bytes.data() + kGuardSize)); }
    Bytes Decoded() const {
        const uint8_t* b = bytes.data() + kGuardSize;
        return Bytes(b, b + written());
    }
    bool GuardsIntact() const {
        auto intact = [](auto first, auto last) { return std::all_of(first, last, [](uint8_t v) { return v == kGuard; }); };
        return intact(bytes.begin(), bytes.begin() + kGuardSize) && intact(bytes.end() - kGuardSize, bytes.end());
    }
    Bytes bytes;
    size_t capacity;
};

// A fresh, unchecked stream started exactly as a caller of the plain
// decoder does it: a zeroed record and the output pointer.
void StartUnchecked(uint8_t* output) {
    LzState = {};
    LzState.output = output;
}

void Feed(const Bytes& chunk) {
    LzState.input = chunk.data();
    LzState.inputCount = uint32_t(chunk.size());
    DecodeLz();
}

// Feeds `stream` in pieces of the given sizes, the last piece taking the rest.
void FeedInPieces(const Bytes& stream, const std::vector<size_t>& sizes) {
    size_t at = 0;
    for (size_t size : sizes) {
        size = std::min(size, stream.size() - at);
        Feed(Bytes(stream.begin() + long(at), stream.begin() + long(at + size)));
        at += size;
    }
    if (at < stream.size()) Feed(Bytes(stream.begin() + long(at), stream.end()));
}

Bytes Text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

// ---- The worked example ------------------------------------------------------

const Bytes kExample = {0x10, 0x61, 0x62, 0x63, 0x03, 0x60};

struct ChunkStep {
    Bytes chunk;
    const char* outputSoFar;
    int32_t resume;
    uint8_t flagBitsLeft;
};

struct FeedingCase {
    const char* name;
    std::vector<ChunkStep> steps;
};

std::vector<ChunkStep> OneBytePerCall() {
    const char* outputs[] = {"", "a", "ab", "abc", "abc", "abcabcabca"};
    const int32_t resumes[] = {LZ_RESUME_LITERAL,         LZ_RESUME_LITERAL,          LZ_RESUME_LITERAL,
                               LZ_RESUME_FIRST_CODE_BYTE, LZ_RESUME_SECOND_CODE_BYTE, LZ_RESUME_LITERAL};
    const uint8_t flagsLeft[] = {7, 6, 5, 4, 4, 3};
    std::vector<ChunkStep> steps;
    for (size_t i = 0; i < kExample.size(); ++i) steps.push_back({{kExample[i]}, outputs[i], resumes[i], flagsLeft[i]});
    return steps;
}

TEST(DecodeLz, WorkedExampleFedWholeInThreeChunksAndByteByByte) {
    const FeedingCase cases[] = {
        {"whole", {{kExample, "abcabcabca", LZ_RESUME_LITERAL, 3}}},
        {"three chunks",
         {{{0x10, 0x61, 0x62}, "ab", LZ_RESUME_LITERAL, 5},
          {{0x63, 0x03}, "abc", LZ_RESUME_SECOND_CODE_BYTE, 4},
          {{0x60}, "abcabcabca", LZ_RESUME_LITERAL, 3}}},
        {"one byte per call", OneBytePerCall()},
    };
    for (const FeedingCase& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedOutput out(16, 0xEE);
        StartUnchecked(out.begin());
        for (const ChunkStep& step : c.steps) {
            Feed(step.chunk);
            EXPECT_TRUE(SameBytes(Text(step.outputSoFar), out.Decoded()));
            EXPECT_EQ(LzState.resume, step.resume);
            EXPECT_EQ(LzState.flagBitsLeft, step.flagBitsLeft);
            if (step.resume == LZ_RESUME_SECOND_CODE_BYTE) EXPECT_EQ(LzState.pendingCode & 0xFF, 0x03u);
        }
        EXPECT_EQ(out.bytes[kGuardSize + 10], 0xEE);  // nothing past the ten bytes
        EXPECT_TRUE(out.GuardsIntact());
        EXPECT_EQ(LzState.error, LZ_OK);
    }
}

TEST(DecodeLz, NeverWritesTheInputPointerOrCountBack) {
    GuardedOutput out(16);
    StartUnchecked(out.begin());
    Feed(kExample);
    EXPECT_EQ(LzState.input, kExample.data());
    EXPECT_EQ(LzState.inputCount, kExample.size());
}

// ---- Edge cases of the format --------------------------------------------------

struct FormatCase {
    const char* name;
    Bytes stream;
    Bytes expected;  // the whole output buffer afterwards (pre-filled with EE)
    size_t written;
};

TEST(DecodeLz, FormatEdgeCases) {
    const Bytes seventeenZ(17, 'z');
    Bytes zThenFill = seventeenZ;
    zThenFill.resize(20, 0xEE);
    const FormatCase cases[] = {
        {"overlapping copy repeats what it has just written", {0x40, 'z', 0x01, 0xF0}, zThenFill, 17},
        {"distance 0 keeps the buffer's bytes and advances",
         {0x40, 'q', 0x00, 0x20},  // literal q, then distance 0 length 3
         {'q', 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE},
         4},
        {"FF announces eight references; only complete ones are written",
         {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xFF, 0x02, 0x10, 0x0A, 0x00, 0x01},
         {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'g', 'h', 'a', 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE},
         11},
        {"trailing flags produce nothing whatever their values",
         {0x3F, 'x', 'y'},
         {'x', 'y', 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE},
         2},
        {"an empty stream writes nothing", {}, Bytes(20, 0xEE), 0},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t pieceSize : {c.stream.size() + 1, size_t(1)}) {
            GuardedOutput out(20, 0xEE);
            StartUnchecked(out.begin());
            FeedInPieces(c.stream, std::vector<size_t>(c.stream.size() + 1, pieceSize));
            const Bytes whole(out.begin(), out.end());
            EXPECT_TRUE(SameBytes(c.expected, whole));
            EXPECT_EQ(out.written(), c.written);
            EXPECT_TRUE(out.GuardsIntact());
        }
    }
}

// ---- Empty chunks ----------------------------------------------------------------

TEST(DecodeLz, EmptyFirstChunkWaitsForAFlagByteAndChangesNothingElse) {
    GuardedOutput out(4);
    StartUnchecked(out.begin());
    const struct LzState before = LzState;
    Feed({});
    EXPECT_EQ(LzState.resume, LZ_RESUME_FLAG_BYTE);
    EXPECT_EQ(LzState.flagBitsLeft, before.flagBitsLeft);
    EXPECT_EQ(LzState.flagByte, before.flagByte);
    EXPECT_EQ(LzState.output, before.output);
    EXPECT_EQ(LzState.pendingCode, before.pendingCode);
    EXPECT_EQ(LzState.error, LZ_OK);
}

// While waiting, an empty chunk is no valid call; the decoder must not read
// the byte behind the chunk's pointer and keeps waiting where it was.
TEST(DecodeLz, EmptyChunkWhileWaitingReadsNothingAndKeepsItsPlace) {
    const struct {
        Bytes prefix;
        int32_t waitingFor;
    } cases[] = {
        {{0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, LZ_RESUME_FLAG_BYTE},
        {{0x10}, LZ_RESUME_LITERAL},
        {{0x10, 'a', 'b', 'c'}, LZ_RESUME_FIRST_CODE_BYTE},
        {{0x10, 'a', 'b', 'c', 0x03}, LZ_RESUME_SECOND_CODE_BYTE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waitingFor);
        GuardedOutput out(16);
        StartUnchecked(out.begin());
        Feed(c.prefix);
        ASSERT_EQ(LzState.resume, c.waitingFor);
        const struct LzState before = LzState;
        const uint8_t bait = 0x00;  // would be a literal or a flag byte if read
        LzState.input = &bait;
        LzState.inputCount = 0;
        DecodeLz();
        EXPECT_EQ(LzState.resume, before.resume);
        EXPECT_EQ(LzState.flagBitsLeft, before.flagBitsLeft);
        EXPECT_EQ(LzState.flagByte, before.flagByte);
        EXPECT_EQ(LzState.output, before.output);
        EXPECT_EQ(LzState.pendingCode, before.pendingCode);
    }
}

TEST(DecodeLz, UnknownResumePointStopsWithoutReadingOrWriting) {
    GuardedOutput out(4);
    StartUnchecked(out.begin());
    LzState.resume = 9;
    Feed({0x00, 'a'});
    EXPECT_EQ(LzState.resume, LZ_RESUME_STOPPED);
    EXPECT_EQ(LzState.error, LZ_ERROR_BAD_STATE);
    EXPECT_EQ(out.written(), 0u);
}

// ---- Checked streams -------------------------------------------------------------

struct CheckedCase {
    const char* name;
    Bytes stream;
    size_t capacity;
    int32_t error;
    Bytes decoded;  // what stands in the buffer up to the output pointer
};

TEST(DecodeLz, CheckedStreamStopsAtBadReferencesAndAtTheBuffersEnd) {
    const CheckedCase cases[] = {
        {"reference before the first byte", {0x80, 0x01, 0x00}, 8, LZ_ERROR_BEFORE_START, {}},
        {"reference one byte too far back", {0x40, 'a', 0x02, 0x00}, 8, LZ_ERROR_BEFORE_START, Text("a")},
        {"longest distance with too little output", {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x80, 0xFF, 0x0F}, 16, LZ_ERROR_BEFORE_START,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"literal at the buffer's end", {0x00, 'a', 'b', 'c', 'd'}, 3, LZ_ERROR_OUTPUT_FULL, Text("abc")},
        {"reference longer than the room left", kExample, 5, LZ_ERROR_OUTPUT_FULL, Text("abc")},
        {"exact fit, unused flags after it", kExample, 10, LZ_OK, Text("abcabcabca")},
        {"exact fit, then one more literal", {0x10, 0x61, 0x62, 0x63, 0x03, 0x60, 'd'}, 10, LZ_ERROR_OUTPUT_FULL,
         Text("abcabcabca")},
        {"distance 0 stays inside the buffer", {0x80, 0x00, 0x30}, 4, LZ_OK, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"empty buffer", {0x00, 'a'}, 0, LZ_ERROR_OUTPUT_FULL, {}},
    };
    for (const CheckedCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t pieceSize : {c.stream.size() + 1, size_t(1)}) {
            GuardedOutput out(c.capacity, 0xEE);
            LzBeginStream(out.begin(), c.capacity);
            FeedInPieces(c.stream, std::vector<size_t>(c.stream.size() + 1, pieceSize));
            EXPECT_EQ(LzState.error, c.error) << LzErrorText(LzState.error);
            EXPECT_EQ(LzState.resume == LZ_RESUME_STOPPED, c.error != LZ_OK);
            EXPECT_TRUE(SameBytes(c.decoded, out.Decoded()));
            // Nothing of a refused item lands in the buffer either.
            EXPECT_TRUE(std::all_of(out.begin() + long(out.written()), out.end(), [](uint8_t v) { return v == 0xEE; }));
            EXPECT_TRUE(out.GuardsIntact());
        }
    }
}

TEST(DecodeLz, StoppedStreamIgnoresFurtherChunksUntilStartedAgain) {
    GuardedOutput out(8, 0xEE);
    LzBeginStream(out.begin(), out.capacity);
    EXPECT_EQ(DecodeLzChunk(Bytes{0x80, 0x05, 0x00}.data(), 3), LZ_ERROR_BEFORE_START);
    EXPECT_EQ(LzState.pendingCode, 0x0005u);  // the refused code, for diagnosis

    const Bytes literals = {0x00, 'a', 'b'};
    EXPECT_EQ(DecodeLzChunk(literals.data(), 3), LZ_ERROR_BEFORE_START);
    EXPECT_EQ(out.written(), 0u);

    // Starting by hand (resume none) clears the error; the bounds stay.
    LzState.resume = LZ_RESUME_NONE;
    LzState.flagBitsLeft = 0;
    EXPECT_EQ(DecodeLzChunk(literals.data(), 3), LZ_OK);
    EXPECT_EQ(out.Decoded(), Text("ab"));

    LzBeginStream(out.begin(), out.capacity);
    EXPECT_EQ(DecodeLzChunk(kExample.data(), 6), LZ_ERROR_OUTPUT_FULL);
    EXPECT_EQ(out.Decoded(), Text("abc"));
}

TEST(DecodeLz, BeginStreamWithoutBufferRefusesEverything) {
    LzBeginStream(nullptr, 100);
    EXPECT_EQ(LzState.resume, LZ_RESUME_STOPPED);
    EXPECT_EQ(DecodeLzChunk(kExample.data(), 6), LZ_ERROR_NO_BUFFER);
    EXPECT_EQ(LzState.output, nullptr);
}

// ---- The two bounds in every combination ---------------------------------------

// A stream of `good` items whose output fits where it goes, then what a case
// puts after them, then enough whole groups that the chunk is long enough
// for the wide path.
Bytes WithTail(LzStream s) {
    s.Literals(600, 'k');
    return s.bytes;
}

struct BoundsCase {
    const char* name;
    Bytes stream;
    size_t capacity;  // the buffer: exactly what the good items before the fault give
    int32_t error;    // with the bound that catches the fault
};

// Each bound keeps its promise whatever the other one is: a refused item
// writes nothing, the output stays just past the last good item, and not a
// byte outside the buffer is read or written. The buffers are sized exactly
// for the good output and end at an inaccessible page; each stream is fed
// whole, in pieces and one byte at a time. A case runs with every
// combination of bounds that catches its fault (a stream that reaches
// before the start is never given to a decoder without a start bound).
TEST(DecodeLz, EachBoundHoldsWithOrWithoutTheOther) {
    LzStream late;  // far enough in that a reference from the next group can reach anywhere
    late.Literals(3000).Literals(3, 'p').Reference(3200, 4).Literal('z');
    LzStream mixed;  // every kind of group, all references within the output
    mixed.Literals(20);
    for (uint32_t i = 0; i < 400; ++i) {
        if (i % 3 == 0) mixed.Literal(uint8_t(i));
        else mixed.Reference(1 + i % 19, 1 + i % 16);
    }
    const Bytes mixedStream = WithTail(mixed);
    const size_t mixedSize = ReferenceDecodeLz(mixedStream, 1 << 20).produced;
    const BoundsCase cases[] = {
        {"eight literals, then a reference of distance 100",
         WithTail(LzStream().Literals(8).Reference(100, 16)), 8, LZ_ERROR_BEFORE_START},
        {"a reference before the start inside a group, 3000 bytes in", WithTail(late), 3003, LZ_ERROR_BEFORE_START},
        {"a reference two bytes back after one literal", WithTail(LzStream().Literal('a').Reference(2, 3)), 1,
         LZ_ERROR_BEFORE_START},
        {"a stream that fits exactly", mixedStream, mixedSize, LZ_OK},
        {"a stream one byte too long", mixedStream, mixedSize - 1, LZ_ERROR_OUTPUT_FULL},
        {"a stream 200 bytes too long", mixedStream, mixedSize - 200, LZ_ERROR_OUTPUT_FULL},
    };
    for (const BoundsCase& c : cases) {
        const LzOutcome expected = ReferenceDecodeLz(c.stream, c.capacity);
        ASSERT_EQ(expected.error, c.error) << c.name;
        if (c.error == LZ_ERROR_BEFORE_START) ASSERT_EQ(expected.produced, c.capacity) << c.name;
        const LzOutcome both = DecodeLzInPieces(c.stream, c.capacity, LzBounds::Both, [] { return size_t(1); });
        for (const LzBounds bounds : {LzBounds::None, LzBounds::Start, LzBounds::End, LzBounds::Both}) {
            if (c.error == LZ_ERROR_BEFORE_START && (bounds == LzBounds::None || bounds == LzBounds::End)) continue;
            if (c.error == LZ_ERROR_OUTPUT_FULL && (bounds == LzBounds::None || bounds == LzBounds::Start)) continue;
            for (const size_t piece : {c.stream.size(), size_t(4096), size_t(33), size_t(1)}) {
                SCOPED_TRACE(::testing::Message() << c.name << ", " << LzBoundsName(bounds) << ", pieces of " << piece);
                const LzOutcome got = DecodeLzInPieces(c.stream, c.capacity, bounds, [&] { return piece; });
                EXPECT_TRUE(SameLzOutput(expected, got));
                EXPECT_TRUE(SameLzPlace(both, got));
                EXPECT_EQ(got.resume == LZ_RESUME_STOPPED, c.error != LZ_OK);
            }
        }
    }
}

// ---- Random streams ----------------------------------------------------------------

// Random streams fed whole, in 4 KiB chunks, in random pieces (empty ones
// among them) and one byte at a time, into room for everything or a buffer
// that ends inside the output, some with references reaching before the
// start: the reference decoder's bytes (past the decoded end included) and
// error every time, and the same place to go on from however they came.
// Unchecked, as an engine calls it, into exactly the decoded size: the same.
TEST(DecodeLz, RandomStreamsMatchTheReferenceHoweverTheyAreFed) {
    std::mt19937 rng = TestRng();
    for (int round = 0; round < 60; ++round) {
        const bool wild = round % 3 == 2;
        const Bytes stream = RandomLzStream(rng, 200 + rng() % 20000, wild);
        const size_t capacity = round % 4 == 3 ? rng() % 30000 : 400000;
        SCOPED_TRACE(::testing::Message() << "round " << round << ", " << stream.size() << " bytes, capacity " << capacity);
        const LzOutcome expected = ReferenceDecodeLz(stream, capacity);
        std::uniform_int_distribution<size_t> pieceSize(0, 40);
        const auto whole = [&] { return stream.size(); };
        const auto chunks = [] { return size_t(4096); };
        const auto pieces = [&] { return pieceSize(rng); };
        const auto bytes = [] { return size_t(1); };
        const LzOutcome once = DecodeLzInPieces(stream, capacity, LzBounds::Both, whole);
        const LzOutcome fed[] = {once, DecodeLzInPieces(stream, capacity, LzBounds::Both, chunks),
                                 DecodeLzInPieces(stream, capacity, LzBounds::Both, pieces),
                                 DecodeLzInPieces(stream, capacity, LzBounds::Both, bytes)};
        for (const LzOutcome& o : fed) {
            EXPECT_TRUE(SameLzOutput(expected, o));
            EXPECT_TRUE(SameLzPlace(once, o));
        }
        if (wild || expected.error != LZ_OK) continue;
        const LzOutcome exact = ReferenceDecodeLz(stream, expected.produced);
        const LzOutcome unchecked[] = {DecodeLzInPieces(stream, expected.produced, LzBounds::None, whole),
                                       DecodeLzInPieces(stream, expected.produced, LzBounds::None, chunks),
                                       DecodeLzInPieces(stream, expected.produced, LzBounds::None, pieces)};
        for (const LzOutcome& o : unchecked) {
            EXPECT_TRUE(SameLzOutput(exact, o)) << "unchecked";
            EXPECT_TRUE(SameLzPlace(once, o)) << "unchecked";
        }
    }
}

TEST(DecodeLz, RandomStreamsStopExactlyAtAShortBuffersEnd) {
    std::mt19937 rng = TestRng();
    for (int round = 0; round < 30; ++round) {
        const Bytes stream = RandomLzStream(rng, 2 + rng() % 1500);
        const LzOutcome full = ReferenceDecodeLz(stream, 1 << 20);
        const size_t capacity = rng() % full.produced;
        SCOPED_TRACE("round " + std::to_string(round) + ", capacity " + std::to_string(capacity));
        GuardedOutput out(capacity, 0xEE);
        LzBeginStream(out.begin(), capacity);
        FeedInPieces(stream, std::vector<size_t>(stream.size(), 1 + rng() % 5));
        EXPECT_EQ(LzState.error, LZ_ERROR_OUTPUT_FULL);
        // Everything before the refused item is right; it ends at most 15
        // bytes (one reference's worth) short of the end.
        const Bytes want(full.buffer.begin(), full.buffer.begin() + long(out.written()));
        EXPECT_TRUE(SameBytes(want, out.Decoded()));
        EXPECT_LE(capacity - out.written(), 15u);
        EXPECT_TRUE(out.GuardsIntact());
    }
}

}  // namespace
