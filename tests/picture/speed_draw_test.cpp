// The drawing routines that decode several columns side by side, against the
// plain reference decoder: many random pictures (widths around the 16-column
// groups and powers of two, heights 1..3 and around the row bands, maximal
// and randomly cut runs), drawn top-down and bottom-up, opaque, keyed and
// clipped.
#include <gtest/gtest.h>

#include "picture.h"
#include "picture_testing.h"

using namespace picture_testing;

namespace {

struct Shape {
    uint32_t width, height;
};

// Widths: fewer than a group, exactly one or two groups, a group and a bit,
// odd column counts, leftover pixels past the last column, powers of two.
// Heights: 1..3, around the 512-row band, and tall.
const Shape kShapes[] = {
    {4, 1},     {4, 2},     {12, 3},    {64, 1},    {68, 2},    {60, 3},    {128, 7},   {132, 40},
    {70, 511},  {64, 512},  {66, 513},  {196, 514}, {24, 1100}, {256, 256}, {1024, 5},  {36, 1537},
    {580, 44},  {4, 2000},  {16, 600},  {260, 129},
};

Image RunHeavyImage(std::mt19937& rng, uint32_t width, uint32_t height, uint32_t colours) {
    return RandomImage(rng, width, height, colours);
}

TEST(SpeedDraw, OpaqueMatchesReferenceAcrossShapes) {
    std::mt19937 rng = TestRng();
    for (const Shape& shape : kShapes) {
        for (const uint32_t colours : {2u, 5u, 200u}) {
            for (const bool maximal : {true, false}) {
                const Image image = RunHeavyImage(rng, shape.width, shape.height, colours);
                const Bytes block = EncodeRle(image, {maximal, uint32_t(rng())});
                const Image expected = DecodeRle(block);
                for (const bool bottomUp : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << shape.width << "x" << shape.height << " colours " << colours
                                                      << (maximal ? " maximal" : " cut") << (bottomUp ? " bottom-up" : ""));
                    const uint32_t rowBytes = shape.width / 4 * 4;
                    Canvas canvas(rowBytes + 8, shape.height, bottomUp);
                    DrawRle(canvas.dest(), block.data(), canvas.stride());
                    Bytes pixels;
                    for (uint32_t y = 0; y < shape.height; ++y)
                        for (uint32_t x = 0; x < rowBytes; ++x) pixels.push_back(expected.at(x, y));
                    ASSERT_TRUE(canvas.Holds(pixels, rowBytes));
                }
            }
        }
    }
}

TEST(SpeedDraw, KeyedMatchesReferenceAcrossShapes) {
    std::mt19937 rng = TestRng();
    for (const Shape& shape : kShapes) {
        const Image image = RunHeavyImage(rng, shape.width, shape.height, 3);
        const Bytes block = EncodeRle(image, {false, uint32_t(rng())});
        const Image expected = DecodeRle(block);
        const uint32_t rowBytes = shape.width / 4 * 4;
        Bytes pixels;
        for (uint32_t y = 0; y < shape.height; ++y)
            for (uint32_t x = 0; x < rowBytes; ++x) pixels.push_back(expected.at(x, y));
        for (const uint8_t key : {uint8_t(1), uint8_t(2), uint8_t(9)}) {
            SCOPED_TRACE(::testing::Message() << shape.width << "x" << shape.height << " key " << int(key));
            Canvas canvas(rowBytes, shape.height, key == 2);
            DrawRleKeyed(uint32_t(key) << 24, canvas.dest(), block.data(), canvas.stride());
            ASSERT_TRUE(canvas.Holds(pixels, rowBytes, true, key));
        }
    }
}

TEST(SpeedDraw, ClippedMatchesReferenceForRandomRectangles) {
    std::mt19937 rng = TestRng();
    for (const Shape& shape : kShapes) {
        const Image image = RunHeavyImage(rng, shape.width, shape.height, 4);
        const Bytes block = EncodeRle(image, {bool(rng() & 1), uint32_t(rng())});
        const Image full = DecodeRle(block);
        const uint32_t columns = shape.width / 4;
        for (int i = 0; i < 6; ++i) {
            const uint32_t x = uint32_t(rng() % (4 * columns + 4));
            const uint32_t c0 = (x >> 2) == columns ? 0 : x >> 2;
            const uint32_t n = 1 + uint32_t(rng() % (2 * columns - c0));
            const uint32_t width = 4 * n + uint32_t(rng() % 4);
            const uint32_t y = uint32_t(rng() % shape.height);
            const uint32_t height = 1 + uint32_t(rng() % (shape.height - y));
            const bool keyed = (i & 1) != 0;
            SCOPED_TRACE(::testing::Message() << shape.width << "x" << shape.height << " rect " << x << "," << y << " "
                                              << width << "x" << height << (keyed ? " keyed" : ""));
            Canvas canvas(4 * n + 4, height, i == 2);
            if (keyed)
                DrawRleKeyedClipped(3u << 24, canvas.dest(), block.data(), canvas.stride(), x, y, width, height);
            else
                DrawRleClipped(canvas.dest(), block.data(), canvas.stride(), x, y, width, height);
            ASSERT_TRUE(canvas.Holds(ClippedWindow(full, x, y, width, height), 4 * n, keyed, 3));
        }
    }
}

// Single cells between runs of count 1, and runs of every count class (1,
// 2..255, the 2-byte counts 256.. and their edges), one per column.
TEST(SpeedDraw, EveryCountClass) {
    const uint32_t counts[] = {1, 2, 254, 255, 256, 257, 300, 511};
    const uint32_t columns = 20, height = 520;
    Bytes data;
    Image expected{columns * 4, height, Bytes(size_t(columns) * 4 * height)};
    for (uint32_t c = 0; c < columns; ++c) {
        const uint32_t count = counts[c % 8];
        uint32_t y = 0;
        uint8_t colour = uint8_t(c);
        while (y < height) {
            // a literal, then a run of `count` when it fits, then a literal equal to it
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
    Bytes out(expected.pixels.size(), 0xEE);
    DrawRle(out.data(), block.data(), int32_t(expected.width));
    EXPECT_TRUE(SameBytes(expected.pixels, out));
}

}  // namespace
