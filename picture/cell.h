// cell.h - 4-byte cells and the count byte, shared by the column-RLE readers.
#ifndef M42_PICTURE_CELL_H
#define M42_PICTURE_CELL_H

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

}  // namespace picture

#endif
