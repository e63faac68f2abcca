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
    uint8_t* at(uint32_t rowsOn) const { return dest + pos + ptrdiff_t(rowsOn) * step; }
    // The same rows starting `rowsOn` rows lower and `bytes` to the right.
    Rows from(uint32_t rowsOn, uint32_t bytes = 0) const {
        return {dest, pos + ptrdiff_t(rowsOn) * step + ptrdiff_t(bytes), step};
    }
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

// The keyed store of a cell: nothing for a cell all of key colour, one
// 4-byte store for a cell without a key pixel, its other bytes one by one
// otherwise. The key pixels' bytes are neither read nor written.
inline void StoreCellUnlessKey(uint8_t* p, uint32_t cell, uint8_t key, uint32_t keyCell) {
    if (!HasKeyByte(cell, keyCell)) [[likely]]
        StoreCell(p, cell);
    else if (cell != keyCell)
        StoreCellKeyed(p, cell, key);
}

}  // namespace picture

#endif
