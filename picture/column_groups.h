// column_groups.h - drawing column-RLE pictures several columns at a time.
//
// A column decoded alone and stored straight into the destination costs one
// 4-byte store a row apart: slow, and at power-of-two widths every store of a
// column lands in the same cache set. Here up to kGroupColumns columns are
// decoded one after the other into a small column-major buffer on the stack
// (each column contiguous), and the buffer is then transposed into rows and
// written out 64 bytes per row for a whole group. Columns that fit in a band
// are read whole, one after the other, by the marker-map walk (below), which
// takes one step per run. Pictures taller than a band go in bands of rows:
// the group's column starts are found first by the walk, then each band is
// decoded from the columns two at a time by the segment reader, their steps
// alternating so that the two chains of dependent loads overlap.
//
// The segment reader reads a column segment by segment rather than cell by
// cell: the next four cells are compared at once with the four cells before
// them, which finds the first run marker among them (a literal cell equals
// its own bytes in the input, so four literals are one 16-byte copy), and the
// run's value is stored over the next kRunCells cells with two wide stores;
// only longer runs loop. The segment step has no other data-dependent
// branch. It reads up to 16 bytes past the cell it stands on, which is safe
// only while at least kLookaheadColumns further columns follow the column
// being read; the last columns of a block, and the last rows of a band, go
// through the exact cell-by-cell reader. With both readers the bytes
// consumed and the pixels written are exactly those of the one-column
// decoders.
//
// kSimd selects SSE2 for the segment step, the marker maps and the
// transposes; the portable path (kSimd false) runs the same steps with plain
// loops, and the tests run both.
#ifndef M42_PICTURE_COLUMN_GROUPS_H
#define M42_PICTURE_COLUMN_GROUPS_H

#include <algorithm>
#include <bit>
#include <cstring>

#include "cell.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define M42_PICTURE_SSE2 1
#endif

namespace picture {

#if defined(M42_PICTURE_SSE2)
constexpr bool kSimdDefault = true;
#else
constexpr bool kSimdDefault = false;
#endif

constexpr uint32_t kGroupColumns = 16;
constexpr uint32_t kRunCells = 8;          // cells one run store covers
constexpr uint32_t kSlackCells = 8;        // cells past a band's end that a step may store into
constexpr uint32_t kBandRows = 496;        // multiple of 4
constexpr uint32_t kColumnPitch = kBandRows + kSlackCells;
constexpr uint32_t kLookaheadColumns = 4;  // 16 bytes at least, as every column holds a cell

// One column's place between bands: the next byte, the current value (the
// last literal, or the value of the run just read), rows of a run still
// owed, and whether the next 4 bytes are a literal whatever they hold (at the
// column's start and after a run).
struct ColumnReader {
    const uint8_t* in;
    uint32_t value;
    uint32_t owed;
    bool literalNext;
};

inline ColumnReader StartColumn(const uint8_t* in) { return {in, 0, 0, true}; }

inline void FillCells(uint32_t* cells, uint32_t from, uint32_t to, uint32_t value) {
    for (uint32_t i = from; i < to; ++i) cells[i] = value;
}

// Bits 0..3: cell i at p + 4i equals the 4 bytes before it. Bits 4..7: the
// byte after cell i (p + 4i + 4) is zero. Reads p - 4 .. p + 19.
template <bool kSimd>
inline uint32_t SegmentBits(const uint8_t* p) {
#if defined(M42_PICTURE_SSE2)
    if constexpr (kSimd) {
        const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 4));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
        const __m128i countBytes = _mm_and_si128(after, _mm_set1_epi32(0xFF));
        const uint32_t equal = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(cur, prev))));
        const uint32_t zero =
            uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(countBytes, _mm_setzero_si128()))));
        return equal + zero * 16;
    }
#endif
    uint32_t bits = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        bits |= uint32_t(LoadCell(p + 4 * i) == LoadCell(p + 4 * i - 4)) << i;
        bits |= uint32_t(p[4 * i + 4] == 0) << (4 + i);
    }
    return bits;
}

// What a segment is, by its SegmentBits (the marker bits of cells that must
// be literals cleared): how many literal cells open it (4: no marker among
// the four cells) and how many bytes it takes, count included. Two byte
// tables, so that each lookup is one load.
struct SegmentTable {
    uint8_t literals[256];
    uint8_t bytes[256];
};

constexpr SegmentTable MakeSegmentTable() {
    SegmentTable t{};
    for (uint32_t bits = 0; bits < 256; ++bits) {
        uint32_t literals = 0;
        while (literals < 4 && (bits >> literals & 1) == 0) ++literals;
        const uint32_t countBytes = literals < 4 ? 1 + (bits >> (4 + literals) & 1) : 0;
        t.literals[bits] = uint8_t(literals);
        t.bytes[bits] = uint8_t(4 * literals + (literals < 4 ? 4 + countBytes : 0));
    }
    return t;
}

inline constexpr SegmentTable kSegments = MakeSegmentTable();

// Stores the 4 cells at `p` (16 bytes) to cells[0..3].
template <bool kSimd>
inline void CopyFourCells(uint32_t* cells, const uint8_t* p) {
#if defined(M42_PICTURE_SSE2)
    if constexpr (kSimd) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        return;
    }
#endif
    std::memcpy(cells, p, 16);
}

// Stores `value` in cells[0 .. kRunCells - 1].
template <bool kSimd>
inline void StoreRunCells(uint32_t* cells, uint32_t value) {
#if defined(M42_PICTURE_SSE2)
    if constexpr (kSimd) {
        const __m128i v = _mm_set1_epi32(int(value));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 4), v);
        return;
    }
#endif
    for (uint32_t i = 0; i < kRunCells; ++i) cells[i] = value;
}

// Stores `value` in cells[from .. to - 1] and possibly up to 3 cells after
// them (a long run's rest: the cells after it are written again later, or
// lie in the slack past the band).
template <bool kSimd>
inline void FillRunCells(uint32_t* cells, uint32_t from, uint32_t to, uint32_t value) {
#if defined(M42_PICTURE_SSE2)
    if constexpr (kSimd) {
        const __m128i v = _mm_set1_epi32(int(value));
        for (uint32_t i = from; i < to; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i), v);
        return;
    }
#endif
    FillCells(cells, from, to, value);
}

// A column being read for one call of ReadColumnRows: where it stands and
// what the segment steps need.
struct ColumnRun {
    const uint8_t* in;
    uint32_t* cells;
    uint32_t row;       // rows produced in this call
    uint32_t limit;     // rows this call produces
    uint32_t owed;      // rows of a run past the limit
    uint32_t allowed;   // 0xFE after a run (the next cell is a literal whatever it holds), else 0xFF
    uint32_t runValue;  // the current value after a run
    bool lookahead;
    bool segments() const { return lookahead && row + 4 <= limit; }
};

// Takes the rows a run still owes, then stands ready for the segment steps.
template <bool kStore>
inline ColumnRun BeginRows(const ColumnReader& reader, uint32_t* cells, uint32_t limit, bool lookahead) {
    const uint32_t row = std::min(reader.owed, limit);
    if constexpr (kStore) FillCells(cells, 0, row, reader.value);
    return {reader.in, cells, row, limit, reader.owed - row, reader.literalNext ? 0xFEu : 0xFFu, reader.value,
            lookahead};
}

// One segment: up to 4 literal cells, then possibly a marker and its count.
// Needs segments() true.
template <bool kSimd, bool kStore>
inline void SegmentStep(ColumnRun& c) {
    const uint8_t* in = c.in;
    const uint32_t bits = SegmentBits<kSimd>(in) & c.allowed;
    const uint32_t literals = kSegments.literals[bits];
    const uint32_t isRun = literals < 4 ? 1 : 0;
    const uint32_t at = 4 * (literals & 3);
    const uint32_t first = in[at + 4], second = in[at + 5];
    const uint32_t count = (first == 0 ? 256 + second : first) & (0u - isRun);
    const uint32_t runValue = LoadCell(in + at);
    if constexpr (kStore) {
        CopyFourCells<kSimd>(c.cells + c.row, in);
        StoreRunCells<kSimd>(c.cells + c.row + literals, runValue);
        if (count > kRunCells)
            FillRunCells<kSimd>(c.cells, c.row + literals + kRunCells, std::min(c.row + literals + count, c.limit),
                                runValue);
    }
    c.runValue = runValue;
    c.in = in + kSegments.bytes[bits];
    c.row += literals + count;
    c.allowed = 0xFF - isRun;
}

// The segment steps left, then cell by cell to the limit (reading nothing
// past the cells and counts those rows need); leaves the column's place in
// `reader`.
template <bool kSimd, bool kStore>
inline void FinishRows(ColumnRun& c, ColumnReader& reader) {
    while (c.segments()) SegmentStep<kSimd, kStore>(c);
    const uint8_t* in = c.in;
    uint32_t* const cells = c.cells;
    const uint32_t limit = c.limit;
    bool literalNext = c.allowed == 0xFE;
    // After a run its value; after a literal cell that cell, the 4 bytes before.
    uint32_t value = literalNext ? c.runValue : LoadCell(in - 4);
    uint32_t row = c.row;
    uint32_t owed = c.owed;
    if (row > limit) {  // a run passed the limit
        owed = row - limit;
        row = limit;
    }
    while (row < limit) {
        if (!literalNext) {
            const uint32_t next = LoadCell(in);
            if (next == value) {  // a run marker
                in += 4;
                const uint32_t count = ReadRunCount(in);
                const uint32_t take = std::min(count, limit - row);
                if constexpr (kStore) FillCells(cells, row, row + take, value);
                row += take;
                owed = count - take;
                literalNext = true;
                continue;
            }
        }
        value = LoadCell(in);
        in += 4;
        literalNext = false;
        if constexpr (kStore) cells[row] = value;
        ++row;
    }
    reader = {in, value, owed, literalNext};
}

// Produces the next `limit` rows of the column into cells[0 .. limit - 1]
// when kStore (cells has kSlackCells more cells that may be overwritten), or
// passes over them. Rows of a run past `limit` stay owed for the next call;
// a run longer than the rest of its column simply stays owed when the caller
// has read all the column's rows, so the column ends after the run's count.
// `lookahead`: at least kLookaheadColumns columns follow this one.
template <bool kSimd, bool kStore>
inline void ReadColumnRows(ColumnReader& reader, uint32_t* cells, uint32_t limit, bool lookahead) {
    ColumnRun c = BeginRows<kStore>(reader, cells, limit, lookahead);
    FinishRows<kSimd, kStore>(c, reader);
}

// ReadColumnRows for two columns at once: their segment steps alternate, so
// that the two chains of loads overlap; each finishes alone.
template <bool kSimd>
inline void ReadTwoColumnsRows(ColumnReader& a, ColumnReader& b, uint32_t* cellsA, uint32_t* cellsB, uint32_t limit,
                               bool lookaheadA, bool lookaheadB) {
    ColumnRun ca = BeginRows<true>(a, cellsA, limit, lookaheadA);
    ColumnRun cb = BeginRows<true>(b, cellsB, limit, lookaheadB);
    while (ca.segments() && cb.segments()) {
        SegmentStep<kSimd, true>(ca);
        SegmentStep<kSimd, true>(cb);
    }
    FinishRows<kSimd, true>(ca, a);
    FinishRows<kSimd, true>(cb, b);
}

// Passes over `rows` rows of the column.
template <bool kSimd>
inline void SkipColumnRows(ColumnReader& reader, uint32_t rows, bool lookahead) {
    ReadColumnRows<kSimd, false>(reader, nullptr, rows, lookahead);
}

// ---- Whole columns walked over marker maps ----------------------------------
//
// A column far enough from the block's end is read over two bit maps of the
// bytes ahead of it: bit i of `marker` says that the 4 bytes at i equal the 4
// bytes after them (a literal cell at i is followed by a run marker), bit i
// of `zeroCount` that the byte at i + 8 is 0 (that marker's count takes two
// bytes). From a literal cell at i, one count of trailing zeros over the bits
// of the cells i, i + 4, i + 8, ... finds the first of them that a marker
// follows, so a stretch of literal cells and the run after it make one step
// of the walk: the literals are copied as they stand in the input, the run
// is stored as in the segment step. Building the maps is a pass over the
// bytes in which no position waits for another; only the walk is a chain,
// and one link per run rather than per segment.
//
// A step starts only where the maps cover the 64 bytes from its cell, and
// reads at most 66 (a count may lie just past them); building the maps reads
// 24 bytes past their end. The maps end where the columns still to come are
// sure to lie (each takes at least MinColumnBytes), and where they cannot
// reach far enough the exact reader finishes the column.

constexpr uint32_t kMapBytes = 4096;    // input bytes one pair of maps covers, a multiple of 64
constexpr uint32_t kMapOverread = 24;   // bytes past the maps' end that building them reads
constexpr uint32_t kWalkReach = 64;     // bytes from its cell that must be mapped for a walk step
constexpr uint32_t kWalkSlack = 16;     // cells past a column's end that the walk may store into
constexpr uint64_t kEveryCell = 0x0111111111111111u;  // bits of the cells i .. i + 56, 4 apart

// The fewest bytes a column of `height` (>= 1) rows can take: runs of 512
// cells at 10 bytes each, then one or two literal cells (4 bytes each), a
// run of up to 256 cells (9 bytes) or one of up to 512 (10). An over-long
// run does no better.
constexpr uint32_t MinColumnBytes(uint32_t height) {
    const uint32_t rest = height % 512;
    return height / 512 * 10 + (rest <= 2 ? 4 * rest : rest <= 256 ? 9 : 10);
}

struct MarkerMaps {
    const uint8_t* base = nullptr;
    size_t size = 0;  // positions base .. base + size - 1 are mapped
    // Two words more than the positions need, zero: a walk holds the word
    // of its place and the one after it.
    uint64_t marker[kMapBytes / 64 + 2];
    uint64_t zeroCount[kMapBytes / 64 + 2];
};

// Bit j: byte p + j equals byte p + j + 4, for j = 0 .. 15; and bit j of
// `zero`: byte p + j + 8 is 0. Reads p .. p + 23.
template <bool kSimd>
inline uint32_t EqualAfterFour(const uint8_t* p, uint32_t& zero) {
#if defined(M42_PICTURE_SSE2)
    if constexpr (kSimd) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
        zero = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(eight, _mm_setzero_si128())));
        return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(here, four)));
    }
#endif
    uint32_t equal = 0;
    zero = 0;
    for (uint32_t j = 0; j < 16; ++j) {
        equal |= uint32_t(p[j] == p[j + 4]) << j;
        zero |= uint32_t(p[j + 8] == 0) << j;
    }
    return equal;
}

// Maps `size` (a multiple of 64) positions from `base`; reads up to
// base + size + kMapOverread - 1.
template <bool kSimd>
inline void BuildMarkerMaps(MarkerMaps& maps, const uint8_t* base, size_t size) {
    maps.base = base;
    maps.size = size;
    auto bytesEqual = [&](size_t at, uint64_t& zero) {  // 64 positions from `at`
        uint64_t equal = 0;
        zero = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t z = 0;
            equal |= uint64_t(EqualAfterFour<kSimd>(base + at + 16 * k, z)) << (16 * k);
            zero |= uint64_t(z) << (16 * k);
        }
        return equal;
    };
    const size_t words = size / 64;
    uint64_t zero = 0;
    uint64_t equal = bytesEqual(0, zero);
    for (size_t w = 0; w < words; ++w) {
        // Bits 0..2 of the next 64 positions finish the last cells of these.
        uint64_t nextZero = 0, next;
        if (w + 1 < words) {
            next = bytesEqual(64 * (w + 1), nextZero);
        } else {
            uint32_t z = 0;
            next = EqualAfterFour<kSimd>(base + 64 * (w + 1), z);
        }
        maps.marker[w] = equal & (equal >> 1 | next << 63) & (equal >> 2 | next << 62) & (equal >> 3 | next << 61);
        maps.zeroCount[w] = zero;
        equal = next;
        zero = nextZero;
    }
    maps.marker[words] = maps.marker[words + 1] = 0;
    maps.zeroCount[words] = maps.zeroCount[words + 1] = 0;
}

// Maps the bytes from `in` as far as `sureEnd` allows (the block holds at
// least the bytes before it); false when not even one walk step fits.
template <bool kSimd>
inline bool MapFrom(MarkerMaps& maps, const uint8_t* in, const uint8_t* sureEnd) {
    const size_t avail = size_t(sureEnd - in);
    if (sureEnd <= in || avail < kWalkReach + kMapOverread) return false;
    BuildMarkerMaps<kSimd>(maps, in, std::min<size_t>(kMapBytes, (avail - kMapOverread) & ~size_t(63)));
    return true;
}

// The rest of a column from `in`, a literal cell whatever it holds, with
// `row` of its `height` rows done, by the exact reader (cells as for
// WalkWholeColumn). Returns the first byte after the column.
template <bool kSimd, bool kStore>
inline const uint8_t* FinishColumnExactly(const uint8_t* in, uint32_t row, uint32_t height, uint32_t* cells,
                                          uint32_t columnsAfter) {
    ColumnReader rest{in, 0, 0, true};
    ReadColumnRows<kSimd, kStore>(rest, kStore ? cells + row : nullptr, height - row,
                                  columnsAfter >= kLookaheadColumns);
    return rest.in;
}

// Bits s .. s + 63 of the 128 bits high:low (s < 64).
inline uint64_t FunnelBits(uint64_t low, uint64_t high, uint32_t s) { return low >> s | (high << 1) << (63 - s); }

// Reads a whole column of `height` rows from `in` into cells[0 .. height - 1]
// when kStore (cells has kWalkSlack more cells that may be overwritten), or
// passes over it; `columnsAfter` columns follow it in the block. Returns the
// first byte after the column. The maps carry over from column to column.
// The map words around the walk's place are held in registers (two of each
// map), so that a step's only link to the step before is the place itself.
// Each step stores 16 literal cells and 16 run cells whatever the stretch
// and the run hold (the cells past them are written again by the next step),
// so that only runs longer than 16 cells branch.
template <bool kSimd, bool kStore>
inline const uint8_t* WalkWholeColumn(const uint8_t* in, uint32_t height, uint32_t* cells, uint32_t columnsAfter,
                                      MarkerMaps& maps) {
    const uint8_t* const sureEnd = in + size_t(columnsAfter + 1) * MinColumnBytes(height);
    const bool mapped = maps.size != 0 && in >= maps.base && size_t(in - maps.base) + kWalkReach <= maps.size;
    if (!mapped && !MapFrom<kSimd>(maps, in, sureEnd))
        return FinishColumnExactly<kSimd, kStore>(in, 0, height, cells, columnsAfter);
    // The walk's place as a pointer and its bit in the two map words held
    // in registers; locals rather than the maps' fields, as the cell stores
    // may alias anything and a field read again after each of them would
    // put a load into the chain.
    const uint8_t* lastStep = nullptr;  // the last place a step may start from
    size_t nextWord = 0;                // the map word after the two held
    uint64_t marker0 = 0, marker1 = 0, zero0 = 0, zero1 = 0;
    uint32_t bit = 0;                   // the place's bit in marker0 and zero0, up to 63 before a step
    auto holdWords = [&](const uint8_t* at) {
        const size_t position = size_t(at - maps.base);
        lastStep = maps.base + (maps.size - kWalkReach);
        nextWord = position / 64 + 2;
        marker0 = maps.marker[nextWord - 2], marker1 = maps.marker[nextWord - 1];
        zero0 = maps.zeroCount[nextWord - 2], zero1 = maps.zeroCount[nextWord - 1];
        bit = uint32_t(position % 64);
    };
    holdWords(in);
    uint32_t row = 0;
    for (;;) {
        if (in > lastStep) {  // the maps end too soon: map on from here
            if (!MapFrom<kSimd>(maps, in, sureEnd)) break;
            holdWords(in);
        }
        while (bit >= 64) {  // the next map word
            bit -= 64;
            marker0 = marker1, marker1 = maps.marker[nextWord];
            zero0 = zero1, zero1 = maps.zeroCount[nextWord];
            ++nextWord;
        }
        const uint64_t markers = FunnelBits(marker0, marker1, bit) & kEveryCell;
        if constexpr (kStore) {  // up to 15 literal cells (and a cell that the next step writes again)
            CopyFourCells<kSimd>(cells + row, in);
            CopyFourCells<kSimd>(cells + row + 4, in + 16);
            CopyFourCells<kSimd>(cells + row + 8, in + 32);
            CopyFourCells<kSimd>(cells + row + 12, in + 48);
        }
        if (markers == 0) {  // 15 literal cells, and the cell after them is one too
            if (row + 15 >= height) return in + 4 * (height - row);
            row += 15;
            in += 60;
            bit += 60;
            continue;
        }
        const uint32_t offset = uint32_t(std::countr_zero(markers));  // of the literal the marker follows
        const uint32_t literals = offset / 4 + 1;
        if (row + literals >= height) return in + 4 * (height - row);  // ends on a literal: no marker here
        const uint32_t twoByteCount = uint32_t(FunnelBits(zero0, zero1, bit) >> offset) & 1;
        const uint8_t* const count = in + offset + 8;
        const uint32_t repeats = twoByteCount ? 256 + count[1] : count[0];
        row += literals;
        if constexpr (kStore) {
            const uint32_t value = LoadCell(in + offset);
            StoreRunCells<kSimd>(cells + row, value);
            StoreRunCells<kSimd>(cells + row + kRunCells, value);
            if (repeats > 2 * kRunCells)
                FillRunCells<kSimd>(cells, row + 2 * kRunCells, std::min(row + repeats, height), value);
        }
        row += repeats;
        const uint32_t step = offset + 9 + twoByteCount;
        in += step;
        bit += step;
        if (row >= height) return in;  // a run ends the column (an over-long one is cut)
    }
    return FinishColumnExactly<kSimd, kStore>(in, row, height, cells, columnsAfter);
}

// A band of decoded rows: rows of `count` columns, column c's rows at
// cells + c * kColumnPitch.
struct Band {
    const uint32_t* cells;
    uint32_t rows;
    uint32_t count;
};

// Draws rows top .. top + rows - 1 (top + rows <= height, rows >= 1) of
// `columns` columns read from `in`, followed in the block by at least
// `columnsAfter` further columns; hands each decoded band of a group to
// put(firstRow, band, firstColumn): firstRow counts from 0 at `top`,
// firstColumn from the first column drawn. `maps` may hold the maps of a
// walk that ended at `in`. Returns the first byte after the last column
// drawn.
template <bool kSimd, class PutBand>
inline const uint8_t* DrawColumnGroups(const uint8_t* in, uint32_t height, uint32_t top, uint32_t rows,
                                       uint32_t columns, uint32_t columnsAfter, MarkerMaps& maps,
                                       const PutBand& put) {
    uint32_t buffer[kGroupColumns * kColumnPitch + kWalkSlack];
    const uint32_t below = height - top - rows;
    auto after = [&](uint32_t c) { return columns - 1 - c + columnsAfter; };
    auto lookahead = [&](uint32_t c) { return after(c) >= kLookaheadColumns; };
    for (uint32_t first = 0; first < columns; first += kGroupColumns) {
        const uint32_t count = std::min(kGroupColumns, columns - first);
        if (height <= kBandRows) {
            // Whole columns fit: walk them one after the other (each may
            // store past its end into the next one, which comes later) and
            // hand on the rows asked for.
            for (uint32_t c = 0; c < count; ++c)
                in = WalkWholeColumn<kSimd, true>(in, height, buffer + c * kColumnPitch, after(first + c), maps);
            put(0u, Band{buffer + top, rows, count}, first);
            continue;
        }
        ColumnReader readers[kGroupColumns];
        for (uint32_t c = 0; c < count; ++c) {
            readers[c] = StartColumn(in);
            SkipColumnRows<kSimd>(readers[c], top, lookahead(first + c));
            if (c + 1 < count) in = WalkWholeColumn<kSimd, false>(in, height, nullptr, after(first + c), maps);
        }
        for (uint32_t y = 0; y < rows; y += kBandRows) {
            const uint32_t band = std::min(kBandRows, rows - y);
            uint32_t c = 0;
            for (; c + 2 <= count; c += 2)  // the column starts are known: two at a time
                ReadTwoColumnsRows<kSimd>(readers[c], readers[c + 1], buffer + c * kColumnPitch,
                                          buffer + (c + 1) * kColumnPitch, band, lookahead(first + c),
                                          lookahead(first + c + 1));
            if (c < count) ReadColumnRows<kSimd, true>(readers[c], buffer + c * kColumnPitch, band, lookahead(first + c));
            put(y, Band{buffer, band, count}, first);
        }
        ColumnReader& last = readers[count - 1];
        SkipColumnRows<kSimd>(last, below, lookahead(first + count - 1));
        in = last.in;
    }
    return in;
}

// ---- Writing bands out row by row ----------------------------------------------

// The rows of a band as the destination sees them: row r of the band at
// dest + (firstRow + r) * stride, column c at + 4 * c.
struct BandTarget {
    uint8_t* dest;
    int32_t stride;
    uint8_t* row(uint32_t r) const { return dest + ptrdiff_t(r) * stride; }
};

// Gathers row r of columns c .. c + n - 1 into `out`.
inline void GatherRow(const Band& band, uint32_t r, uint32_t c, uint32_t n, uint32_t* out) {
    for (uint32_t i = 0; i < n; ++i) out[i] = band.cells[(c + i) * kColumnPitch + r];
}

// Writes `n` cells of a row: opaque, or leaving out the key colour's pixels.
struct OpaqueCells {
    void operator()(uint8_t* to, const uint32_t* cells, uint32_t n) const { std::memcpy(to, cells, 4 * size_t(n)); }
};

// Stores the cells that are not all key colour: whole cells without a key
// pixel, the other pixels of the rest. A row without any key pixel (the
// common case for a key few pixels use) is stored whole.
struct KeyedCells {
    uint8_t key;
    uint32_t keyCell;
    void operator()(uint8_t* to, const uint32_t* cells, uint32_t n) const {
        uint32_t anyKey = 0;
        for (uint32_t c = 0; c < n; ++c) {
            const uint32_t v = cells[c] ^ keyCell;
            anyKey |= (v - 0x01010101u) & ~v & 0x80808080u;
        }
        if (anyKey == 0) {
            std::memcpy(to, cells, 4 * size_t(n));
            return;
        }
        for (uint32_t c = 0; c < n; ++c, to += 4) {
            const uint32_t cell = cells[c];
            if (!HasKeyByte(cell, keyCell))
                StoreCell(to, cell);
            else if (cell != keyCell)
                StoreCellKeyed(to, cell, key);
        }
    }
};

// Rows r0 .. band.rows - 1 and all columns, through plain loops.
template <class Cells>
inline void PutRowsPlain(const Band& band, const BandTarget& target, uint32_t r0, const Cells& write) {
    uint32_t row[kGroupColumns];
    for (uint32_t r = r0; r < band.rows; ++r) {
        GatherRow(band, r, 0, band.count, row);
        write(target.row(r), row, band.count);
    }
}

#if defined(M42_PICTURE_SSE2)
// Transposes 4 rows of 4 cells in place: rows[i] holds cell i of 4 columns
// on entry, and row i of the 4 columns on return.
inline void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0);
    b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1);
    d = _mm_unpackhi_epi64(ab1, cd1);
}

inline __m128i LoadColumnCells(const Band& band, uint32_t c, uint32_t r) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(band.cells + c * kColumnPitch + r));
}

inline void StoreOpaque(uint8_t* to, __m128i cells) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), cells); }

// Writes the bytes of 4 cells that differ from the key: a vector without a
// key byte is stored whole, one of key bytes only is left out, the rest
// are blended with what the destination holds.
inline void StoreKeyed(uint8_t* to, __m128i cells, __m128i key) {
    const __m128i isKey = _mm_cmpeq_epi8(cells, key);
    const int mask = _mm_movemask_epi8(isKey);
    if (mask == 0) {
        StoreOpaque(to, cells);
    } else if (mask != 0xFFFF) {
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
        StoreOpaque(to, _mm_or_si128(_mm_and_si128(isKey, old), _mm_andnot_si128(isKey, cells)));
    }
}

// Rows in fours, columns in fours through 4x4 transposes; the last rows and
// columns through plain loops.
template <class Store, class Cells>
inline void PutRowsSse2(const Band& band, const BandTarget& target, const Store& store, const Cells& write) {
    const uint32_t wide = band.count & ~3u;
    uint32_t r = 0;
    for (; r + 4 <= band.rows; r += 4) {
        uint8_t* rows[4] = {target.row(r), target.row(r + 1), target.row(r + 2), target.row(r + 3)};
        for (uint32_t c = 0; c < wide; c += 4) {
            __m128i v0 = LoadColumnCells(band, c, r), v1 = LoadColumnCells(band, c + 1, r);
            __m128i v2 = LoadColumnCells(band, c + 2, r), v3 = LoadColumnCells(band, c + 3, r);
            Transpose4(v0, v1, v2, v3);  // columns in, rows out
            store(rows[0] + 4 * c, v0);
            store(rows[1] + 4 * c, v1);
            store(rows[2] + 4 * c, v2);
            store(rows[3] + 4 * c, v3);
        }
        if (wide < band.count) {
            uint32_t cells[4];
            for (uint32_t i = 0; i < 4; ++i) {
                GatherRow(band, r + i, wide, band.count - wide, cells);
                write(rows[i] + 4 * wide, cells, band.count - wide);
            }
        }
    }
    PutRowsPlain(band, target, r, write);
}
#endif

template <bool kSimd>
inline void PutRowsOpaque(const Band& band, const BandTarget& target) {
#if defined(M42_PICTURE_SSE2)
    if constexpr (kSimd) {
        PutRowsSse2(band, target, StoreOpaque, OpaqueCells{});
        return;
    }
#endif
    PutRowsPlain(band, target, 0, OpaqueCells{});
}

template <bool kSimd>
inline void PutRowsKeyed(const Band& band, const BandTarget& target, uint8_t key) {
    const KeyedCells cells{key, RepeatByte(key)};
#if defined(M42_PICTURE_SSE2)
    if constexpr (kSimd) {
        const __m128i keyVector = _mm_set1_epi8(char(key));
        PutRowsSse2(band, target, [keyVector](uint8_t* to, __m128i v) { StoreKeyed(to, v, keyVector); }, cells);
        return;
    }
#endif
    PutRowsPlain(band, target, 0, cells);
}

// ---- Whole-picture and clipped drawing on either path ----------------------------

// Writes each band DrawColumnGroups hands on, opaque or leaving out the key
// colour; `left` is where the first column's row 0 goes.
template <bool kSimd>
inline auto BandWriter(uint8_t* left, int32_t stride, const uint8_t* key) {
    return [=](uint32_t row, const Band& band, uint32_t first) {
        const BandTarget target{left + ptrdiff_t(row) * stride + ptrdiff_t(4) * first, stride};
        if (key)
            PutRowsKeyed<kSimd>(band, target, *key);
        else
            PutRowsOpaque<kSimd>(band, target);
    };
}

template <bool kSimd>
inline void DrawRleWith(uint8_t* dest, const uint8_t* block, int32_t stride, const uint8_t* key) {
    const uint32_t width = ReadU16(block);
    const uint32_t height = ReadU16(block + 2);
    if (height == 0) return;  // no rows: nothing is coded, nothing is drawn
    MarkerMaps maps;
    DrawColumnGroups<kSimd>(block + 4, height, 0, height, width >> 2, 0, maps, BandWriter<kSimd>(dest, stride, key));
}

// The source rectangle of a clipped draw in columns, after the checks every
// call makes.
struct ColumnSpan {
    uint32_t first;    // c0: the first picture column drawn
    uint32_t count;    // n: the number of columns drawn
    uint32_t wrapped;  // m: of those, how many come from columns 0 onwards
};

// Refuses (returns false for) a rectangle that reaches below the picture,
// and any call outside the limits that would make the walk leave the
// picture: no columns or rows, a first column beyond the picture, more
// than one wrap. Sums are taken without overflow.
inline bool SpanOf(const uint8_t* block, uint32_t x, uint32_t y, uint32_t width, uint32_t height, ColumnSpan& span) {
    const uint32_t columns = ReadU16(block) >> 2;
    const uint32_t pictureHeight = ReadU16(block + 2);
    if (uint64_t(y) + height > pictureHeight) return false;
    uint32_t c0 = x >> 2;
    if (c0 == columns) c0 = 0;
    const uint32_t n = width >> 2;
    if (n == 0 || height == 0 || c0 > columns || uint64_t(c0) + n > 2 * uint64_t(columns)) return false;
    span = {c0, n, c0 + n > columns ? c0 + n - columns : 0};
    return true;
}

// One pass of a clipped draw: `count` picture columns from `firstColumn`
// into destination columns from `destColumn`, rows y .. y + height - 1 of
// each. The columns before are read through, the columns after not at all.
template <bool kSimd>
inline void DrawClippedPass(uint8_t* dest, const uint8_t* block, int32_t stride, uint32_t firstColumn, uint32_t count,
                            uint32_t destColumn, uint32_t y, uint32_t height, const uint8_t* key) {
    const uint32_t columns = ReadU16(block) >> 2;
    const uint32_t pictureHeight = ReadU16(block + 2);
    const uint8_t* in = block + 4;
    MarkerMaps maps;
    for (uint32_t c = 0; c < firstColumn; ++c)
        in = WalkWholeColumn<kSimd, false>(in, pictureHeight, nullptr, columns - 1 - c, maps);
    uint8_t* const left = dest + ptrdiff_t(4) * destColumn;
    DrawColumnGroups<kSimd>(in, pictureHeight, y, height, count, columns - firstColumn - count, maps,
                            BandWriter<kSimd>(left, stride, key));
}

template <bool kSimd>
inline void DrawRleClippedWith(uint8_t* dest, const uint8_t* block, int32_t stride, uint32_t x, uint32_t y,
                               uint32_t width, uint32_t height, const uint8_t* key) {
    ColumnSpan span{};
    if (!SpanOf(block, x, y, width, height, span)) return;
    const uint32_t unwrapped = span.count - span.wrapped;
    DrawClippedPass<kSimd>(dest, block, stride, span.first, unwrapped, 0, y, height, key);
    if (span.wrapped > 0) DrawClippedPass<kSimd>(dest, block, stride, 0, span.wrapped, unwrapped, y, height, key);
}

}  // namespace picture

#endif
