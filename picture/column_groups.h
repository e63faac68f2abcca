// column_groups.h - drawing column-RLE pictures several columns at a time.
//
// A column decoded alone stores one 4-byte cell per row, a row apart: slow,
// and at power-of-two widths every store of a column lands in the same cache
// set. Here up to kGroupColumns columns are decoded into a small row-major
// buffer on the stack and the buffer is then written out row by row, 64
// bytes per row for a whole group. Pictures taller than the buffer go in
// bands of rows: the group's column starts are found first, then each band
// is decoded from every column in turn. The bytes read and written are
// exactly those of the one-column decoders.
#ifndef M42_PICTURE_COLUMN_GROUPS_H
#define M42_PICTURE_COLUMN_GROUPS_H

#include <algorithm>

#include "cell.h"

namespace picture {

constexpr uint32_t kGroupColumns = 16;
constexpr uint32_t kBufferCells = 8192;  // 32 KiB of stack
constexpr uint32_t kBandRows = kBufferCells / kGroupColumns;

// One column's place between calls: the next byte, the current value, rows
// of a run still owed, and the column's rows not yet produced.
struct ColumnReader {
    const uint8_t* in;
    uint32_t value;
    uint32_t owed;
    uint32_t rowsLeft;
    bool literalNext;  // at the column's start and after a run: a literal whatever it holds
};

inline ColumnReader StartColumn(const uint8_t* in, uint32_t height) { return {in, 0, 0, height, true}; }

// Produces the column's next `n` rows (n <= rowsLeft), into cells[0],
// cells[step], ... when kStore, or passes over them. Reads only the cells
// and counts those rows need; a run that overshoots the column ends there.
template <bool kStore>
inline void ReadRows(ColumnReader& r, uint32_t* cells, size_t step, uint32_t n) {
    if (n == 0) return;
    const uint8_t* in = r.in;
    uint32_t value = r.value;
    uint32_t owed = r.owed;
    bool literalNext = r.literalNext;
    uint32_t remain = r.rowsLeft;  // rows of the column not produced yet
    uint32_t left = n;             // rows of this call still to produce (left <= remain)
    auto put = [&](uint32_t v) {
        if constexpr (kStore) {
            *cells = v;
            cells += step;
        }
        --remain;
        --left;
    };
    for (;;) {
        if (owed != 0) {
            const uint32_t k = owed < left ? owed : left;
            if constexpr (kStore) {
                for (uint32_t i = 0; i < k; ++i) cells[i * step] = value;
                cells += k * step;
            }
            owed -= k;
            left -= k;
            remain -= k;
            if (left == 0) break;
        }
        if (literalNext) {  // a literal whatever it holds
            value = LoadCell(in);
            in += 4;
            literalNext = false;
            put(value);
            if (left == 0) break;
        }
        // Literals until a cell repeats the one before it: a run marker.
        for (;;) {
            const uint32_t next = LoadCell(in);
            in += 4;
            if (next == value) break;
            value = next;
            put(value);
            if (left == 0) goto done;
        }
        uint32_t count = ReadRunCount(in);
        if (count > remain) count = remain;  // a broken run ends the column
        owed = count;
        literalNext = true;
    }
done:
    r.in = in;
    r.value = value;
    r.owed = owed;
    r.literalNext = literalNext;
    r.rowsLeft = remain;
}

// Draws rows top .. top + rows - 1 (top + rows <= height, rows >= 1) of
// `columns` columns read from `in`, handing each decoded row of a group to
// put(row, cells, firstColumn, count): row counts from 0 at `top`, cells
// holds `count` cells for columns firstColumn.. (counted from the first one
// drawn). Returns the first byte after the last column.
template <class PutRow>
inline const uint8_t* DrawColumnGroups(const uint8_t* in, uint32_t height, uint32_t top, uint32_t rows,
                                       uint32_t columns, const PutRow& put) {
    uint32_t buffer[kBufferCells];
    const uint32_t below = height - top - rows;
    for (uint32_t first = 0; first < columns; first += kGroupColumns) {
        const uint32_t count = std::min(kGroupColumns, columns - first);
        if (rows <= kBandRows) {  // whole columns fit: read them one after the other
            for (uint32_t c = 0; c < count; ++c) {
                ColumnReader r = StartColumn(in, height);
                ReadRows<false>(r, nullptr, 0, top);
                ReadRows<true>(r, buffer + c, count, rows);
                ReadRows<false>(r, nullptr, 0, below);
                in = r.in;
            }
            for (uint32_t y = 0; y < rows; ++y) put(y, buffer + size_t(y) * count, first, count);
            continue;
        }
        ColumnReader readers[kGroupColumns];
        for (uint32_t c = 0; c < count; ++c) {
            readers[c] = StartColumn(in, height);
            if (c + 1 < count) in = SkipColumn(in, height);
            ReadRows<false>(readers[c], nullptr, 0, top);
        }
        for (uint32_t y = 0; y < rows; y += kBandRows) {
            const uint32_t band = std::min(kBandRows, rows - y);
            for (uint32_t c = 0; c < count; ++c) ReadRows<true>(readers[c], buffer + c, count, band);
            for (uint32_t i = 0; i < band; ++i) put(y + i, buffer + size_t(i) * count, first, count);
        }
        ColumnReader& last = readers[count - 1];
        ReadRows<false>(last, nullptr, 0, below);
        in = last.in;
    }
    return in;
}

// Stores `count` cells at `to`: 64 bytes at once for a whole group.
inline void StoreCells(uint8_t* to, const uint32_t* cells, uint32_t count) {
    if (count == kGroupColumns)
        std::memcpy(to, cells, 4 * kGroupColumns);
    else
        std::memcpy(to, cells, 4 * size_t(count));
}

// Stores the cells that are not all key colour: whole cells without a key
// pixel, the other pixels of the rest. A row without any key pixel (the
// common case for a key few pixels use) is stored whole.
inline void StoreCellsKeyed(uint8_t* to, const uint32_t* cells, uint32_t count, uint8_t key, uint32_t keyCell) {
    uint32_t anyKey = 0;
    for (uint32_t c = 0; c < count; ++c) {
        const uint32_t v = cells[c] ^ keyCell;
        anyKey |= (v - 0x01010101u) & ~v & 0x80808080u;
    }
    if (anyKey == 0) {
        StoreCells(to, cells, count);
        return;
    }
    for (uint32_t c = 0; c < count; ++c, to += 4) {
        const uint32_t cell = cells[c];
        if (!HasKeyByte(cell, keyCell))
            StoreCell(to, cell);
        else if (cell != keyCell)
            StoreCellKeyed(to, cell, key);
    }
}

}  // namespace picture

#endif
