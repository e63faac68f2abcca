// Opaque drawing of whole column-RLE pictures.
#include <gtest/gtest.h>

#include "picture.h"
#include "picture_testing.h"

namespace {

using picture_testing::Block;
using picture_testing::Bytes;
using picture_testing::Canvas;
using picture_testing::Cat;
using picture_testing::Cell;
using picture_testing::Repeat;

constexpr uint8_t A = 0x41, B = 0x42, C = 0x43;

Bytes Rows(std::initializer_list<Bytes> rows) { return Cat(rows); }

// The block stores its cells column by column, while rows lists the expected cells row by row, so
// an entry with two columns interleaves them. In a run, the count follows the second of two equal
// cells and adds to the first: count 1 makes two rows, and a count byte of 0 adds 256 to the byte
// after it, so {0, 72} gives 1 + 256 + 72 = 329 rows.
struct Case {
    const char* name;
    Bytes block;
    Bytes rows;  // the picture rows expected, top first, 4 * (width >> 2) bytes each
};

TEST(DrawRle, EdgeCases) {
    const Case cases[] = {
        {"height 1: one literal per column, the next bytes begin the next column",
         Block(8, 1, Cat({Cell(A), Cell(B)})), Cat({Cell(A), Cell(B)})},
        {"two equal cells: literal, marker, count 1", Block(4, 2, Cat({Cell(A), Cell(A), {1}})),
         Rows({Cell(A), Cell(A)})},
        {"count byte 0 then 72: a run of 329 rows", Block(4, 329, Cat({Cell(A), Cell(A), {0, 72}})),
         Repeat(Cell(A), 329)},
        {"after a run an equal cell is a literal, and an equal one after it opens a run",
         Block(8, 5, Cat({Cell(A), Cell(A), {1}, Cell(A), Cell(A), {2}, Cell(C), Cell(C), {4}})),
         Cat({Cell(A), Cell(C), Cell(A), Cell(C), Cell(A), Cell(C), Cell(A), Cell(C), Cell(A), Cell(C)})},
        {"a column ending in a run; the next opens with an equal literal",
         Block(8, 2, Cat({Cell(A), Cell(A), {1}, Cell(A), Cell(B)})), Cat({Cell(A), Cell(A), Cell(A), Cell(B)})},
        {"a stretch split in two runs", Block(4, 5, Cat({Cell(A), Cell(A), {1}, Cell(A), Cell(A), {1}, Cell(B)})),
         Rows({Cell(A), Cell(A), Cell(A), Cell(A), Cell(B)})},
        {"a run of the longest count, 512 rows", Block(4, 512, Cat({Cell(B), Cell(B), {0, 255}})),
         Repeat(Cell(B), 512)},
        {"width 6 codes one column", Block(6, 2, Cat({Cell(A), Cell(B)})), Rows({Cell(A), Cell(B)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // DrawRle is given no block size, so a malformed table entry has to stop the test here,
        // before it is drawn.
        ASSERT_EQ(CheckRleBlock(c.block.data(), c.block.size(), nullptr), PICTURE_OK);
        // The height is stored low byte first at offset 2: 329 is the bytes 0x49, 0x01.
        const uint32_t height = c.block[2] | c.block[3] << 8;
        // Taken from the expected rows rather than the block's width, so width 6 with 8 expected
        // bytes over 2 rows gives 4.
        const uint32_t rowBytes = uint32_t(c.rows.size() / height);
        for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
            // A fresh canvas for each direction keeps the first pass's pixels from satisfying the
            // second.
            Canvas canvas(rowBytes + 3, height, bottomUp);  // 3 bytes between rows stay untouched
            DrawRle(canvas.dest(), c.block.data(), canvas.stride());
            EXPECT_TRUE(canvas.Holds(c.rows, rowBytes));
        }
    }
}

TEST(DrawRle, BottomUpPutsTheTopRowInTheLastBufferRow) {
    const Bytes block = Block(4, 3, Cat({Cell(1), Cell(5), Cell(9)}));
    Bytes buffer(12, 0);
    // The destination is the top row's address, here offset 8; the stride of -4 then puts the next
    // rows at offsets 4 and 0.
    DrawRle(buffer.data() + 8, block.data(), -4);
    EXPECT_EQ(buffer, Cat({Cell(9), Cell(5), Cell(1)}));
}

// 582 >> 2 is 145 columns of 4 pixels, which cover 580.
TEST(DrawRle, Width582LeavesTheLastTwoPixelsOfEachRow) {
    auto rng = picture_testing::TestRng();
    const auto image = picture_testing::RandomImage(rng, 582, 20, 6, 10);
    const Bytes block = picture_testing::EncodeRle(image);
    Canvas canvas(582, 20);
    DrawRle(canvas.dest(), block.data(), canvas.stride());
    const auto decoded = picture_testing::DecodeRle(block);
    ASSERT_EQ(decoded.width, 580u);
    EXPECT_TRUE(canvas.Holds(decoded.pixels, 580));  // pixels 580 and 581 keep the fill
}

// Broken blocks: nothing is written outside the picture's area.
TEST(DrawRle, BrokenBlocksStayInsideThePicture) {
    {
        SCOPED_TRACE("a run longer than the rest of its column is cut at the column's end");
        // Column 0 has 2 rows left after its literal, so its count of 9 is cut to 2 and column 1
        // starts at the B after the count. There C fills row 1, and its count of 2 is cut to the
        // one row left.
        const Bytes block = Block(8, 3, Cat({Cell(A), Cell(A), {9}, Cell(B), Cell(C), Cell(C), {2}}));
        Canvas canvas(8, 3);
        DrawRle(canvas.dest(), block.data(), canvas.stride());
        EXPECT_TRUE(canvas.Holds(Cat({Cell(A), Cell(B), Cell(A), Cell(C), Cell(A), Cell(C)}), 8));
    }
    // Both blocks carry cell data although their headers leave no area: height 0, and 3 >> 2 = 0
    // columns.
    for (const Bytes& block : {Block(4, 0, Cell(A)), Block(3, 2, Cat({Cell(A), Cell(B)}))}) {
        SCOPED_TRACE("height 0 or width below 4 draws nothing");
        Canvas canvas(8, 2);
        DrawRle(canvas.dest(), block.data(), canvas.stride());
        EXPECT_TRUE(canvas.Holds({}, 0));
    }
}

// Random pictures, maximal runs or stretches split at random, both strides:
// DrawRle equals the reference decoder and stays inside its area.
TEST(DrawRle, MatchesTheReferenceDecoder) {
    auto rng = picture_testing::TestRng();
    for (int round = 0; round < 40; ++round) {
        // Width is at least 4, so there is at least one column; heights go up to 900, past the 512
        // rows one run can cover.
        const uint32_t width = 4 + rng() % 40, height = 1 + rng() % 900;
        const auto image = picture_testing::RandomImage(rng, width, height, 1 + rng() % 4);
        const Bytes block = picture_testing::EncodeRle(image, {round % 2 == 0, uint32_t(rng())});
        PictureInfo info{};
        ASSERT_EQ(CheckRleBlock(block.data(), block.size(), &info), PICTURE_OK);
        // The size reported by the check must account for the whole encoded block, down to its
        // last count byte.
        ASSERT_EQ(info.size, block.size());
        const auto expected = picture_testing::DecodeRle(block);
        // The run style, padding and direction cycle with periods 2, 5 and 3, so the first 30
        // rounds already meet every combination.
        Canvas canvas(width + round % 5, height, round % 3 == 0);
        DrawRle(canvas.dest(), block.data(), canvas.stride());
        ASSERT_TRUE(canvas.Holds(expected.pixels, expected.width)) << "round " << round;
    }
}

}  // namespace
