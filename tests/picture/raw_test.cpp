// Raw copy and clearing: DrawRaw and ClearRect.
#include <gtest/gtest.h>

#include "picture.h"
#include "picture_testing.h"

namespace {

using picture_testing::Block;
using picture_testing::Bytes;
using picture_testing::Canvas;
using picture_testing::Counting;

// A byte still equal to this after a call counts as unwritten; the expected buffers below use it
// wherever a routine must leave memory alone.
constexpr uint8_t E = picture_testing::Guarded::kFill;

TEST(DrawRaw, RowsLandAStrideApart) {
    const Bytes block = Block(8, 2, Counting(0x01, 16));
    Canvas canvas(16, 2);
    DrawRaw(canvas.dest(), block.data(), 16);
    // The stride of 16 is twice the width, so bytes 8..15 and 24..31 must keep the fill. Comparing
    // the whole area catches a row copied too wide.
    Bytes expected(32, E);
    for (int i = 0; i < 8; ++i) {
        expected[i] = uint8_t(0x01 + i);        // bytes 01..08 at offsets 0..7
        expected[16 + i] = uint8_t(0x09 + i);   // bytes 09..10 at offsets 16..23
    }
    EXPECT_TRUE(picture_testing::SameBytes(expected, canvas.buffer.areaBytes()));
    EXPECT_TRUE(canvas.buffer.GuardsIntact());
}

TEST(DrawRaw, BottomUpPutsTheFirstRowLast) {
    const Bytes block = Block(4, 3, Counting(1, 12));
    Bytes buffer(12, 0);
    // The destination is the start of the last row in memory, (3 - 1) * 4 = 8; the stride of -4
    // then steps to offsets 4 and 0.
    DrawRaw(buffer.data() + 8, block.data(), -4);
    EXPECT_EQ(buffer, (Bytes{9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}));
}

TEST(DrawRaw, WidthZeroReadsOnlyTheHeader) {
    const Bytes block = Block(0, 3, {});  // nothing after the header: a read past it fails under ASan
    Canvas canvas(4, 3);
    DrawRaw(canvas.dest(), block.data(), canvas.stride());
    EXPECT_TRUE(canvas.Holds({}, 0));
}

TEST(ClearRect, ClearsWholeGroupsOfFour) {
    struct Case {
        const char* name;
        uint32_t width, height, pitch;
        // Covering the full pitch lets one comparison check both the cleared pixels and the bytes
        // beyond them.
        Bytes rows;  // expected rows, `pitch` bytes each
    } cases[] = {
        {"width 6 clears 4 pixels and keeps the 5th and 6th", 6, 2, 6, {0, 0, 0, 0, E, E, 0, 0, 0, 0, E, E}},
        {"width 3 writes nothing", 3, 2, 4, {E, E, E, E, E, E, E, E}},
        {"width 1 writes nothing", 1, 1, 4, {E, E, E, E}},
        {"a stride wider than the width keeps the bytes between rows", 8, 3, 11,
         {0, 0, 0, 0, 0, 0, 0, 0, E, E, E, 0, 0, 0, 0, 0, 0, 0, 0, E, E, E, 0, 0, 0, 0, 0, 0, 0, 0, E, E, E}},
        {"height 0 writes nothing", 8, 0, 8, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool bottomUp : {false, true}) {
            // Height 0 still gets a canvas one row tall, so a stray write has somewhere to show
            // up.
            Canvas canvas(c.pitch, c.height == 0 ? 1 : c.height, bottomUp);
            ClearRect(canvas.dest(), canvas.stride(), c.width, c.height);
            if (c.height == 0)
                EXPECT_TRUE(canvas.Holds({}, 0));
            else
                EXPECT_TRUE(canvas.Holds(c.rows, c.pitch));
        }
    }
}

TEST(DrawRaw, RandomPicturesBothStrides) {
    auto rng = picture_testing::TestRng();
    for (int round = 0; round < 20; ++round) {
        // Widths are multiples of 4 from 0 to 76, so empty rows turn up as well; heights run from
        // 1 to 50.
        const uint32_t width = 4 * (rng() % 20), height = 1 + rng() % 50;
        const auto image = picture_testing::RandomImage(rng, width, height, 200);
        const Bytes block = picture_testing::EncodeRaw(image);
        // Four spare bytes per row keep the stride different from the width, and odd rounds draw
        // bottom-up.
        Canvas canvas(width + 4, height, round % 2 == 1);
        DrawRaw(canvas.dest(), block.data(), canvas.stride());
        ASSERT_TRUE(canvas.Holds(image.pixels, width)) << "round " << round;
    }
}

}  // namespace
