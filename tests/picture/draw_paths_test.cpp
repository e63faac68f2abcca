// The draws on every way they can write, against the plain reference
// decoder: the public routines (which pick a way by their rule), column by
// column, and in column groups on the SSE2 path (where the machine has it)
// and the portable one, compiled here from the same header. Random pictures
// of many shapes, maximal and randomly cut runs, opaque, keyed and clipped,
// top-down and bottom-up. Blocks are allocated to their exact size, so a
// read past the last column fails under AddressSanitizer.
#include <gtest/gtest.h>

#include "columns.h"
#include "picture.h"
#include "picture_testing.h"

using namespace picture_testing;

namespace {

using picture::Writing;

// One way of drawing: a whole picture with an optional key colour, and a
// source rectangle.
struct Path {
    const char* name;
    void (*draw)(uint8_t* dest, const Bytes& block, int32_t stride, const uint8_t* key);
    void (*clipped)(uint8_t* dest, const Bytes& block, int32_t stride, uint32_t x, uint32_t y, uint32_t width,
                    uint32_t height, const uint8_t* key);
};

void DrawPublic(uint8_t* dest, const Bytes& block, int32_t stride, const uint8_t* key) {
    if (key)
        DrawRleKeyed(uint32_t(*key) << 24 | 0x123456, dest, block.data(), stride);
    else
        DrawRle(dest, block.data(), stride);
}

void ClippedPublic(uint8_t* dest, const Bytes& block, int32_t stride, uint32_t x, uint32_t y, uint32_t width,
                   uint32_t height, const uint8_t* key) {
    if (key)
        DrawRleKeyedClipped(uint32_t(*key) << 24, dest, block.data(), stride, x, y, width, height);
    else
        DrawRleClipped(dest, block.data(), stride, x, y, width, height);
}

template <bool kSimd, Writing kWriting>
void DrawAs(uint8_t* dest, const Bytes& block, int32_t stride, const uint8_t* key) {
    picture::DrawRleWith<kSimd>(dest, block.data(), stride, key, kWriting);
}

template <bool kSimd, Writing kWriting>
void ClippedAs(uint8_t* dest, const Bytes& block, int32_t stride, uint32_t x, uint32_t y, uint32_t width,
               uint32_t height, const uint8_t* key) {
    picture::DrawRleClippedWith<kSimd>(dest, block.data(), stride, x, y, width, height, key, kWriting);
}

const Path kPaths[] = {
    {"the public routines", DrawPublic, ClippedPublic},
    {"column by column", DrawAs<false, Writing::kColumnByColumn>, ClippedAs<false, Writing::kColumnByColumn>},
    {picture::kSimdDefault ? "in groups, SSE2" : "in groups, portable (no SSE2 here)",
     DrawAs<picture::kSimdDefault, Writing::kInGroups>, ClippedAs<picture::kSimdDefault, Writing::kInGroups>},
    {"in groups, portable", DrawAs<false, Writing::kInGroups>, ClippedAs<false, Writing::kInGroups>},
};

// Random pictures of a shape with 2, 5 and 200 colours, each encoded with
// maximal runs and with runs cut at random, and their full decodes.
struct TestBlocks {
    std::vector<Bytes> blocks;
    std::vector<Image> decoded;
};

TestBlocks MakeBlocks(std::mt19937& rng, const Shape& shape) {
    TestBlocks t;
    for (const uint32_t colours : {2u, 5u, 200u}) {
        const Image image = RandomImage(rng, shape.width, shape.height, colours);
        for (const bool maximal : {true, false}) {
            const Bytes encoded = EncodeRle(image, {maximal, uint32_t(rng())});
            t.blocks.push_back(Bytes(encoded.begin(), encoded.end()));  // no spare capacity after the block
            t.decoded.push_back(DecodeRle(t.blocks.back()));
        }
    }
    return t;
}

TEST(DrawPaths, WholePicturesMatchTheReference) {
    std::mt19937 rng = TestRng();
    for (const Shape& shape : kDrawShapes) {
        const TestBlocks t = MakeBlocks(rng, shape);
        const uint32_t rowBytes = shape.width / 4 * 4;
        for (size_t b = 0; b < t.blocks.size(); ++b) {
            for (const Path& path : kPaths) {
                for (const int key : {-1, 1, 2, 250}) {  // none, two colours every picture uses, one none uses
                    SCOPED_TRACE(::testing::Message() << path.name << " " << shape.width << "x" << shape.height
                                                      << " block " << b << " key " << key);
                    const uint8_t k = uint8_t(key);
                    Canvas canvas(rowBytes + 4 * (b % 3), shape.height, (b + size_t(key)) % 2 == 1);
                    path.draw(canvas.dest(), t.blocks[b], canvas.stride(), key < 0 ? nullptr : &k);
                    ASSERT_TRUE(canvas.Holds(t.decoded[b].pixels, rowBytes, key >= 0, k));
                }
            }
        }
    }
}

// Random rectangles within the limits: from the top row, down to the last
// row, bottom-up, keyed, with the low bits of x and width set, wrapping.
TEST(DrawPaths, ClippedRectanglesMatchTheWindow) {
    std::mt19937 rng = TestRng();
    for (const Shape& shape : kDrawShapes) {
        const TestBlocks t = MakeBlocks(rng, shape);
        const uint32_t columns = shape.width / 4;
        for (size_t b = 0; b < t.blocks.size(); ++b) {
            for (int i = 0; i < 5; ++i) {
                const uint32_t x = uint32_t(rng() % (4 * columns + 4));
                const uint32_t c0 = (x >> 2) == columns ? 0 : x >> 2;
                const uint32_t n = 1 + uint32_t(rng() % (2 * columns - c0));
                const uint32_t width = 4 * n + uint32_t(rng() % 4);
                const uint32_t y = i == 0 ? 0 : uint32_t(rng() % shape.height);
                const uint32_t height = i == 1 ? shape.height - y : 1 + uint32_t(rng() % (shape.height - y));
                const bool keyed = i >= 3;
                const uint8_t key = 2;
                const Bytes window = ClippedWindow(t.decoded[b], x, y, width, height);
                for (const Path& path : kPaths) {
                    SCOPED_TRACE(::testing::Message() << path.name << " " << shape.width << "x" << shape.height
                                                      << " block " << b << " rect " << x << "," << y << " " << width
                                                      << "x" << height << (keyed ? " keyed" : ""));
                    Canvas canvas(4 * n + 4 * (i % 2), height, i == 2 || i == 4);
                    path.clipped(canvas.dest(), t.blocks[b], canvas.stride(), x, y, width, height,
                                 keyed ? &key : nullptr);
                    ASSERT_TRUE(canvas.Holds(window, 4 * n, keyed, key));
                }
            }
        }
    }
}

// Runs of every count class (1, 2..255, the 2-byte counts 256.. and their
// edges), one class per column, each between a literal and a literal equal
// to the run's value.
TEST(DrawPaths, EveryCountClass) {
    const uint32_t counts[] = {1, 2, 254, 255, 256, 257, 300, 511};
    const uint32_t columns = 20, height = 520;
    Bytes data;
    Image expected{columns * 4, height, Bytes(size_t(columns) * 4 * height)};
    for (uint32_t c = 0; c < columns; ++c) {
        const uint32_t count = counts[c % 8];
        uint32_t y = 0;
        uint8_t colour = uint8_t(c);
        while (y < height) {
            const uint8_t v = colour++;
            auto put = [&](uint32_t rows) {
                for (uint32_t r = 0; r < rows; ++r)
                    for (uint32_t i = 0; i < 4; ++i) expected.pixels[size_t(y + r) * expected.width + 4 * c + i] = v;
                y += rows;
            };
            PutU32(data, 0x01010101u * v);
            put(1);
            if (y == height) break;
            const uint32_t n = std::min(count, height - y);
            PutU32(data, 0x01010101u * v);
            if (n < 256) {
                data.push_back(uint8_t(n));
            } else {
                data.push_back(0);
                data.push_back(uint8_t(n - 256));
            }
            put(n);
            if (y == height) break;
            PutU32(data, 0x01010101u * v);  // a literal equal to the run's value
            put(1);
        }
    }
    const Bytes block = Block(columns * 4, height, data);
    ASSERT_TRUE(SameBytes(DecodeRle(block).pixels, expected.pixels));
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        Canvas canvas(columns * 4, height);
        path.draw(canvas.dest(), block, canvas.stride(), nullptr);
        EXPECT_TRUE(canvas.Holds(expected.pixels, columns * 4));
    }
}

// Columns as small as a column of their height can be (runs of 512 rows,
// then one or two literals or one more run), in a block with no byte to
// spare: a read past the last column shows under AddressSanitizer.
TEST(DrawPaths, SmallestColumnsAtTheBlocksEnd) {
    constexpr uint32_t kColumns = 40;
    const Bytes value = {7, 7, 7, 7}, a = {1, 2, 3, 4}, b = {5, 6, 7, 8};
    for (const uint32_t height : {1u, 2u, 3u, 255u, 256u, 257u, 258u, 511u, 512u, 513u, 514u, 515u, 1024u, 1025u}) {
        Bytes column;
        auto run = [&](uint32_t cells) {  // 2 .. 512 cells of `value`
            column.insert(column.end(), value.begin(), value.end());
            column.insert(column.end(), value.begin(), value.end());
            if (cells - 1 < 256) column.push_back(uint8_t(cells - 1));
            else column.insert(column.end(), {0, uint8_t(cells - 257)});
        };
        for (uint32_t i = 0; i < height / 512; ++i) run(512);
        const uint32_t rest = height % 512;
        if (rest >= 1 && rest <= 2) column.insert(column.end(), a.begin(), a.end());
        if (rest == 2) column.insert(column.end(), b.begin(), b.end());
        if (rest > 2) run(rest);
        Bytes columns;
        for (uint32_t c = 0; c < kColumns; ++c) columns.insert(columns.end(), column.begin(), column.end());
        const Bytes block = Block(4 * kColumns, height, columns);
        const Image expected = DecodeRle(block);
        for (const Path& path : kPaths) {
            SCOPED_TRACE(::testing::Message() << path.name << " height " << height);
            Canvas canvas(4 * kColumns, height);
            path.draw(canvas.dest(), block, canvas.stride(), nullptr);
            ASSERT_TRUE(canvas.Holds(expected.pixels, 4 * kColumns));
            Canvas window(4 * kColumns / 2, height);
            path.clipped(window.dest(), block, window.stride(), 2 * kColumns, 0, 2 * kColumns, height, nullptr);
            ASSERT_TRUE(window.Holds(ClippedWindow(expected, 2 * kColumns, 0, 2 * kColumns, height), 2 * kColumns));
        }
    }
}

// Columns of literal cells only, every height from 1 to 9 and two taller,
// in a block with no byte to spare: the whole-column loop, which takes them
// two at a time, must not read past the last one of the last column.
TEST(DrawPaths, LiteralColumnsAtTheBlocksEnd) {
    constexpr uint32_t kColumns = 6;
    for (const uint32_t height : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 512u, 513u}) {
        Bytes data;
        for (uint32_t c = 0; c < kColumns; ++c)
            for (uint32_t r = 0; r < height; ++r) PutU32(data, 0x01010101u * (1 + (r + c) % 2) + (r << 8));
        const Bytes block = Block(4 * kColumns, height, data);
        const Image expected = DecodeRle(block);
        for (const Path& path : kPaths) {
            for (const bool bottomUp : {false, true}) {
                SCOPED_TRACE(::testing::Message() << path.name << " height " << height << (bottomUp ? " bottom-up" : ""));
                Canvas canvas(4 * kColumns, height, bottomUp);
                path.draw(canvas.dest(), block, canvas.stride(), nullptr);
                ASSERT_TRUE(canvas.Holds(expected.pixels, 4 * kColumns));
            }
        }
    }
}

// A run longer than the rest of its column ends the column; the next column
// begins right after the run's count. Column 0 is drawn with the short-run
// blocks, column 3 (after columns of long runs) by the whole-column loop.
TEST(DrawPaths, AnOverlongRunEndsItsColumn) {
    const Bytes a = {1, 2, 3, 4}, b = {5, 6, 7, 8};
    Bytes data;
    auto put = [&](const Bytes& cell) { data.insert(data.end(), cell.begin(), cell.end()); };
    auto column = [&](uint32_t c) { return c == 0 || c == 3; };  // b from row 1 on, a before
    for (uint32_t c = 0; c < 6; ++c) {
        if (column(c))
            put(a), put(b), put(b), data.push_back(40);  // a, then b for 40 rows of the 9 left
        else
            put(a), put(a), data.push_back(9);  // a for 10 rows
    }
    const Bytes block = Block(24, 10, data);
    Bytes expected;
    for (uint32_t r = 0; r < 10; ++r)
        for (uint32_t c = 0; c < 6; ++c) {
            const Bytes& cell = r > 0 && column(c) ? b : a;
            expected.insert(expected.end(), cell.begin(), cell.end());
        }
    for (const Path& path : kPaths) {
        for (const bool bottomUp : {false, true}) {
            SCOPED_TRACE(::testing::Message() << path.name << (bottomUp ? " bottom-up" : ""));
            Canvas canvas(24, 10, bottomUp);
            path.draw(canvas.dest(), block, canvas.stride(), nullptr);
            EXPECT_TRUE(canvas.Holds(expected, 24));
        }
    }
}

}  // namespace
