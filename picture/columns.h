// columns.h - reading the columns of a column-RLE picture and writing them
// into the destination, opaque or leaving out a key colour.
//
// The reader is the plain column loop: ReadRows reads some rows of a column,
// resuming where its last call stopped (as clipped draws and bands need),
// and hands each literal cell and each run to a sink: a destination column,
// a column of a group buffer, or nothing (rows passed over);
// DrawWholeColumn is the plain loop itself for a whole opaque column. The
// draws write in one of two ways, chosen per call by UseColumnGroups:
//
//  - Column by column (the default): each column straight into the
//    destination, top to bottom, one 4-byte store a row. Where destination
//    rows overlap, later columns overwrite earlier ones, as the format's
//    order says. Two ideas are added to the plain loop in opaque columns:
//    short runs stored over a fixed block of rows (StoreColumn), where they
//    pay, judged by the column before (ShortRunsAfter); elsewhere, literal
//    cells taken two at a time (DrawWholeColumn).
//  - In groups of columns, when the stride is a power of two of at least
//    kGroupStride bytes and rows do not overlap: a column's rows then fall
//    into a few sets of the cache, and 4-byte stores down a column evict
//    each line before the next column could use it. The group's columns are
//    decoded into a column-major buffer, whole or a band of rows at a time
//    (GroupShapeFor), and written out row by row through 4x4 transposes
//    (SSE2) or plain loops (the portable path; the tests run both).
//
// Either way the bytes read and what the destination holds afterwards are
// those of the plain column loop, and a keyed draw never reads or writes a
// key pixel's byte.
#ifndef M42_PICTURE_COLUMNS_H
#define M42_PICTURE_COLUMNS_H

#include <algorithm>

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

constexpr uint32_t kBlockRows = 8;       // the column store's block for a short run
constexpr uint32_t kSpareCells = 8;      // cells a buffer column's run fill reaches at least
constexpr uint32_t kGroupStride = 1024;  // powers of two from this up are drawn in groups
constexpr uint32_t kSingleBandRows = 512;  // columns up to this tall are decoded whole (see GroupShapeFor)
constexpr uint32_t kNarrowGroup = 16;      // their groups' columns: 64 bytes of a row
constexpr uint32_t kWideGroup = 128;       // taller columns' groups: 512 bytes of a row
constexpr uint32_t kWideBandRows = 64;     // and their rows decoded at a time
// The group buffer, on the stack: 36 KB.
constexpr uint32_t kGroupBufferCells =
    std::max(kNarrowGroup * (kSingleBandRows + kSpareCells), kWideGroup * (kWideBandRows + kSpareCells));

// How a draw writes its rows: in column groups when the stride is a power
// of two of at least kGroupStride bytes and no two destination rows overlap
// (so that writing row by row gives what column order gives); column by
// column otherwise. `columns` are the columns drawn. Measured against the
// plain loop at such strides: 1.26 to 5 times its speed on the 580 x 440
// pictures at 1024, 1.7 to 2.7 on the 4000 x 2800 photograph at 4096, 21 to
// 28 on the flat poster at 4096. At other strides the groups lose on
// photographs (the 4000 x 2800 one at its own stride: 0.75) and the column
// loop is the safe choice.
inline bool UseColumnGroups(int32_t stride, uint32_t columns) {
    const int64_t distance = stride < 0 ? -int64_t(stride) : int64_t(stride);
    const bool powerOfTwo = (distance & (distance - 1)) == 0;
    return powerOfTwo && distance >= kGroupStride && distance >= 4 * int64_t(columns);
}

// Where a column's reading stands between calls of ReadRows.
struct Column {
    const uint8_t* in;         // the next byte
    uint32_t value = 0;        // the last cell read: a literal or a run's value
    uint32_t owed = 0;         // rows of that run not handed on yet
    bool literalNext = true;   // the next 4 bytes are a literal whatever they hold
};

// The column loops below are kept out of line (inlined into the column
// loops at -O3, an earlier ReadRows ran at 0.63 of the plain loop's speed
// on the noisy photograph, 1.1 out of line) and start on a 64-byte
// boundary, so that their place in the processor's fetch lines is the same
// in every program they are linked into (placed 16 bytes apart, the same
// loop drew the noisy photograph at 0.52 and at 0.95 of the plain loop's
// speed).

// The plain column loop, resumable: hands the next `rows` rows of the
// column to `sink`, top to bottom, sink.cell(value) for a literal cell and
// sink.run(value, n) for n rows of a run (cut at the rows asked for). A run
// longer than the rest of its column stays owed; the next column starts
// after its count. The sink is taken by value: a local of this loop, which
// its stores through bytes cannot alias.
template <class Sink>
[[gnu::noinline, gnu::aligned(64)]] inline void ReadRows(Column& c, uint32_t rows, Sink sink) {
    const uint32_t owed = std::min(c.owed, rows);
    if (owed != 0) {
        sink.run(c.value, owed);
        c.owed -= owed;
        rows -= owed;
    }
    if (rows == 0) return;
    const uint8_t* in = c.in;
    auto readCell = [&in] {
        const uint32_t cell = LoadCell(in);
        in += 4;
        return cell;
    };
    uint32_t value = c.value;
    uint32_t next = readCell();
    // At the column's start and after a run, these 4 bytes are a literal
    // whatever they hold; after a literal, 4 bytes equal to it are a run
    // marker.
    bool atMarker = !c.literalNext && next == value;
    for (;;) {
        if (!atMarker) {
            // Literal cells: one load, one compare, one store, one step each.
            // The compare closes the loop and the end of the rows is marked
            // unlikely, so that GCC keeps one taken branch a cell (with two,
            // the reading ran at 0.6 to 0.8 of the plain loop's speed on a
            // photograph of 94 % literal cells).
            do {
                value = next;
                sink.cell(value);
                if (--rows == 0) [[unlikely]] {
                    c.in = in;
                    c.value = value;
                    c.literalNext = false;
                    return;
                }
                next = readCell();
            } while (next != value);
        }
        const uint32_t count = ReadRunCount(in);  // `next` was a run marker; its count
        const uint32_t take = std::min(count, rows);
        sink.run(value, take);
        rows -= take;
        if (rows == 0) {
            c.in = in;
            c.value = value;
            c.owed = count - take;
            c.literalNext = true;
            return;
        }
        next = readCell();  // after a run, a literal
        atMarker = false;
    }
}

// The plain column loop itself, for a whole opaque column: all `height`
// rows stored from `top` down, one 4-byte store a row, a run a loop of
// them; returns the first byte after the column. A run longer than the
// rest of the column ends it. The opaque draws take it for whole columns
// where the short-run blocks do not pay. The write position is a byte
// offset stepped by the stride, the rows left a count down (written with
// the plain loop's row index and multiplication, 0.92 to 0.97 times its
// speed on the noisy photograph).
//
// One idea is added: literal cells are taken two at a time while two rows
// are left, a compare each and one count of the rows for both. The noisy
// photograph, its rows alone run interleaved with a build taking one at a
// time: 1.32 to 1.41 times the plain loop's speed back to back and 1.05 to
// 1.37 with other branches first, against 1.08 to 1.13 and 0.98 to 1.50.
// In three runs of the whole benchmark: 1.07 to 1.16 and 1.08 to 1.21.
// A run marker found there leads straight to the run, with no second look
// at the cell: BACKCG, whose painted stretches are mostly a literal and its
// run, 0.98 to 1.44 back to back (0.90 to 1.36 with the second look) in
// four interleaved runs of the drawing rows; the noisy photograph with
// other branches first 1.08 to 1.20 (0.86 to 1.21).
[[gnu::noinline, gnu::aligned(64)]] inline const uint8_t* DrawWholeColumn(const uint8_t* in, uint32_t height,
                                                                       uint8_t* top, ptrdiff_t stride) {
    ptrdiff_t at = 0;
    uint32_t left = height;
    uint32_t value = LoadCell(in);  // the first cell: a literal whatever it holds
    in += 4;
    for (;;) {
        StoreCell(top + at, value);  // `value`, a literal; `in`, the cell after it
        at += stride;
        if (--left == 0) return in;
        bool atMarker = false;
        while (left >= 2) {  // a literal and the cell after it, both in the column
            const uint32_t first = LoadCell(in);
            if (first == value) {  // a run marker
                atMarker = true;
                break;
            }
            const uint32_t second = LoadCell(in + 4);
            StoreCell(top + at, first);
            if (second == first) {  // a run marker after the literal
                value = first;
                in += 4;
                at += stride;
                --left;
                atMarker = true;
                break;
            }
            StoreCell(top + at + stride, second);
            value = second;
            in += 8;
            at += 2 * stride;
            left -= 2;
        }
        if (!atMarker) {  // one row left at most: a literal, or a run marker
            if (left == 0) return in;
            const uint32_t last = LoadCell(in);
            if (last != value) {
                StoreCell(top + at, last);
                return in + 4;
            }
        }
        in += 4;  // a run marker and its count
        const uint32_t n = std::min(ReadRunCount(in), left);
        for (uint32_t i = 0; i < n; ++i, at += stride) StoreCell(top + at, value);
        left -= n;
        if (left == 0) return in;
        value = LoadCell(in);  // after a run, a literal
        in += 4;
    }
}

// Rows passed over: read, not written.
struct PassOver {
    void cell(uint32_t) {}
    void run(uint32_t, uint32_t) {}
};

// Reads `rows` rows of the column without writing them (none: no call).
inline void PassRows(Column& c, uint32_t rows) {
    if (rows != 0) ReadRows(c, rows, PassOver{});
}

inline const uint8_t* SkipColumn(const uint8_t* in, uint32_t height) {
    Column column{in};
    PassRows(column, height);
    return column.in;
}

// ---- Column by column ---------------------------------------------------------

// An opaque destination column: one 4-byte store a row, a run a loop of
// them. With kShortRunBlocks, a run of up to kBlockRows rows is stored over
// the fixed block of kBlockRows rows from its first: stores whose end the
// processor need not predict. The rows past the run are stored again by the
// cells below it, later in the same call, so they end as the plain loop
// leaves them; that is why DrawColumns draws a column's last kBlockRows rows
// in a call of their own without blocks. Gain: see ShortRunsAfter.
template <bool kShortRunBlocks>
struct StoreColumn {
    Rows out;
    void cell(uint32_t value) {
        StoreCell(out.at(), value);
        out.next();
    }
    void run(uint32_t value, uint32_t n) {
        if (kShortRunBlocks && n <= kBlockRows) {
#pragma GCC unroll 8
            for (uint32_t row = 0; row < kBlockRows; ++row) StoreCell(out.at(row), value);
            out.skip(n);
            return;
        }
        for (; n != 0; --n) cell(value);
    }
};

// A destination column leaving out the key's pixels: a run stores each of
// its rows as a literal cell would be, except that a run of the key cell
// stores nothing and a run without a key pixel stores whole cells.
struct StoreColumnKeyed {
    Rows out;
    uint8_t key;
    uint32_t keyCell;
    void cell(uint32_t value) {
        StoreCellUnlessKey(out.at(), value, key, keyCell);
        out.next();
    }
    void run(uint32_t value, uint32_t n) {
        if (!HasKeyByte(value, keyCell)) [[likely]] {
            for (uint32_t row = 0; row < n; ++row) StoreCell(out.at(row), value);
        } else if (value != keyCell) {
            for (uint32_t row = 0; row < n; ++row) StoreCellKeyed(out.at(row), value, key);
        }
        out.skip(n);
    }
};

// ---- In groups of columns -----------------------------------------------------

// A buffer column: cells one after another. On the SSE2 path a run is
// filled 4 cells a store and at least kSpareCells cells, so that the short
// runs take the same two stores; the cells past the run are filled again by
// the cells below it, or lie in the buffer column's spare cells.
template <bool kSimd>
struct FillCells {
    uint32_t* cells;
    void cell(uint32_t value) { *cells++ = value; }
    void run(uint32_t value, uint32_t n) {
#if defined(M42_PICTURE_SSE2)
        if constexpr (kSimd) {
            const __m128i v = _mm_set1_epi32(int(value));
            for (uint32_t i = 0; i < std::max(n, kSpareCells); i += 4)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i), v);
            cells += n;
            return;
        }
#endif
        for (uint32_t i = 0; i < n; ++i) cells[i] = value;
        cells += n;
    }
};

// Writes one cell: opaque, or leaving out the key's pixels.
inline void StoreGroupCell(uint8_t* to, uint32_t cell, const uint8_t* key) {
    if (key)
        StoreCellUnlessKey(to, cell, *key, RepeatByte(*key));
    else
        StoreCell(to, cell);
}

// Writes rows of a band: row r of buffer column c is cells[c * pitch + r].
template <bool kSimd>
inline void WriteBand(const uint32_t* cells, uint32_t pitch, uint32_t rows, uint32_t n, Rows out, const uint8_t* key) {
    uint32_t r = 0;
#if defined(M42_PICTURE_SSE2)
    if constexpr (kSimd) {
        const __m128i keyBytes = _mm_set1_epi8(char(key ? *key : 0));
        auto store = [&](uint8_t* to, __m128i row) {
            const int keyMask = key ? _mm_movemask_epi8(_mm_cmpeq_epi8(row, keyBytes)) : 0;
            if (keyMask == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to), row);
            } else if (keyMask != 0xFFFF) {
                uint32_t four[4];
                _mm_storeu_si128(reinterpret_cast<__m128i*>(four), row);
                for (uint32_t c = 0; c < 4; ++c) StoreGroupCell(to + 4 * c, four[c], key);
            }
        };
        auto load = [&](uint32_t c) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + c * pitch + r)); };
        for (; r + 4 <= rows; r += 4) {
            uint32_t c = 0;
            for (; c + 4 <= n; c += 4) {  // cells of 4 columns in, 4 rows out
                const __m128i a = load(c), b = load(c + 1), d = load(c + 2), e = load(c + 3);
                const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
                const __m128i de0 = _mm_unpacklo_epi32(d, e), de1 = _mm_unpackhi_epi32(d, e);
                store(out.at(r) + 4 * c, _mm_unpacklo_epi64(ab0, de0));
                store(out.at(r + 1) + 4 * c, _mm_unpackhi_epi64(ab0, de0));
                store(out.at(r + 2) + 4 * c, _mm_unpacklo_epi64(ab1, de1));
                store(out.at(r + 3) + 4 * c, _mm_unpackhi_epi64(ab1, de1));
            }
            for (uint32_t i = 0; c < n && i < 4; ++i)  // the columns past the last four
                for (uint32_t k = c; k < n; ++k) StoreGroupCell(out.at(r + i) + 4 * k, cells[k * pitch + r + i], key);
        }
    }
#endif
    for (; r < rows; ++r)
        for (uint32_t c = 0; c < n; ++c) StoreGroupCell(out.at(r) + 4 * c, cells[c * pitch + r], key);
}

// The shape of a draw's groups: columns a group, rows decoded at a time.
struct GroupShape {
    uint32_t columns;
    uint32_t bandRows;
};

// Columns of up to kSingleBandRows rows are decoded whole, kNarrowGroup at
// a time, each read once. Taller ones are decoded in bands of kWideBandRows
// rows, after a read through each column to find where the next starts, and
// kWideGroup at a time: a row's 512 bytes are 8 cache lines side by side,
// which the processor fills together, where 64 bytes a row all fell into
// one set of the first-level cache (the flat poster at 4096: 22 to 29 times
// the plain loop's speed, against 7 to 8.5 in 16-column groups of 512-row
// bands; the 4000 x 2800 photograph drawn at 4096: 1.98 against 1.45). On
// short columns the read-through costs more than the wider groups save
// (the 580 x 440 pictures at 1024: 1.2 to 4.4 decoded whole, 16 columns at
// a time; 0.72 to 0.98 in 128-column groups of 64-row bands).
inline GroupShape GroupShapeFor(uint32_t rows) {
    if (rows <= kSingleBandRows) return {kNarrowGroup, rows};
    return {kWideGroup, kWideBandRows};
}

// Draws rows top .. top + rows - 1 (of `height`) of `count` columns read
// from `in`, a group at a time; returns the first byte after them.
template <bool kSimd>
inline const uint8_t* DrawColumnGroups(const uint8_t* in, uint32_t height, uint32_t top, uint32_t rows,
                                       uint32_t count, Rows out, const uint8_t* key) {
    uint32_t buffer[kGroupBufferCells];
    const GroupShape shape = GroupShapeFor(rows);
    const uint32_t pitch = shape.bandRows + kSpareCells;
    const bool banded = rows > shape.bandRows;
    for (uint32_t first = 0; first < count; first += shape.columns) {
        const uint32_t n = std::min(shape.columns, count - first);
        Column columns[kWideGroup];
        for (uint32_t c = 0; c < n; ++c) {
            columns[c] = Column{in};
            PassRows(columns[c], top);
            Column rest = columns[c];
            if (!banded) ReadRows(rest, rows, FillCells<kSimd>{buffer + c * pitch});
            PassRows(rest, height - top - (banded ? 0 : rows));
            in = rest.in;
        }
        for (uint32_t y = 0; y < rows; y += shape.bandRows) {
            const uint32_t band = std::min(shape.bandRows, rows - y);
            for (uint32_t c = 0; banded && c < n; ++c)
                ReadRows(columns[c], band, FillCells<kSimd>{buffer + c * pitch});
            WriteBand<kSimd>(buffer, pitch, band, n, out.from(y, 4 * first), key);
        }
    }
    return in;
}

// ---- Whole and clipped draws ----------------------------------------------------

// How a draw writes: as the rule says (the library's routines), or one way
// whatever the stride (the tests and the benchmark, to compare the ways).
enum class Writing { kByRule, kColumnByColumn, kInGroups };

// Whether the short-run blocks pay in the next opaque column, judged by the
// column just drawn, its neighbour, by the bytes it took a row (a literal
// cell takes 4 bytes; a run, 9 or 10 for all its rows). They pay from 2 to
// 3.75: runs of a few rows in random lengths, as in photographs (the
// grained 580 x 440 picture: 1.46 to 1.77 times the plain loop's speed with
// blocks, 1.01 to 1.03 without; the 4000 x 2800 one 1.26 to 1.35 with
// blocks from 2 bytes a row, 0.99 to 1.11 from 2.5). Elsewhere the column
// loop without blocks (DrawWholeColumn for a whole column):
//  - 3.75 or more: nearly all literal cells, runs mostly of one row. The
//    blocks' kBlockRows stores cost more than they save (the noisy
//    photograph: 0.94 to 0.96), and so did a step storing four literal
//    cells found with one 16-byte compare, once other branches ran before
//    each draw (medians of 0.74 to 0.91).
//  - below 2: long runs and few short ones, whose lengths the processor
//    predicts in a painted picture (BACKCG: 0.92 to 1.24 with blocks from
//    1.5 bytes a row, 0.99 to 1.36 from 2).
inline bool ShortRunsAfter(ptrdiff_t bytes, uint32_t rows) {
    return uint64_t(bytes) >= 2 * uint64_t(rows) && 4 * uint64_t(bytes) < 15 * uint64_t(rows);
}

// Draws rows top .. top + rows - 1 (of `height`) of `count` columns read
// from `in` into destination columns from `out`; returns the first byte
// after the last column.
template <bool kSimd>
inline const uint8_t* DrawColumns(const uint8_t* in, uint32_t height, uint32_t top, uint32_t rows, uint32_t count,
                                  Rows out, const uint8_t* key, bool inGroups) {
    if (inGroups) return DrawColumnGroups<kSimd>(in, height, top, rows, count, out, key);
    const uint32_t blockTail = std::min(rows, kBlockRows);  // a column's last rows: drawn without blocks
    bool shortRuns = true;
    for (uint32_t c = 0; c < count; ++c) {
        Column column{in};
        PassRows(column, top);
        const Rows at = out.from(0, 4 * c);
        if (key) {
            ReadRows(column, rows, StoreColumnKeyed{at, *key, RepeatByte(*key)});
        } else {
            const uint8_t* const drawnFrom = column.in;
            if (shortRuns) {
                if (rows > blockTail) ReadRows(column, rows - blockTail, StoreColumn<true>{at});
                ReadRows(column, blockTail, StoreColumn<false>{at.from(rows - blockTail)});
            } else if (top == 0 && rows == height) {
                column.in = DrawWholeColumn(column.in, rows, at.at(), at.step);
            } else {
                ReadRows(column, rows, StoreColumn<false>{at});
            }
            shortRuns = ShortRunsAfter(column.in - drawnFrom, rows);
        }
        PassRows(column, height - top - rows);
        in = column.in;
    }
    return in;
}

inline bool InGroups(Writing writing, int32_t stride, uint32_t columns) {
    return writing == Writing::kInGroups || (writing == Writing::kByRule && UseColumnGroups(stride, columns));
}

template <bool kSimd>
inline void DrawRleWith(uint8_t* dest, const uint8_t* block, int32_t stride, const uint8_t* key,
                        Writing writing = Writing::kByRule) {
    const uint32_t columns = ReadU16(block) >> 2;
    const uint32_t height = ReadU16(block + 2);
    DrawColumns<kSimd>(block + 4, height, 0, height, columns, Rows{dest, 0, stride}, key,
                       InGroups(writing, stride, columns));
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

// Two passes: picture columns c0 onwards, then, past the right edge,
// columns 0 onwards into the destination columns after them. The columns
// before c0 are read through, the columns after the last drawn not at all.
template <bool kSimd>
inline void DrawRleClippedWith(uint8_t* dest, const uint8_t* block, int32_t stride, uint32_t x, uint32_t y,
                               uint32_t width, uint32_t height, const uint8_t* key,
                               Writing writing = Writing::kByRule) {
    ColumnSpan span{};
    if (!SpanOf(block, x, y, width, height, span)) return;
    const uint32_t pictureHeight = ReadU16(block + 2);
    const bool inGroups = InGroups(writing, stride, span.count);
    const uint8_t* in = block + 4;
    for (uint32_t c = 0; c < span.first; ++c) in = SkipColumn(in, pictureHeight);
    const uint32_t unwrapped = span.count - span.wrapped;
    DrawColumns<kSimd>(in, pictureHeight, y, height, unwrapped, Rows{dest, 0, stride}, key, inGroups);
    if (span.wrapped > 0)
        DrawColumns<kSimd>(block + 4, pictureHeight, y, height, span.wrapped,
                           Rows{dest, 4 * ptrdiff_t(unwrapped), stride}, key, inGroups);
}

}  // namespace picture

#endif
