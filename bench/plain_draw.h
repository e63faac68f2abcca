// plain_draw.h - the straightforward decoders the library's draws are timed
// against: one loop over the columns, per cell a literal or a run, one
// 4-byte store at the stride per row, no SIMD and no tricks. They trust
// valid blocks and rectangles within the limits, as the benchmark's are.
// Each draw is kept out of line, so that every row of the benchmark calls
// the one copy, as it calls the library's one routine: inlined into each
// row, two copies of the same loop ran up to 15 % apart on BACKCG (paired
// against each other), by where they happened to lie, and the paired rows
// disagreed between their two orders by as much.
#ifndef M42_BENCH_PLAIN_DRAW_H
#define M42_BENCH_PLAIN_DRAW_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plain {

inline uint32_t Load(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint32_t Header(const uint8_t* block, int field) { return block[2 * field] | block[2 * field + 1] << 8; }

// Walks one column of `height` rows from `in`, calling put(value, row) for
// every row in order; returns the first byte after the column.
template <class Put>
const uint8_t* Column(const uint8_t* in, uint32_t height, const Put& put) {
    uint32_t row = 0;
    uint32_t value = Load(in);
    in += 4;
    for (;;) {
        put(value, row++);
        if (row == height) return in;
        const uint32_t next = Load(in);
        if (next != value) {  // a literal
            value = next;
            in += 4;
            continue;
        }
        in += 4;  // a run marker and its count
        uint32_t n = *in++;
        if (n == 0) n = 256 + *in++;
        for (; n != 0; --n) put(value, row++);
        if (row == height) return in;
        value = Load(in);  // after a run, a literal
        in += 4;
    }
}

[[gnu::noinline, gnu::aligned(64)]] inline void DrawRle(uint8_t* dest, const uint8_t* block, int32_t stride) {
    const uint32_t columns = Header(block, 0) >> 2, height = Header(block, 1);
    const uint8_t* in = block + 4;
    for (uint32_t c = 0; c < columns; ++c) {
        uint8_t* column = dest + 4 * c;
        in = Column(in, height, [&](uint32_t value, uint32_t row) {
            std::memcpy(column + ptrdiff_t(row) * stride, &value, 4);
        });
    }
}

// A cell all of key colour is passed over, one without a key pixel stored
// whole, the others byte by byte.
inline void StoreKeyed(uint8_t* to, uint32_t value, uint8_t key) {
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    if (bytes[0] != key && bytes[1] != key && bytes[2] != key && bytes[3] != key) {
        std::memcpy(to, &value, 4);
        return;
    }
    for (int i = 0; i < 4; ++i)
        if (bytes[i] != key) to[i] = bytes[i];
}

[[gnu::noinline, gnu::aligned(64)]] inline void DrawRleKeyed(uint32_t keyArgument, uint8_t* dest, const uint8_t* block, int32_t stride) {
    const uint8_t key = uint8_t(keyArgument >> 24);
    const uint32_t keyCell = 0x01010101u * key;
    const uint32_t columns = Header(block, 0) >> 2, height = Header(block, 1);
    const uint8_t* in = block + 4;
    for (uint32_t c = 0; c < columns; ++c) {
        uint8_t* column = dest + 4 * c;
        in = Column(in, height, [&](uint32_t value, uint32_t row) {
            if (value != keyCell) StoreKeyed(column + ptrdiff_t(row) * stride, value, key);
        });
    }
}

// Rows y .. y + height - 1 of columns x >> 2 onwards, wrapping once past the
// right edge; the columns before are read through. `put(to, value)` stores
// one cell.
template <class Put>
void DrawClipped(uint8_t* dest, const uint8_t* block, int32_t stride, uint32_t x, uint32_t y, uint32_t width,
                 uint32_t height, const Put& put) {
    const uint32_t columns = Header(block, 0) >> 2, pictureHeight = Header(block, 1);
    if (y + height > pictureHeight) return;
    uint32_t first = x >> 2;
    if (first == columns) first = 0;
    const uint32_t count = width >> 2;
    const uint8_t* in = block + 4;
    auto nothing = [](uint32_t, uint32_t) {};
    for (uint32_t c = 0; c < first; ++c) in = Column(in, pictureHeight, nothing);
    for (uint32_t k = 0; k < count; ++k) {
        if (first + k == columns) in = block + 4;  // the wrap
        uint8_t* column = dest + 4 * k;
        in = Column(in, pictureHeight, [&](uint32_t value, uint32_t row) {
            if (row >= y && row < y + height) put(column + ptrdiff_t(row - y) * stride, value);
        });
    }
}

[[gnu::noinline, gnu::aligned(64)]] inline void DrawRleClipped(uint8_t* dest, const uint8_t* block, int32_t stride, uint32_t x,
                                             uint32_t y, uint32_t width, uint32_t height) {
    DrawClipped(dest, block, stride, x, y, width, height,
                [](uint8_t* to, uint32_t value) { std::memcpy(to, &value, 4); });
}

[[gnu::noinline, gnu::aligned(64)]] inline void DrawRleKeyedClipped(uint32_t keyArgument, uint8_t* dest, const uint8_t* block,
                                                  int32_t stride, uint32_t x, uint32_t y, uint32_t width,
                                                  uint32_t height) {
    const uint8_t key = uint8_t(keyArgument >> 24);
    const uint32_t keyCell = 0x01010101u * key;
    DrawClipped(dest, block, stride, x, y, width, height, [&](uint8_t* to, uint32_t value) {
        if (value != keyCell) StoreKeyed(to, value, key);
    });
}

}  // namespace plain

#endif
