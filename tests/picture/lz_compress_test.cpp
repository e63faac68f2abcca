// The LZ compressor: streams that DecodeLz reads back whole, in pieces and
// byte by byte; the items it may write; exact sizes where they are known;
// the optimal level against a brute-force parse; the caller-sized output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "picture.h"
#include "picture_testing.h"

namespace {

using picture_testing::Bytes;
using picture_testing::SameBytes;

// Checks the LZ compressor at both levels against three judges: the library's own decoder, a
// strict item parser and a brute-force cost calculation. Input makers build the data, Compress
// produces a stream in front of guard bytes, and Decode, Items and ItemsAreWellFormed take that
// stream apart again. Decoding goes through the global LzState, so LzBeginStream has to come
// before the first chunk and only one stream can be in progress at a time. Random inputs come from
// a generator that the test creates and passes down by reference, so the order of the draws
// decides the data.
constexpr int32_t kLevels[] = {LZ_LEVEL_FAST, LZ_LEVEL_BEST};
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardSize = 64;

const char* LevelName(int32_t level) { return level == LZ_LEVEL_FAST ? "fast" : "best"; }

// Compresses into a buffer of `capacity` bytes followed by guard bytes;
// fails the test when a guard byte changed. Returns the stream, or an empty
// one with `*result` negative.
Bytes Compress(const Bytes& input, int32_t level, int32_t* result = nullptr, size_t capacity = SIZE_MAX) {
    // SIZE_MAX stands for "no capacity given"; the bound then leaves room for the worst case, so
    // output-too-small is expected only where a test passes a capacity itself.
    if (capacity == SIZE_MAX) capacity = LzCompressBound(input.size());
    // The guard bytes also keep the vector non-empty, so data() is a real pointer even when the
    // capacity is 0.
    Bytes out(capacity + kGuardSize, kGuard);
    const int32_t r = LzCompress(input.data(), input.size(), out.data(), capacity, level);
    if (result != nullptr) *result = r;
    // This check comes before the early return below, so a compression that was refused halfway is
    // also held to its capacity.
    EXPECT_TRUE(std::all_of(out.begin() + long(capacity), out.end(), [](uint8_t v) { return v == kGuard; }))
        << "the compressor wrote past its capacity";
    if (r < 0) return {};
    EXPECT_LE(size_t(r), capacity);
    out.resize(size_t(r));
    return out;
}

// Decodes with the checked decoder into a buffer of exactly `size` bytes,
// in pieces of `piece` bytes (0: whole; 1: byte by byte; else random sizes
// up to `piece`), and checks that the stream ended between items.
Bytes Decode(const Bytes& stream, size_t size, size_t piece, std::mt19937& rng) {
    Bytes out(size + 1, 0);  // never empty: LzBeginStream wants a buffer
    // The decoder is told `size`, not size + 1, so the extra byte lies outside the output it may
    // use. An empty stream runs no chunk at all and must leave the output pointer at the start.
    LzBeginStream(out.data(), size);
    for (size_t at = 0; at < stream.size();) {
        size_t n = stream.size() - at;
        // A piece of 0 matches neither branch and leaves n at all the remaining bytes, so the
        // generator is drawn from only when piece is above 1.
        if (piece == 1) n = 1;
        else if (piece > 1) n = std::min(n, std::uniform_int_distribution<size_t>(1, piece)(rng));
        EXPECT_EQ(DecodeLzChunk(stream.data() + at, uint32_t(n)), LZ_OK) << LzErrorText(LzState.error);
        at += n;
    }
    // Having all the output is not enough: this state means the first byte of a two-byte code was
    // taken and the second never came.
    EXPECT_NE(LzState.resume, LZ_RESUME_SECOND_CODE_BYTE) << "the stream ends inside a back-reference";
    // LzState.output points just past the last byte written, so the result has the length really
    // decoded and a short output fails the caller's comparison.
    out.resize(size_t(LzState.output - out.data()));
    return out;
}

// One step of a parsed stream. A literal is stored with distance 0 and length 1, so adding up the
// lengths of all items gives the size of the decoded output.
struct Item {
    bool reference;
    uint32_t distance, length;
};

// The stream's items, read strictly: no byte may be left over and the flags
// after the last item must be 0.
std::vector<Item> Items(const Bytes& stream) {
    std::vector<Item> items;
    for (size_t at = 0; at < stream.size();) {
        uint8_t flags = stream[at++];
        for (int i = 0; i < 8; ++i, flags = uint8_t(flags << 1)) {
            // The end can fall inside a group of eight. The flags have been shifted once per item
            // read, so what remains in the byte belongs to items that do not exist.
            if (at == stream.size()) {
                EXPECT_EQ(flags, 0) << "flags without items must be 0";
                break;
            }
            if ((flags & 0x80) == 0) {
                items.push_back({false, 0, 1});
                ++at;
            } else {
                EXPECT_LE(at + 2, stream.size()) << "a back-reference is cut";
                // The expectation above only records the failure, so this return is what keeps the
                // two reads below inside the vector.
                if (at + 2 > stream.size()) return items;
                const uint32_t code = stream[at] | uint32_t(stream[at + 1]) << 8;
                // The low 12 bits hold the distance, 0 to 4095, and the high 4 bits the length
                // less one, 1 to 16. Distance 0 and length 1 can be coded, so ItemsAreWellFormed
                // has to reject them.
                items.push_back({true, code & 0xFFF, (code >> 12) + 1});
                at += 2;
            }
        }
    }
    return items;
}

::testing::AssertionResult ItemsAreWellFormed(const Bytes& stream, size_t inputSize) {
    size_t produced = 0;
    for (const Item& item : Items(stream)) {
        // A distance may equal the bytes produced so far, which reaches the very first byte. The
        // length may exceed the distance, since a reference can copy bytes it has itself just
        // produced.
        if (item.reference && (item.distance < 1 || item.distance > produced))
            return ::testing::AssertionFailure() << "distance " << item.distance << " at output " << produced;
        if (item.reference && item.length < 2)
            return ::testing::AssertionFailure() << "a reference of length 1 at output " << produced;
        produced += item.length;
    }
    if (produced != inputSize)
        return ::testing::AssertionFailure() << "the items produce " << produced << " bytes, not " << inputSize;
    return ::testing::AssertionSuccess();
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Values run from 0 to alphabet - 1, so a small alphabet gives many short matches and an alphabet
// of 1 gives a run of zeros. An alphabet of 0 would wrap the upper limit round.
Bytes RandomBytes(std::mt19937& rng, size_t n, uint32_t alphabet = 256) {
    Bytes out(n);
    std::uniform_int_distribution<uint32_t> byte(0, alphabet - 1);
    for (auto& b : out) b = uint8_t(byte(rng));
    return out;
}

// Words from a small vocabulary with spaces and newlines: repeats at every
// distance, as in text.
Bytes WordSoup(std::mt19937& rng, size_t n) {
    const char* words[] = {"the", "picture", "column", "cell", "run", "marker", "count", "byte",
                           "stream", "flag", "literal", "reference", "window", "launcher", "install"};
    std::string s;
    std::uniform_int_distribution<size_t> pick(0, std::size(words) - 1);
    while (s.size() < n) s += std::string(words[pick(rng)]) + (pick(rng) == 0 ? "\n" : " ");
    // The loop stops at or past n, so this usually cuts the last word or its separator to reach
    // the exact size.
    s.resize(n);
    return Text(s);
}

// Every pair of bytes exactly once (a de Bruijn sequence of order 2 over 256
// symbols, 65537 bytes): no match of 2 bytes or more exists anywhere.
Bytes NoRepeatedPairs() {
    Bytes out;
    std::vector<uint32_t> a(3, 0);
    // The lambda receives itself as `self` because it cannot name itself. Here t is the place
    // being filled and p the period of the prefix so far; only prefixes whose period divides 2 are
    // written. The output starts 0, 0 1, 0 2, up to 0 255, then 1, 1 2 and so on: 256 single bytes
    // and 32640 pairs, 65536 bytes before the closing one.
    auto walk = [&](auto&& self, uint32_t t, uint32_t p) -> void {
        if (t > 2) {
            if (2 % p == 0)
                for (uint32_t j = 1; j <= p; ++j) out.push_back(uint8_t(a[j]));
            return;
        }
        a[t] = a[t - p];
        self(self, t + 1, p);
        for (uint32_t j = a[t - p] + 1; j < 256; ++j) {
            a[t] = j;
            self(self, t + 1, t);
        }
    };
    walk(walk, 1, 1);
    out.push_back(out[0]);  // close the cycle: the pair (last, first) too
    return out;
}

struct Corpus {
    std::string name;
    Bytes data;
};

// The inputs aim at the format's limits: nothing to code, matches too short to pay, the longest
// reference, and periods on both sides of the farthest distance, 4095.
std::vector<Corpus> Corpora(std::mt19937& rng) {
    Bytes periodic4095 = RandomBytes(rng, 4095);
    for (int copy = 0; copy < 3; ++copy) periodic4095.insert(periodic4095.end(), periodic4095.begin(), periodic4095.begin() + 4095);
    Bytes periodic4096 = RandomBytes(rng, 4096);
    periodic4096.insert(periodic4096.end(), periodic4096.begin(), periodic4096.end());
    // The parts follow each other without a gap: 30000 bytes of words and 5000 of noise put the
    // zeros at 35000 to 104999, across 65536, and the three-symbol tail ends at 145000.
    Bytes mixed = WordSoup(rng, 30000);
    const Bytes noise = RandomBytes(rng, 5000);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    mixed.insert(mixed.end(), 70000, 0);  // a run across a 64 KiB parse block's edge
    const Bytes tail = RandomBytes(rng, 40000, 3);
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    return {
        {"empty", {}},
        {"one byte", {0x42}},
        {"two equal bytes", {7, 7}},
        {"worked example", Text("abcabcabca")},
        {"run of 100000", Bytes(100000, 'x')},
        {"run of 17", Bytes(17, 'z')},
        {"incompressible", RandomBytes(rng, 50000)},
        {"three symbols", RandomBytes(rng, 20000, 3)},
        {"words", WordSoup(rng, 60000)},
        {"period 4095", periodic4095},
        {"period 4096", periodic4096},
        {"mixed, over 64 KiB", mixed},
    };
}

// ---- Round trips ------------------------------------------------------------------

TEST(LzCompress, RoundTripsWholeInPiecesAndByteByByte) {
    std::mt19937 rng = picture_testing::TestRng();
    for (const Corpus& corpus : Corpora(rng)) {
        for (int32_t level : kLevels) {
            SCOPED_TRACE(corpus.name + ", " + LevelName(level));
            const Bytes stream = Compress(corpus.data, level);
            EXPECT_LE(stream.size(), LzCompressBound(corpus.data.size()));
            EXPECT_TRUE(ItemsAreWellFormed(stream, corpus.data.size()));
            EXPECT_TRUE(SameBytes(corpus.data, Decode(stream, corpus.data.size(), 0, rng)));
            EXPECT_TRUE(SameBytes(corpus.data, Decode(stream, corpus.data.size(), 4096, rng)));
            EXPECT_TRUE(SameBytes(corpus.data, Decode(stream, corpus.data.size(), 7, rng)));
            // Larger streams are left out of the byte-by-byte pass, which makes one decoder call
            // per stream byte. The pieces of up to 7 above still cut between a flag byte and its
            // items and inside references.
            if (stream.size() < 20000) EXPECT_TRUE(SameBytes(corpus.data, Decode(stream, corpus.data.size(), 1, rng)));
        }
    }
}

TEST(LzCompress, ExactStreamsOfSmallInputs) {
    struct Case {
        const char* name;
        Bytes input;
        Bytes stream;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"one byte: a flag byte and a literal", {0x42}, {0x00, 0x42}},
        {"two equal bytes stay literals (a reference costs more)", {7, 7}, {0x00, 7, 7}},
        {"worked example", Text("abcabcabca"), {0x10, 0x61, 0x62, 0x63, 0x03, 0x60}},
        {"one literal and one reference of 16", Bytes(17, 'z'), {0x40, 0x7A, 0x01, 0xF0}},
        {"eight literals fill one flag byte, the ninth opens the next", Text("abcdefghi"),
         {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00, 'i'}},
    };
    // Both levels must give the same bytes here. With 9 bits for a literal and 17 for a reference,
    // the worked example costs 3 * 9 + 17 = 44 bits, which fills 6 bytes.
    for (const Case& c : cases)
        for (int32_t level : kLevels)
            EXPECT_TRUE(SameBytes(c.stream, Compress(c.input, level))) << c.name << ", " << LevelName(level);
}

TEST(LzCompress, LongRunsUseReferencesOfSixteen) {
    for (int32_t level : kLevels) {
        const Bytes stream = Compress(Bytes(100000, 0), level);
        const std::vector<Item> items = Items(stream);
        ASSERT_FALSE(items.empty());
        // Nothing has been produced before the first item, so it has no earlier byte to refer to
        // and must be a literal.
        EXPECT_FALSE(items.front().reference);
        // 1 literal, then 6249 references of 16 and one of 15.
        EXPECT_EQ(items.size(), 1u + 6250u) << LevelName(level);
        EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const Item& i) { return i.length == 16; }), 6249)
            << LevelName(level);
        // One flag byte per eight items, one literal byte and two bytes per reference: 6251 items
        // need 782 flag bytes, so the size is 782 + 1 + 12500 = 13283.
        EXPECT_EQ(stream.size(), (items.size() + 7) / 8 + 1 + 2 * 6250) << LevelName(level);
    }
}

// The first 16 bytes repeated exactly 4095 bytes later are one reference;
// 4096 bytes later they are out of reach. No other pair of bytes repeats.
TEST(LzCompress, MatchesReachExactly4095BytesBack) {
    for (size_t gap : {4095u, 4096u}) {
        Bytes input = NoRepeatedPairs();
        input.resize(gap);
        input.insert(input.end(), input.begin(), input.begin() + 16);
        for (int32_t level : kLevels) {
            SCOPED_TRACE(std::to_string(gap) + " back, " + LevelName(level));
            const Bytes stream = Compress(input, level);
            EXPECT_TRUE(ItemsAreWellFormed(stream, input.size()));
            const std::vector<Item> items = Items(stream);
            ASSERT_FALSE(items.empty());
            if (gap == 4095) {
                EXPECT_EQ(items.size(), 4096u) << "4095 literals and one reference";
                EXPECT_TRUE(items.back().reference);
                EXPECT_EQ(items.back().distance, 4095u);
                EXPECT_EQ(items.back().length, 16u);
            } else {
                // At most a chance pair where the copy meets what precedes it.
                EXPECT_TRUE(std::none_of(items.begin(), items.end(), [](const Item& i) { return i.length > 2; }));
            }
            // Decoding whole, with piece 0, never draws from the generator, so a default one will
            // do.
            std::mt19937 unused;
            EXPECT_TRUE(SameBytes(input, Decode(stream, input.size(), 0, unused)));
        }
    }
}

// ---- Sizes ---------------------------------------------------------------------------

TEST(LzCompress, BoundIsReachedWhenNothingRepeats) {
    const Bytes input = NoRepeatedPairs();
    for (int32_t level : kLevels) {
        int32_t result = 0;
        const Bytes stream = Compress(input, level, &result);
        // With no pair repeated every item is a literal, so 65537 bytes need 8193 flag bytes and
        // the stream is 73730 bytes long.
        EXPECT_EQ(size_t(result), LzCompressBound(input.size())) << LevelName(level);
        EXPECT_EQ(LzCompressBound(input.size()), input.size() + (input.size() + 7) / 8);
    }
}

TEST(LzCompress, CallerSizedOutput) {
    std::mt19937 rng = picture_testing::TestRng();
    const Bytes input = WordSoup(rng, 20000);
    for (int32_t level : kLevels) {
        SCOPED_TRACE(LevelName(level));
        const Bytes stream = Compress(input, level);
        int32_t result = 0;
        // A capacity of exactly the stream's size has to be enough, with the same bytes as in the
        // roomy buffer; the first capacity in the loop below is one byte less and must fail.
        EXPECT_TRUE(SameBytes(stream, Compress(input, level, &result, stream.size())));
        EXPECT_EQ(size_t(result), stream.size());
        for (size_t capacity : {stream.size() - 1, stream.size() / 2, size_t(1), size_t(0)}) {
            Compress(input, level, &result, capacity);  // checks the guard bytes after the capacity
            EXPECT_EQ(result, LZ_COMPRESS_ERROR_OUTPUT_TOO_SMALL) << "capacity " << capacity;
        }
    }
}

TEST(LzCompress, BoundsAndRefusals) {
    EXPECT_EQ(LzCompressBound(0), 0u);
    EXPECT_EQ(LzCompressBound(1), 2u);
    EXPECT_EQ(LzCompressBound(8), 9u);
    EXPECT_EQ(LzCompressBound(9), 11u);
    // The bound at the largest input still fits the int32_t that LzCompress returns. One more
    // input byte would need a new flag byte as well, giving 2147483648, which does not fit; the
    // bound is then 0.
    EXPECT_EQ(LzCompressBound(LZ_COMPRESS_MAX_INPUT), 2147483646u);
    EXPECT_EQ(LzCompressBound(size_t(LZ_COMPRESS_MAX_INPUT) + 1), 0u);

    uint8_t in[4] = {1, 2, 3, 4};
    uint8_t out[16] = {};
    EXPECT_EQ(LzCompress(nullptr, 4, out, sizeof out, LZ_LEVEL_FAST), LZ_COMPRESS_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(LzCompress(in, 4, nullptr, 16, LZ_LEVEL_FAST), LZ_COMPRESS_ERROR_NULL_ARGUMENT);
    // A null pointer is an error only when its size is not 0. A null output of capacity 0 counts
    // as too small, and a null input of size 0 compresses to an empty stream.
    EXPECT_EQ(LzCompress(in, 4, nullptr, 0, LZ_LEVEL_BEST), LZ_COMPRESS_ERROR_OUTPUT_TOO_SMALL);
    EXPECT_EQ(LzCompress(nullptr, 0, nullptr, 0, LZ_LEVEL_BEST), 0);
    EXPECT_EQ(LzCompress(in, 4, out, sizeof out, 2), LZ_COMPRESS_ERROR_BAD_LEVEL);
    EXPECT_EQ(LzCompress(in, 4, out, sizeof out, -1), LZ_COMPRESS_ERROR_BAD_LEVEL);
    // Refused before a byte is read: the pointer stands for a huge buffer.
    EXPECT_EQ(LzCompress(in, size_t(LZ_COMPRESS_MAX_INPUT) + 1, out, sizeof out, LZ_LEVEL_FAST),
              LZ_COMPRESS_ERROR_INPUT_TOO_LARGE);

    const int32_t results[] = {LZ_COMPRESS_ERROR_NULL_ARGUMENT, LZ_COMPRESS_ERROR_OUTPUT_TOO_SMALL,
                               LZ_COMPRESS_ERROR_INPUT_TOO_LARGE, LZ_COMPRESS_ERROR_BAD_LEVEL,
                               LZ_COMPRESS_ERROR_NO_MEMORY};
    std::vector<std::string> texts;
    for (int32_t r : results) texts.push_back(LzCompressErrorText(r));
    // std::unique finds only neighbouring duplicates, so equal texts have to be brought together
    // first.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end()) << "two errors share a text";
    // Results that are not negative are stream sizes, so a positive value such as 12 has to read
    // as success.
    EXPECT_STREQ(LzCompressErrorText(12), "no error");
    EXPECT_STREQ(LzCompressErrorText(-99), "unknown LZ compressor error");
}

// ---- The optimal level ------------------------------------------------------------

// The fewest bits of any parse, by brute force: at every position the
// longest match found by trying every distance, then the cheapest path.
size_t OptimalSize(const Bytes& in) {
    const size_t n = in.size();
    std::vector<uint32_t> longest(n, 0);
    for (size_t i = 0; i < n; ++i)
        for (size_t d = 1; d <= std::min<size_t>(i, 4095); ++d) {
            // The compared bytes may run on past position i, as in a run, where distance 1 matches
            // up to 16 bytes. That is the overlapping copy a reference is allowed to make.
            uint32_t l = 0;
            while (l < 16 && i + l < n && in[i + l] == in[i - d + l]) ++l;
            longest[i] = std::max(longest[i], l);
        }
    std::vector<size_t> bits(n + 1, 0);
    // Going backwards, bits[i + l] is already final when position i needs it, and bits[n] is 0.
    // Trying each length from 2 up to the longest is valid because the start of a match is itself
    // a match at the same distance.
    for (size_t i = n; i-- > 0;) {
        bits[i] = 9 + bits[i + 1];
        for (uint32_t l = 2; l <= longest[i]; ++l) bits[i] = std::min(bits[i], 17 + bits[i + l]);
    }
    return (bits[0] + 7) / 8;  // item bytes plus one flag byte per 8 items
}

TEST(LzCompress, BestLevelMatchesABruteForceOptimalParse) {
    std::mt19937 rng = picture_testing::TestRng();
    for (int round = 0; round < 60; ++round) {
        const size_t n = std::uniform_int_distribution<size_t>(1, 400)(rng);
        const uint32_t alphabet = std::uniform_int_distribution<uint32_t>(1, 6)(rng);
        Bytes input = RandomBytes(rng, n, alphabet);
        if (round % 3 == 0) input = WordSoup(rng, n);
        const Bytes best = Compress(input, LZ_LEVEL_BEST);
        const Bytes fast = Compress(input, LZ_LEVEL_FAST);
        // Only sizes are compared, since different parses can cost the same number of bits. At
        // most 400 bytes, every earlier position is within reach of a reference.
        EXPECT_EQ(best.size(), OptimalSize(input)) << "round " << round << ", " << n << " bytes";
        EXPECT_LE(best.size(), fast.size()) << "round " << round;
    }
}

TEST(LzCompress, BestLevelBeatsGreedyOnText) {
    std::mt19937 rng = picture_testing::TestRng();
    const Bytes input = WordSoup(rng, 200000);
    const Bytes best = Compress(input, LZ_LEVEL_BEST);
    const Bytes fast = Compress(input, LZ_LEVEL_FAST);
    EXPECT_LT(double(best.size()), 0.95 * double(fast.size())) << best.size() << " vs " << fast.size();
}

// ---- Progress -------------------------------------------------------------------------

TEST(LzCompress, ReportsProgressUpToTheWhole) {
    std::mt19937 rng = picture_testing::TestRng();
    const Bytes input = WordSoup(rng, 300000);
    for (int32_t level : kLevels) {
        std::vector<std::pair<size_t, size_t>> calls;
        // The lambda captures nothing so that it can be passed as a plain function pointer; the
        // vector it fills travels through `context`.
        auto record = [](void* context, size_t done, size_t total) {
            static_cast<std::vector<std::pair<size_t, size_t>>*>(context)->push_back({done, total});
        };
        Bytes out(LzCompressBound(input.size()));
        const int32_t size = LzCompressWithProgress(input.data(), input.size(), out.data(), out.size(), level,
                                                    record, &calls);
        ASSERT_GT(size, 0);
        // Reporting progress must not change the stream: it is compared with the one made without
        // a callback.
        EXPECT_TRUE(SameBytes(Compress(input, level), Bytes(out.begin(), out.begin() + size)));
        ASSERT_GE(calls.size(), 3u) << LevelName(level);
        EXPECT_EQ(calls.back(), std::make_pair(input.size(), input.size()));
        // The counts must rise strictly, so a second report of the same position fails, including
        // a repeated final one.
        for (size_t i = 1; i < calls.size(); ++i) EXPECT_LT(calls[i - 1].first, calls[i].first);
    }
}

}  // namespace
