// lz_compress.cpp - the compressor for flag-byte LZ streams: a greedy level
// over hash chains and an optimal parse over binary trees, both searching
// the 4095-byte window.
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "picture.h"

namespace {

constexpr uint32_t kMaxDistance = 4095;  // 12 bits; distance 0 is never written
constexpr uint32_t kMaxLength = 16;      // 4 bits of length - 1
constexpr uint32_t kWindowSlots = 4096;  // ring of chain links, one per recent position
constexpr uint32_t kHashBits = 15;
constexpr uint32_t kNoPosition = UINT32_MAX;

// Sizes in bits: one flag each, then one byte or two.
constexpr uint32_t kLiteralBits = 9;
constexpr uint32_t kReferenceBits = 17;

constexpr uint32_t kFastChainDepth = 4;  // candidates the greedy level tries, as zlib's fastest level
constexpr uint32_t kFastMinLength = 3;
constexpr uint32_t kTreeDepth = 256;     // nodes a tree search visits at most
constexpr uint32_t kParseBlock = 65536;  // positions parsed optimally at a time
constexpr uint32_t kProgressStep = 65536;

// ---- The output -----------------------------------------------------------------

// Appends items behind flag bytes, never at or past `capacity`.
struct StreamWriter {
    uint8_t* out;
    size_t capacity;
    size_t size = 0;
    size_t flagAt = 0;
    uint32_t flagsUsed = 8;  // 8: the next item opens a new flag byte

    // Reserves the item's flag and `bytes` bytes; false when they don't fit.
    bool Open(bool reference, size_t bytes) {
        const size_t needed = bytes + (flagsUsed == 8 ? 1 : 0);
        if (capacity - size < needed) return false;
        if (flagsUsed == 8) {
            flagAt = size++;
            out[flagAt] = 0;
            flagsUsed = 0;
        }
        if (reference) out[flagAt] = uint8_t(out[flagAt] | 0x80u >> flagsUsed);
        ++flagsUsed;
        return true;
    }

    bool Literal(uint8_t byte) {
        if (!Open(false, 1)) return false;
        out[size++] = byte;
        return true;
    }

    // code = distance | (length - 1) << 12, stored low byte first.
    bool Reference(uint32_t distance, uint32_t length) {
        if (!Open(true, 2)) return false;
        const uint32_t code = distance | (length - 1) << 12;
        out[size++] = uint8_t(code);
        out[size++] = uint8_t(code >> 8);
        return true;
    }
};

// ---- Finding matches ----------------------------------------------------------------

uint32_t Hash3(const uint8_t* p) {
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
}

uint32_t Pair(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// How many of the first `limit` (at most 16) bytes at a and b agree.
uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (n + 8 <= limit) {
            uint64_t x, y;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            if (x != y) return n + uint32_t(std::countr_zero(x ^ y)) / 8;
            n += 8;
        }
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

struct Match {
    uint32_t length = 0;
    uint32_t distance = 0;
};

// Hash chains over the window, for the greedy level: head[h] is the latest
// position whose 3 bytes hash to h, link[p % 4096] the position before p
// with the same hash. A link is read only for a position at most 4095 back,
// which the ring still holds, and links always lead further back.
struct ChainFinder {
    const uint8_t* data;
    size_t size;
    uint32_t head[1u << kHashBits];
    uint32_t link[kWindowSlots];

    void Reset(const uint8_t* input, size_t inputSize) {
        data = input;
        size = inputSize;
        std::fill(std::begin(head), std::end(head), kNoPosition);
    }

    // The longest match of 3 bytes or more at `pos` among the first
    // kFastChainDepth candidates of its chain; length 0 when none.
    Match Find(uint32_t pos) const {
        Match best;
        const uint32_t limit = uint32_t(std::min<size_t>(kMaxLength, size - pos));
        if (limit < kFastMinLength) return best;
        const uint8_t* here = data + pos;
        uint32_t candidate = head[Hash3(here)];
        for (uint32_t tries = 0; tries < kFastChainDepth && candidate != kNoPosition; ++tries) {
            const uint32_t distance = pos - candidate;
            if (distance > kMaxDistance) break;
            const uint8_t* there = data + candidate;
            if (there[best.length] == here[best.length]) {  // else it cannot be longer
                const uint32_t length = CommonLength(here, there, limit);
                if (length > best.length) {
                    best = {length, distance};
                    if (length == limit) break;
                }
            }
            candidate = link[candidate % kWindowSlots];
        }
        if (best.length < kFastMinLength) best = {};
        return best;
    }

    // Enters `pos`; positions are entered in increasing order.
    void Insert(uint32_t pos) {
        if (size - pos < 3) return;
        const uint32_t h = Hash3(data + pos);
        link[pos % kWindowSlots] = head[h];
        head[h] = pos;
    }
};

// Binary trees over the window, for the optimal parse: one tree per pair of
// first bytes, holding the positions of the last 4095 bytes that start with
// that pair, ordered by the (up to 16) bytes that follow them. Searching for
// the newest position walks down from the root and re-roots the tree at it,
// so every search finds the longest match in the window exactly (unless a
// tree grows deeper than kTreeDepth, which only contrived data does).
// child[2 * (p % 4096)] is p's subtree of smaller strings, [.. + 1] of
// greater ones; links to positions more than 4095 back are dead.
struct TreeFinder {
    const uint8_t* data;
    size_t size;
    uint32_t root[1u << 16];
    uint32_t child[2 * kWindowSlots];

    void Reset(const uint8_t* input, size_t inputSize) {
        data = input;
        size = inputSize;
        std::fill(std::begin(root), std::end(root), kNoPosition);
    }

    // The longest match at `pos` (length 0 when none of 2 bytes or more),
    // entering `pos` into its tree; positions come in increasing order.
    Match FindAndInsert(uint32_t pos) {
        Match best;
        const uint32_t limit = uint32_t(std::min<size_t>(kMaxLength, size - pos));
        if (limit < 2) return best;
        const uint8_t* here = data + pos;
        uint32_t* const rootSlot = &root[Pair(here)];
        uint32_t candidate = *rootSlot;
        *rootSlot = pos;
        // Where the next smaller and greater nodes hang, and how many bytes
        // every node on each side is known to share with `here`.
        uint32_t* smallerSlot = &child[2 * (pos % kWindowSlots)];
        uint32_t* greaterSlot = smallerSlot + 1;
        uint32_t smallerShared = 0, greaterShared = 0;
        for (uint32_t depth = 0;; ++depth) {
            if (candidate == kNoPosition || pos - candidate > kMaxDistance || depth == kTreeDepth) {
                *smallerSlot = *greaterSlot = kNoPosition;
                break;
            }
            const uint8_t* there = data + candidate;
            uint32_t* const pair = &child[2 * (candidate % kWindowSlots)];
            uint32_t length = std::min(smallerShared, greaterShared);
            length += CommonLength(here + length, there + length, limit - length);
            if (length > best.length) best = {length, pos - candidate};
            if (length == limit) {
                // Equal as far as can be told: `pos` takes the older node's place.
                *smallerSlot = pair[0];
                *greaterSlot = pair[1];
                break;
            }
            if (there[length] < here[length]) {
                *smallerSlot = candidate;
                smallerSlot = &pair[1];
                candidate = pair[1];
                smallerShared = length;
            } else {
                *greaterSlot = candidate;
                greaterSlot = &pair[0];
                candidate = pair[0];
                greaterShared = length;
            }
        }
        if (best.length < 2) best = {};
        return best;
    }
};

struct Progress {
    LzProgressCallback callback;
    void* context;
    size_t total;
    size_t reported = 0;

    void At(size_t done) {
        if (callback == nullptr || (done - reported < kProgressStep && done != total)) return;
        reported = done;
        callback(context, done, total);
    }
};

// ---- Greedy -------------------------------------------------------------------

bool CompressFast(ChainFinder& finder, StreamWriter& out, Progress& progress) {
    const uint32_t size = uint32_t(finder.size);
    for (uint32_t pos = 0; pos < size;) {
        const Match match = finder.Find(pos);
        if (match.length != 0) {
            if (!out.Reference(match.distance, match.length)) return false;
            for (uint32_t end = pos + match.length; pos < end; ++pos) finder.Insert(pos);
        } else {
            if (!out.Literal(finder.data[pos])) return false;
            finder.Insert(pos++);
        }
        progress.At(pos);
    }
    return true;
}

// ---- Optimal parse ------------------------------------------------------------

// Per position of a block: the longest match there, and after the parse the
// cheapest way on to the block's end and the step that takes it.
struct ParseBlock {
    uint8_t length[kParseBlock];
    uint16_t distance[kParseBlock];
    uint8_t step[kParseBlock + 1];  // 1: a literal, 2..16: a reference of that length
    uint32_t bits[kParseBlock + 1];
};

// Finds the cheapest items for [begin, end) and writes them. Items stop at
// the block's end, so a block needs nothing from the next one.
bool ParseAndWrite(TreeFinder& finder, ParseBlock& block, uint32_t begin, uint32_t end, StreamWriter& out) {
    const uint32_t count = end - begin;
    for (uint32_t i = 0; i < count; ++i) {
        const Match match = finder.FindAndInsert(begin + i);
        block.length[i] = uint8_t(match.length);
        block.distance[i] = uint16_t(match.distance);
    }
    block.bits[count] = 0;
    for (uint32_t i = count; i-- > 0;) {
        uint32_t bestBits = kLiteralBits + block.bits[i + 1];
        uint32_t bestStep = 1;
        const uint32_t longest = std::min<uint32_t>(block.length[i], count - i);
        for (uint32_t length = 2; length <= longest; ++length) {
            const uint32_t bits = kReferenceBits + block.bits[i + length];
            if (bits <= bestBits) {
                bestBits = bits;
                bestStep = length;
            }
        }
        block.bits[i] = bestBits;
        block.step[i] = uint8_t(bestStep);
    }
    for (uint32_t i = 0; i < count;) {
        const uint32_t step = block.step[i];
        const bool written = step == 1 ? out.Literal(finder.data[begin + i])
                                       : out.Reference(block.distance[i], step);
        if (!written) return false;
        i += step;
    }
    return true;
}

bool CompressBest(TreeFinder& finder, ParseBlock& block, StreamWriter& out, Progress& progress) {
    const uint32_t size = uint32_t(finder.size);
    for (uint32_t begin = 0; begin < size;) {
        const uint32_t end = begin + std::min<uint32_t>(kParseBlock, size - begin);
        if (!ParseAndWrite(finder, block, begin, end, out)) return false;
        begin = end;
        progress.At(begin);
    }
    return true;
}

}  // namespace

extern "C" size_t LzCompressBound(size_t inputSize) {
    if (inputSize > LZ_COMPRESS_MAX_INPUT) return 0;
    return inputSize + (inputSize + 7) / 8;
}

extern "C" int32_t LzCompressWithProgress(const uint8_t* input, size_t inputSize, uint8_t* output,
                                          size_t capacity, int32_t level, LzProgressCallback progress,
                                          void* context) {
    if ((input == nullptr && inputSize != 0) || (output == nullptr && capacity != 0))
        return LZ_COMPRESS_ERROR_NULL_ARGUMENT;
    if (level != LZ_LEVEL_FAST && level != LZ_LEVEL_BEST) return LZ_COMPRESS_ERROR_BAD_LEVEL;
    if (inputSize > LZ_COMPRESS_MAX_INPUT) return LZ_COMPRESS_ERROR_INPUT_TOO_LARGE;

    Progress report{progress, context, inputSize};
    if (inputSize == 0) {
        report.At(0);
        return 0;
    }
    StreamWriter out{output, capacity};
    if (level == LZ_LEVEL_FAST) {
        auto finder = std::unique_ptr<ChainFinder>(new (std::nothrow) ChainFinder);
        if (finder == nullptr) return LZ_COMPRESS_ERROR_NO_MEMORY;
        finder->Reset(input, inputSize);
        if (!CompressFast(*finder, out, report)) return LZ_COMPRESS_ERROR_OUTPUT_TOO_SMALL;
    } else {
        auto finder = std::unique_ptr<TreeFinder>(new (std::nothrow) TreeFinder);
        auto block = std::unique_ptr<ParseBlock>(new (std::nothrow) ParseBlock);
        if (finder == nullptr || block == nullptr) return LZ_COMPRESS_ERROR_NO_MEMORY;
        finder->Reset(input, inputSize);
        if (!CompressBest(*finder, *block, out, report)) return LZ_COMPRESS_ERROR_OUTPUT_TOO_SMALL;
    }
    return int32_t(out.size);
}

extern "C" int32_t LzCompress(const uint8_t* input, size_t inputSize, uint8_t* output, size_t capacity,
                              int32_t level) {
    return LzCompressWithProgress(input, inputSize, output, capacity, level, nullptr, nullptr);
}

extern "C" const char* LzCompressErrorText(int32_t result) {
    if (result >= 0) return "no error";
    switch (result) {
    case LZ_COMPRESS_ERROR_NULL_ARGUMENT:
        return "input or output buffer missing";
    case LZ_COMPRESS_ERROR_OUTPUT_TOO_SMALL:
        return "the compressed stream does not fit in the output buffer";
    case LZ_COMPRESS_ERROR_INPUT_TOO_LARGE:
        return "input too large to compress in one piece";
    case LZ_COMPRESS_ERROR_BAD_LEVEL:
        return "unknown compression level";
    case LZ_COMPRESS_ERROR_NO_MEMORY:
        return "out of memory";
    }
    return "unknown LZ compressor error";
}
