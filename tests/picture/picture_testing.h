// picture_testing.h - shared helpers for the picture library's tests: a plain
// reference model of both picture formats (an encoder that can split runs, a
// decoder), random pictures, byte comparisons that name the first differing
// offset, and a search for a part of a message.
#ifndef M42_TESTS_PICTURE_TESTING_H
#define M42_TESTS_PICTURE_TESTING_H

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "picture.h"

namespace picture_testing {

using Bytes = std::vector<uint8_t>;

// An 8-bit picture, row-major, `width` bytes per row.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    Bytes pixels;
    uint8_t at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

inline void PutU16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

inline void PutU32(Bytes& b, uint32_t v) {
    PutU16(b, v & 0xFFFF);
    PutU16(b, v >> 16);
}

// A block from its header and the bytes that follow it. Made at its full
// size at once: GCC 12 warns of overreads that cannot happen (-Wstringop-
// overread) in the inlined reallocation of a vector grown by push_back and
// insert.
inline Bytes Block(uint32_t width, uint32_t height, const Bytes& data) {
    Bytes b(4 + data.size());
    b[0] = uint8_t(width);
    b[1] = uint8_t(width >> 8);
    b[2] = uint8_t(height);
    b[3] = uint8_t(height >> 8);
    std::copy(data.begin(), data.end(), b.begin() + 4);
    return b;
}

// Byte strings for hand-written blocks: parts one after another, a row
// repeated, a cell of four counting bytes from v, and count bytes counting
// up from `first`.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Repeat(const Bytes& row, size_t times) {
    Bytes out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), row.begin(), row.end());
    return out;
}

inline Bytes Cell(uint8_t v) { return {v, uint8_t(v + 1), uint8_t(v + 2), uint8_t(v + 3)}; }

inline Bytes Counting(uint8_t first, size_t count) {
    Bytes b;
    for (size_t i = 0; i < count; ++i) b.push_back(uint8_t(first + i));
    return b;
}

// How the encoder cuts a stretch of equal cells: `maximal` folds each
// stretch into runs of 512 cells; otherwise the stretch is cut at random
// into runs of 2 to 512 cells, the last piece possibly a single literal cell
// (equal to the run before it, which the format allows after a run).
struct EncodeOptions {
    bool maximal = true;
    uint32_t seed = 0;
};

// Encodes the columns of `image` (width >> 2 of them) as a column-RLE block.
inline Bytes EncodeRle(const Image& image, EncodeOptions options = {}) {
    std::mt19937 rng(options.seed);
    Bytes out;
    PutU16(out, image.width);
    PutU16(out, image.height);
    auto putCell = [&](const uint8_t* cell) { out.insert(out.end(), cell, cell + 4); };
    for (uint32_t c = 0; c < image.width / 4; ++c) {
        std::vector<std::array<uint8_t, 4>> cells(image.height);
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t i = 0; i < 4; ++i) cells[y][i] = image.at(4 * c + i, y);
        for (uint32_t y = 0; y < image.height;) {
            uint32_t stretch = 1;
            while (y + stretch < image.height && cells[y + stretch] == cells[y]) ++stretch;
            while (stretch > 0) {
                uint32_t piece = std::min<uint32_t>(stretch, 512);
                if (!options.maximal && piece > 2)
                    piece = std::uniform_int_distribution<uint32_t>(2, piece)(rng);
                putCell(cells[y].data());
                if (piece > 1) {
                    putCell(cells[y].data());  // the run marker
                    const uint32_t n = piece - 1;
                    if (n < 256) {
                        out.push_back(uint8_t(n));
                    } else {
                        out.push_back(0);
                        out.push_back(uint8_t(n - 256));
                    }
                }
                y += piece;
                stretch -= piece;
            }
        }
    }
    return out;
}

inline Bytes EncodeRaw(const Image& image) { return Block(image.width, image.height, image.pixels); }

// The reference decoder: the picture's 4 * (width >> 2) coded pixels per row,
// read by the format's rules in the plainest way. Assumes a valid block.
inline Image DecodeRle(const Bytes& block) {
    const uint32_t width = block[0] | block[1] << 8;
    const uint32_t height = block[2] | block[3] << 8;
    Image image{4 * (width / 4), height, Bytes(size_t(4 * (width / 4)) * height)};
    size_t p = 4;
    for (uint32_t c = 0; c < width / 4; ++c) {
        std::vector<Bytes> rows;
        bool afterLiteral = false;
        while (rows.size() < height) {
            Bytes cell(block.begin() + p, block.begin() + p + 4);
            p += 4;
            if (afterLiteral && cell == rows.back()) {
                uint32_t n = block[p++];
                if (n == 0) n = 256 + block[p++];
                for (uint32_t k = 0; k < n; ++k) rows.push_back(cell);
                afterLiteral = false;
            } else {
                rows.push_back(cell);
                afterLiteral = true;
            }
        }
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t i = 0; i < 4; ++i) image.pixels[size_t(y) * image.width + 4 * c + i] = rows[y][i];
    }
    return image;
}

// A random picture whose columns hold stretches of equal cells, drawn from
// `colours` colour indices starting at `firstColour`: mostly 1 to 6 cells
// (literal stretches and short runs), some of 7 to 18 (around the fixed
// blocks of 8 and 16 rows that the draws store short runs with), some of 1
// to 700 (two-byte counts, stretches longer than one run), so that runs,
// 2-byte counts and equal neighbouring stretches all occur.
inline Image RandomImage(std::mt19937& rng, uint32_t width, uint32_t height, uint32_t colours = 4,
                         uint8_t firstColour = 1) {
    Image image{width, height, Bytes(size_t(width) * height)};
    std::uniform_int_distribution<uint32_t> colour(0, colours - 1);
    std::uniform_int_distribution<uint32_t> kind(0, 99);
    std::uniform_int_distribution<uint32_t> shortStretch(1, 6), middleStretch(7, 18), longStretch(1, 700);
    for (uint32_t c = 0; c * 4 < width; ++c) {
        for (uint32_t y = 0; y < height;) {
            const uint32_t k = kind(rng);
            const uint32_t drawn = k < 70 ? shortStretch(rng) : k < 85 ? middleStretch(rng) : longStretch(rng);
            const uint32_t len = std::min(height - y, drawn);
            uint8_t cell[4];
            for (auto& v : cell) v = uint8_t(firstColour + colour(rng));
            for (uint32_t row = y; row < y + len; ++row)
                for (uint32_t i = 0; i < 4 && 4 * c + i < width; ++i)
                    image.pixels[size_t(row) * width + 4 * c + i] = cell[i];
            y += len;
        }
    }
    return image;
}

// Picture shapes for the differential tests of the draws. Widths: 1 to 6
// columns, one column short of, at and past the 16-column groups, odd column
// counts, leftover pixels past the last column, powers of two, the
// launcher's 580. Heights: 1 to 9 (columns shorter than a run's fixed
// stores), around the 512-row band and two bands, and tall columns.
struct Shape {
    uint32_t width, height;
};

inline const Shape kDrawShapes[] = {
    {4, 1},    {4, 2},    {8, 3},     {12, 4},   {16, 5},   {20, 7},    {24, 9},    {4, 33},   {64, 1},
    {68, 2},   {60, 3},   {128, 7},   {132, 40}, {20, 64},  {66, 130},  {260, 17},  {260, 129}, {256, 256},
    {580, 44}, {400, 60}, {70, 511},  {64, 512}, {66, 513}, {196, 514}, {160, 496}, {200, 700}, {12, 1000},
    {24, 1100}, {28, 1201}, {36, 1537}, {4, 2000}, {16, 600}, {1024, 1}, {1024, 5}, {2048, 2}, {600, 530},
};

// The destination `area` (a copy, returned) after `rows` (`rowBytes` bytes
// each, top first) were drawn in the format's order: column by column (4
// bytes wide), each top to bottom, row r at origin + r * stride, so that where rows overlap a
// later column overwrites an earlier one. With `key` >= 0, bytes equal to it
// are left as they were.
inline Bytes InColumnOrder(Bytes area, size_t origin, int32_t stride, const Bytes& rows, uint32_t rowBytes,
                           int key = -1) {
    const size_t height = rowBytes == 0 ? 0 : rows.size() / rowBytes;
    for (uint32_t c = 0; 4 * c < rowBytes; ++c)
        for (size_t r = 0; r < height; ++r)
            for (uint32_t i = 0; i < 4 && 4 * c + i < rowBytes; ++i) {
                const uint8_t v = rows[r * rowBytes + 4 * c + i];
                if (int(v) != key) area[size_t(ptrdiff_t(origin) + ptrdiff_t(r) * stride) + 4 * c + i] = v;
            }
    return area;
}

// Compares two byte ranges and names the first differing offset.
inline ::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual) {
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure()
               << "sizes differ: expected " << expected.size() << ", got " << actual.size();
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != actual[i]) {
            std::ostringstream s;
            s << "first difference at offset " << i << ": expected 0x" << std::hex << int(expected[i])
              << ", got 0x" << int(actual[i]);
            return ::testing::AssertionFailure() << s.str();
        }
    }
    return ::testing::AssertionSuccess();
}

// Whether `text` (a message, a report) holds `part` anywhere.
inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A destination buffer with guard bytes on both sides of the area a routine
// may write: `Guarded g(rows, stride, margin)` holds rows * |stride| bytes
// plus `margin` guard bytes before and after, all filled with `fill`.
struct Guarded {
    static constexpr uint8_t kFill = 0xEE;
    size_t margin;
    Bytes bytes;
    Guarded(size_t areaBytes, size_t guard = 64) : margin(guard), bytes(areaBytes + 2 * guard, kFill) {}
    uint8_t* area() { return bytes.data() + margin; }
    Bytes areaBytes() const { return Bytes(bytes.begin() + margin, bytes.end() - margin); }
    // True when every guard byte still holds the fill.
    ::testing::AssertionResult GuardsIntact() const {
        for (size_t i = 0; i < margin; ++i) {
            if (bytes[i] != kFill) return ::testing::AssertionFailure() << "guard before the area hit at -" << margin - i;
            if (bytes[bytes.size() - 1 - i] != kFill)
                return ::testing::AssertionFailure() << "guard after the area hit at +" << margin - i - 1;
        }
        return ::testing::AssertionSuccess();
    }
};

// A destination of `rows` rows `pitch` bytes apart, surrounded by guard
// bytes, drawn top-down (stride = pitch) or bottom-up (stride = -pitch, dest
// at the start of the last row). Everything starts as Guarded::kFill.
struct Canvas {
    uint32_t pitch;
    uint32_t rows;
    bool bottomUp;
    Guarded buffer;
    Canvas(uint32_t pitch_, uint32_t rows_, bool bottomUp_ = false)
        : pitch(pitch_), rows(rows_), bottomUp(bottomUp_), buffer(size_t(pitch_) * rows_) {}
    int32_t stride() const { return bottomUp ? -int32_t(pitch) : int32_t(pitch); }
    size_t RowOffset(uint32_t r) const { return size_t(bottomUp ? rows - 1 - r : r) * pitch; }
    uint8_t* dest() { return buffer.area() + RowOffset(0); }
    // The whole area as it should look when the picture rows `picture`
    // (`rowBytes` bytes each, top row first) were drawn opaquely, or only
    // their bytes that differ from `key` when `keyed`.
    Bytes Expected(const Bytes& picture, uint32_t rowBytes, bool keyed = false, uint8_t key = 0) const {
        return InColumnOrder(Bytes(size_t(pitch) * rows, Guarded::kFill), RowOffset(0), stride(), picture, rowBytes,
                             keyed ? key : -1);
    }
    ::testing::AssertionResult Holds(const Bytes& picture, uint32_t rowBytes, bool keyed = false, uint8_t key = 0) const {
        auto same = SameBytes(Expected(picture, rowBytes, keyed, key), buffer.areaBytes());
        if (!same) return same;
        return buffer.GuardsIntact();
    }
};

// The rows y .. y + height - 1 of the source rectangle of a clipped drawing,
// taken from a full decode: columns c0 = x >> 2 (K counting as 0) onwards,
// wrapping past the right edge, 4 * (width >> 2) bytes per row.
inline Bytes ClippedWindow(const Image& full, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const uint32_t columns = full.width / 4;
    uint32_t c0 = x >> 2;
    if (c0 == columns) c0 = 0;
    const uint32_t n = width >> 2;
    Bytes out;
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t k = 0; k < n; ++k)
            for (uint32_t i = 0; i < 4; ++i) out.push_back(full.at(4 * ((c0 + k) % columns) + i, y + r));
    return out;
}

// A seeded generator per test: the same numbers alone or in a batch.
inline std::mt19937 TestRng() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::seed_seq seq(name.begin(), name.end());
    return std::mt19937(seq);
}

// ---- LZ streams ------------------------------------------------------------------

// A flag-byte LZ stream built item by item, a flag byte before every eight.
struct LzStream {
    Bytes bytes;
    size_t flagAt = 0;
    size_t items = 0;

    void NextFlag(bool isReference) {
        if (items % 8 == 0) {
            flagAt = bytes.size();
            bytes.push_back(0);
        }
        if (isReference) bytes[flagAt] = uint8_t(bytes[flagAt] | 0x80 >> (items % 8));
        ++items;
    }
    LzStream& Literal(uint8_t value) {
        NextFlag(false);
        bytes.push_back(value);
        return *this;
    }
    LzStream& Literals(size_t count, uint8_t first = 'a') {
        for (size_t i = 0; i < count; ++i) Literal(uint8_t(first + i % 26));
        return *this;
    }
    LzStream& Reference(uint32_t distance, uint32_t length) {
        NextFlag(true);
        const uint32_t code = distance | (length - 1) << 12;
        bytes.push_back(uint8_t(code));
        bytes.push_back(uint8_t(code >> 8));
        return *this;
    }
    // Sets the flags of the last flag byte that no item has taken, which
    // announce nothing, to those of `flags`.
    LzStream& UnusedFlags(uint8_t flags) {
        if (items % 8 != 0) bytes[flagAt] = uint8_t(bytes[flagAt] | (flags & ((1u << (8 - items % 8)) - 1)));
        return *this;
    }
};

// A random stream of `items` items: literals, half from a small alphabet, and
// references of every length 1 to 16 and distance 0 to 4095 (short and
// overlapping ones often), now and then a group of references or of
// literals only; the last flag byte's unused flags at random, and half the
// time one byte more (a flag byte, a literal or a reference's first byte).
// References stay within the output unless `wild`, where some reach before
// its start.
inline Bytes RandomLzStream(std::mt19937& rng, size_t items, bool wild = false) {
    LzStream s;
    size_t produced = 0;
    while (s.items < items) {
        const uint32_t draw = rng() % 8;
        const uint32_t kinds = draw == 0 ? 0xFF : draw == 1 ? 0x00 : rng() & 0xFF;
        for (int bit = 7; bit >= 0 && s.items < items; --bit) {
            if (((kinds >> bit) & 1) == 0) {
                s.Literal(uint8_t(rng() % 2 ? rng() % 6 : rng()));
                ++produced;
                continue;
            }
            const uint32_t length = 1 + rng() % 16;
            uint32_t distance = rng() % 3 == 0 ? rng() % 20 : rng() % 4096;
            if (!wild && distance > produced) distance = uint32_t(rng() % (produced + 1));
            s.Reference(distance, length);
            produced += length;
        }
    }
    s.UnusedFlags(uint8_t(rng()));
    if (rng() % 2) s.bytes.push_back(uint8_t(rng()));
    return s.bytes;
}

// What a decode left: the whole output buffer (the bytes past the decoded
// end included), how much was decoded, the error and the decoder's place.
struct LzOutcome {
    Bytes buffer;
    size_t produced = 0;
    int32_t error = LZ_OK;
    uint32_t flagBitsLeft = 0, flagByte = 0, pendingCode = 0;
    int32_t resume = LZ_RESUME_NONE;
};

// The format read in the plainest way, one byte at a time, into `capacity`
// bytes of `fill`, stopping at the first bad item as the checked decoder
// does. Gives the buffer, what was decoded and the error.
inline LzOutcome ReferenceDecodeLz(const Bytes& stream, size_t capacity, uint8_t fill = 0xEE) {
    LzOutcome o;
    o.buffer.assign(capacity, fill);
    size_t i = 0;
    while (i < stream.size()) {
        const uint8_t flags = stream[i++];
        for (int bit = 7; bit >= 0 && i < stream.size(); --bit) {
            if (((flags >> bit) & 1) == 0) {
                if (o.produced == capacity) {
                    o.error = LZ_ERROR_OUTPUT_FULL;
                    return o;
                }
                o.buffer[o.produced++] = stream[i++];
                continue;
            }
            if (i + 1 >= stream.size()) return o;
            const uint32_t code = stream[i] | stream[i + 1] << 8;
            i += 2;
            const size_t distance = code & 0xFFF, length = (code >> 12) + 1;
            if (distance > o.produced) {
                o.error = LZ_ERROR_BEFORE_START;
                return o;
            }
            if (length > capacity - o.produced) {
                o.error = LZ_ERROR_OUTPUT_FULL;
                return o;
            }
            for (size_t k = 0; k < length; ++k, ++o.produced) o.buffer[o.produced] = o.buffer[o.produced - distance];
        }
    }
    return o;
}

// `size` bytes that end exactly where an inaccessible page begins, with
// another before the page they start on: a byte read or written past either
// end stops the program (SIGSEGV) in every build, not only under the
// sanitizers.
class PageGuardedBlock {
public:
    explicit PageGuardedBlock(size_t size) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t inner = (size + page - 1) / page * page;
        mapped_ = inner + 2 * page;
        void* base = mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        base_ = static_cast<uint8_t*>(base);
        if (inner != 0 && mprotect(base_ + page, inner, PROT_READ | PROT_WRITE) != 0) {
            munmap(base_, mapped_);
            throw std::bad_alloc();
        }
        data_ = base_ + page + inner - size;
    }
    ~PageGuardedBlock() { munmap(base_, mapped_); }
    PageGuardedBlock(const PageGuardedBlock&) = delete;
    PageGuardedBlock& operator=(const PageGuardedBlock&) = delete;

    uint8_t* data() const { return data_; }

private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t mapped_ = 0;
};

// Which of the decoder's two output bounds a stream is started with.
enum class LzBounds { None, Start, End, Both };

inline const char* LzBoundsName(LzBounds bounds) {
    switch (bounds) {
    case LzBounds::None: return "no bounds";
    case LzBounds::Start: return "start bound only";
    case LzBounds::End: return "end bound only";
    case LzBounds::Both: return "both bounds";
    }
    return "?";
}

// Starts a stream into output[0 .. capacity): Both as LzBeginStream does it,
// None as an engine calls the decoder (a zeroed LzState and the output
// pointer only), Start and End with the one bound set by hand.
inline void StartLzStream(uint8_t* output, size_t capacity, LzBounds bounds) {
    if (bounds == LzBounds::Both) {
        LzBeginStream(output, capacity);
        return;
    }
    LzState = {};
    LzState.output = output;
    if (bounds == LzBounds::Start) LzState.outputStart = output;
    if (bounds == LzBounds::End) LzState.outputEnd = output + capacity;
}

// Decodes `stream` with DecodeLz into exactly `capacity` bytes of `fill`
// between two inaccessible pages (PageGuardedBlock), in pieces of the sizes
// `nextPiece()` gives (0: an empty chunk), each copied into a heap block of
// its own (so that a byte read past one shows under the sanitizers), until
// the stream ends or stops, started with the given bounds.
template <class NextPiece>
LzOutcome DecodeLzInPieces(const Bytes& stream, size_t capacity, LzBounds bounds, NextPiece nextPiece,
                           uint8_t fill = 0xEE) {
    const PageGuardedBlock guarded(capacity);
    uint8_t* const block = guarded.data();
    std::fill_n(block, capacity, fill);
    StartLzStream(block, capacity, bounds);
    for (size_t at = 0; at < stream.size() && LzState.error == LZ_OK;) {
        const size_t n = std::min(stream.size() - at, size_t(nextPiece()));
        const auto piece = std::make_unique<uint8_t[]>(n);
        std::copy_n(stream.begin() + long(at), n, piece.get());
        LzState.input = piece.get();
        LzState.inputCount = uint32_t(n);
        DecodeLz();
        at += n;
    }
    LzOutcome o;
    o.buffer.assign(block, block + capacity);
    o.produced = size_t(LzState.output - block);
    o.error = LzState.error;
    o.flagBitsLeft = LzState.flagBitsLeft;
    o.flagByte = LzState.flagByte;
    o.pendingCode = LzState.pendingCode;
    o.resume = LzState.resume;
    return o;
}

// The same buffer, as much decoded, the same error.
inline ::testing::AssertionResult SameLzOutput(const LzOutcome& expected, const LzOutcome& actual) {
    if (auto same = SameBytes(expected.buffer, actual.buffer); !same) return same;
    if (expected.produced != actual.produced || expected.error != actual.error)
        return ::testing::AssertionFailure() << "decoded " << actual.produced << " bytes with error " << actual.error
                                             << ", expected " << expected.produced << " with error " << expected.error;
    return ::testing::AssertionSuccess();
}

// The same place to go on from: flags left, flag byte, pending code, resume point.
inline ::testing::AssertionResult SameLzPlace(const LzOutcome& expected, const LzOutcome& actual) {
    if (expected.flagBitsLeft == actual.flagBitsLeft && expected.flagByte == actual.flagByte &&
        expected.pendingCode == actual.pendingCode && expected.resume == actual.resume)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "place (flags left, flag byte, pending code, resume) " << actual.flagBitsLeft
                                         << ", " << actual.flagByte << ", " << actual.pendingCode << ", " << actual.resume
                                         << "; expected " << expected.flagBitsLeft << ", " << expected.flagByte << ", "
                                         << expected.pendingCode << ", " << expected.resume;
}

}  // namespace picture_testing

#endif
