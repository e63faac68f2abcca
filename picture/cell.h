// cell.h - 4-byte cells and the count byte, shared by the column-RLE readers.
#ifndef M42_PICTURE_CELL_H
#define M42_PICTURE_CELL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace picture {

// A cell is 4 pixels handled as one unit; memcpy keeps unaligned access legal.
inline uint32_t LoadCell(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void StoreCell(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline uint32_t ReadU16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

inline uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads a run's count at `p` (1..255, or 0 followed by M for 256 + M) and
// advances `p` past it.
inline uint32_t ReadRunCount(const uint8_t*& p) {
    uint32_t n = *p++;
    if (n == 0) n = 256 + *p++;
    return n;
}

// The write position of a drawing routine: a byte offset from the
// destination pointer, moved by the stride, so that no pointer is ever formed
// outside the area that is written.
struct Rows {
    uint8_t* dest;
    ptrdiff_t pos;
    ptrdiff_t step;
    uint8_t* at() const { return dest + pos; }
    void next() { pos += step; }
    void skip(uint32_t rows) { pos += ptrdiff_t(rows) * step; }
};

// A cell holding `colour` in all four bytes.
inline uint32_t RepeatByte(uint32_t colour) { return 0x01010101u * (colour & 0xFF); }

// True when at least one byte of `cell` equals the matching byte of `keyCell`
// (the key colour repeated four times).
inline bool HasKeyByte(uint32_t cell, uint32_t keyCell) {
    const uint32_t v = cell ^ keyCell;
    return ((v - 0x01010101u) & ~v & 0x80808080u) != 0;
}

// Writes the bytes of `cell` that differ from `key`, leftmost pixel first.
inline void StoreCellKeyed(uint8_t* p, uint32_t cell, uint8_t key) {
    uint8_t bytes[4];
    std::memcpy(bytes, &cell, 4);
    for (int i = 0; i < 4; ++i)
        if (bytes[i] != key) p[i] = bytes[i];
}

// Reads one column of `height` rows without drawing it and returns the first
// byte after it. A run that overshoots the column (a broken block) ends the
// column there, as in the drawing routines.
inline const uint8_t* SkipColumn(const uint8_t* in, uint32_t height) {
    uint32_t rowsLeft = height;
    uint32_t value = LoadCell(in);  // a column opens with a literal cell
    in += 4;
    for (;;) {
        if (--rowsLeft == 0) return in;
        const uint32_t next = LoadCell(in);
        in += 4;
        if (next != value) {
            value = next;
            continue;
        }
        const uint32_t n = ReadRunCount(in);
        if (n >= rowsLeft) return in;
        rowsLeft -= n;
        value = LoadCell(in);  // after a run, always a literal
        in += 4;
    }
}

// Reads one column of `height` rows (height >= 1) from `in` and hands the
// rows top .. top + rows - 1 (top + rows <= height) to `put(value, count)`,
// one call per literal cell or run, or the part of it inside those rows. Rows
// outside cost nothing per row: a run is passed over by its count. Reading
// stops after the column's last cell; the first byte after it is returned.
template <class Put>
inline const uint8_t* WalkColumn(const uint8_t* in, uint32_t height, uint32_t top, uint32_t rows, Put&& put) {
    const uint32_t bottom = top + rows;
    uint32_t row = 0;  // rows of the column read so far
    auto emit = [&](uint32_t value, uint32_t count) {
        const uint32_t end = row + count;
        const uint32_t from = row > top ? row : top;
        const uint32_t to = end < bottom ? end : bottom;
        if (from < to) put(value, to - from);
        row = end;
    };
    uint32_t value = LoadCell(in);
    in += 4;
    for (;;) {
        emit(value, 1);
        if (row == height) return in;
        const uint32_t next = LoadCell(in);
        in += 4;
        if (next != value) {
            value = next;
            continue;
        }
        uint32_t n = ReadRunCount(in);
        if (n > height - row) n = height - row;  // a broken run ends the column
        emit(value, n);
        if (row == height) return in;
        value = LoadCell(in);
        in += 4;
    }
}

// Writers for WalkColumn: a stretch of `count` rows of one cell value.
struct OpaqueWriter {
    Rows& out;
    void operator()(uint32_t value, uint32_t count) const {
        for (; count != 0; --count) {
            StoreCell(out.at(), value);
            out.next();
        }
    }
};

struct KeyedWriter {
    Rows& out;
    uint8_t key;
    uint32_t keyCell;
    void operator()(uint32_t value, uint32_t count) const {
        if (value == keyCell) {  // all four pixels transparent
            out.skip(count);
            return;
        }
        if (!HasKeyByte(value, keyCell)) {  // all four drawn: whole units
            OpaqueWriter{out}(value, count);
            return;
        }
        for (; count != 0; --count) {
            StoreCellKeyed(out.at(), value, key);
            out.next();
        }
    }
};

}  // namespace picture

#endif
