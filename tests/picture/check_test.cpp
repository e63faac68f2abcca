// Validators for column-RLE and raw picture blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "picture.h"
#include "picture_testing.h"

namespace {

using picture_testing::Block;
using picture_testing::Bytes;

struct BadBlock {
    const char* name;
    Bytes block;
    PictureError error;
    size_t errorOffset;
};

TEST(CheckRleBlock, RejectsMalformedBlocks) {
    const BadBlock cases[] = {
        {"empty", {}, PICTURE_ERROR_HEADER_TRUNCATED, 0},
        {"three header bytes", {4, 0, 1}, PICTURE_ERROR_HEADER_TRUNCATED, 0},
        {"width 3", Block(3, 1, {1, 2, 3, 4}), PICTURE_ERROR_WIDTH_TOO_SMALL, 0},
        {"width 0", Block(0, 1, {}), PICTURE_ERROR_WIDTH_TOO_SMALL, 0},
        {"height 0", Block(4, 0, {}), PICTURE_ERROR_HEIGHT_ZERO, 2},
        {"no column data", Block(4, 1, {}), PICTURE_ERROR_CELL_TRUNCATED, 4},
        {"first cell cut", Block(4, 1, {1, 2, 3}), PICTURE_ERROR_CELL_TRUNCATED, 4},
        {"second cell cut", Block(4, 2, {1, 2, 3, 4, 5, 6}), PICTURE_ERROR_CELL_TRUNCATED, 8},
        {"count byte missing", Block(4, 2, {1, 2, 3, 4, 1, 2, 3, 4}), PICTURE_ERROR_COUNT_TRUNCATED, 12},
        {"second count byte missing", Block(4, 300, {1, 2, 3, 4, 1, 2, 3, 4, 0}), PICTURE_ERROR_COUNT_TRUNCATED, 12},
        {"run longer than the column", Block(4, 3, {1, 2, 3, 4, 1, 2, 3, 4, 3}), PICTURE_ERROR_RUN_TOO_LONG, 12},
        {"long run longer than the column", Block(4, 300, {1, 2, 3, 4, 1, 2, 3, 4, 0, 44}), PICTURE_ERROR_RUN_TOO_LONG, 12},
        {"literal after a run missing", Block(4, 4, {1, 2, 3, 4, 1, 2, 3, 4, 1}), PICTURE_ERROR_CELL_TRUNCATED, 13},
        {"second column missing", Block(8, 1, {1, 2, 3, 4}), PICTURE_ERROR_CELL_TRUNCATED, 8},
        {"second column's run too long",
         Block(8, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9, 2}), PICTURE_ERROR_RUN_TOO_LONG, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureInfo info{};
        EXPECT_EQ(CheckRleBlock(c.block.data(), c.block.size(), &info), c.error)
            << PictureErrorText(CheckRleBlock(c.block.data(), c.block.size(), nullptr));
        EXPECT_EQ(info.errorOffset, c.errorOffset);
    }
}

struct GoodBlock {
    const char* name;
    Bytes block;
    size_t size;
};

TEST(CheckRleBlock, MeasuresValidBlocksExactly) {
    const GoodBlock cases[] = {
        {"height 1", Block(4, 1, {1, 2, 3, 4}), 8},
        {"trailing bytes are not read", Block(4, 1, {1, 2, 3, 4, 9, 9, 9}), 8},
        {"width 7 codes one column", Block(7, 1, {1, 2, 3, 4}), 8},
        {"run of count 1", Block(4, 2, {1, 2, 3, 4, 1, 2, 3, 4, 1}), 13},
        {"run ending the column, then a literal equal to it",
         Block(8, 2, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5, 5, 5, 5}), 21},
        {"literal equal to the run before it",
         Block(4, 4, {1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1}), 17},
        {"two-byte count of 512 rows", Block(4, 512, {7, 7, 7, 7, 7, 7, 7, 7, 0, 255}), 14},
        {"count byte 0 then 72: 329 rows", Block(4, 329, {7, 7, 7, 7, 7, 7, 7, 7, 0, 72}), 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureInfo info{};
        ASSERT_EQ(CheckRleBlock(c.block.data(), c.block.size(), &info), PICTURE_OK)
            << PictureErrorText(CheckRleBlock(c.block.data(), c.block.size(), nullptr));
        EXPECT_EQ(info.size, c.size);
        EXPECT_EQ(info.width, uint32_t(c.block[0] | c.block[1] << 8));
        EXPECT_EQ(info.columns, info.width >> 2);
    }
}

// Every proper prefix of a valid block is rejected; the block itself passes.
TEST(CheckRleBlock, RejectsEveryTruncation) {
    auto rng = picture_testing::TestRng();
    for (int round = 0; round < 20; ++round) {
        const auto image = picture_testing::RandomImage(rng, 12, 40 + 60 * round, 3);
        const Bytes block = picture_testing::EncodeRle(image, {round % 2 == 0, uint32_t(round)});
        PictureInfo info{};
        ASSERT_EQ(CheckRleBlock(block.data(), block.size(), &info), PICTURE_OK);
        ASSERT_EQ(info.size, block.size());
        for (size_t len = 0; len < block.size(); ++len) {
            // Copy the prefix so that any read past it shows under the sanitizers.
            const Bytes prefix(block.begin(), block.begin() + len);
            ASSERT_NE(CheckRleBlock(prefix.data(), prefix.size(), nullptr), PICTURE_OK) << "length " << len;
        }
    }
}

TEST(CheckRleBlock, NullBlockIsAnError) {
    EXPECT_EQ(CheckRleBlock(nullptr, 10, nullptr), PICTURE_ERROR_NULL_ARGUMENT);
}

TEST(CheckRawBlock, ChecksWidthHeightAndSize) {
    struct Case {
        const char* name;
        Bytes block;
        PictureError error;
        size_t size;
    } cases[] = {
        {"exact", Block(4, 2, Bytes(8, 1)), PICTURE_OK, 12},
        {"longer than needed", Block(8, 1, Bytes(9, 1)), PICTURE_OK, 12},
        {"width 0 draws nothing", Block(0, 3, {}), PICTURE_OK, 4},
        {"one byte short", Block(4, 2, Bytes(7, 1)), PICTURE_ERROR_RAW_TRUNCATED, 0},
        {"width 6", Block(6, 1, Bytes(6, 1)), PICTURE_ERROR_RAW_WIDTH_NOT_MULTIPLE_OF_4, 0},
        {"height 0", Block(4, 0, {}), PICTURE_ERROR_HEIGHT_ZERO, 0},
        {"no header", {8, 0}, PICTURE_ERROR_HEADER_TRUNCATED, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureInfo info{};
        EXPECT_EQ(CheckRawBlock(c.block.data(), c.block.size(), &info), c.error);
        if (c.error == PICTURE_OK) EXPECT_EQ(info.size, c.size);
    }
}

TEST(PictureErrorText, NamesEveryError) {
    for (int e = PICTURE_OK; e <= PICTURE_ERROR_DEST_OUTSIDE; ++e)
        EXPECT_STRNE(PictureErrorText(PictureError(e)), "unknown picture error") << e;
    EXPECT_STREQ(PictureErrorText(PictureError(999)), "unknown picture error");
}

}  // namespace
