// Validators for column-RLE and raw picture blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "picture.h"
#include "picture_testing.h"

namespace {

using picture_testing::Block;
using picture_testing::Bytes;

// Drives the picture library's checkers with hand-built blocks, rectangles and destinations, then
// runs the checked drawing calls that combine them. The first tests hold tables of named cases;
// each row goes through one checker and its error code is compared, for RLE blocks also the offset
// of the fault or the measured size. Later tests encode random images, cut the blocks short or
// shrink the destination, and require that a refused call leaves the canvas as it was. The tests
// share no state: each one builds its own blocks, and the random ones fetch their own generator.
struct BadBlock {
    const char* name;
    Bytes block;
    PictureError error;
    size_t errorOffset;
};

// In the coded form a column is a list of 4-byte cells. When a cell equals the one before it, a
// count n follows and the run covers n rows starting at that second cell, so with the first cell
// it fills 1 + n rows. A count byte of 0 means that a second byte b follows and n = 256 + b.
TEST(CheckRleBlock, RejectsMalformedBlocks) {
    // Offsets count from the start of the block, header included. In the case with a second
    // column, column 0 takes bytes 4 to 11 and the two equal cells 12 to 19, so the count is at
    // 20; its value 2 would fill 1 + 2 rows of a column of 2. A faulty two-byte count is reported
    // at its first byte: 0, 44 gives 1 + 300 rows against a height of 300, at offset 12.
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
        // The streamed text is evaluated only when the comparison fails, so the second call,
        // without an info, does not disturb the offset read below.
        EXPECT_EQ(CheckRleBlock(c.block.data(), c.block.size(), &info), c.error)
            << PictureErrorText(CheckRleBlock(c.block.data(), c.block.size(), nullptr));
        EXPECT_EQ(info.errorOffset, c.errorOffset);
    }
}

struct GoodBlock {
    const char* name;
    Bytes block;
    // Bytes the block occupies, the 4-byte header included; data after that belongs to the caller.
    size_t size;
};

// Equality with the previous cell opens a run only inside one column and only between two
// literals. A literal that follows a run, or starts the next column, carries no count even if its
// bytes are the same. If either rule changed, the next data byte would be taken for a count and
// the sizes here would no longer match.
TEST(CheckRleBlock, MeasuresValidBlocksExactly) {
    // The sizes add up from the parts: the literal after a run gives 4 header bytes + 8 for two
    // cells + 1 count + 4 = 17. The two-byte counts fill their columns exactly: 0, 255 is 1 + 511
    // = 512 rows and 0, 72 is 1 + 328 = 329.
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
        // ASSERT leaves the test at the first failure, because the fields read below mean
        // something only after PICTURE_OK.
        ASSERT_EQ(CheckRleBlock(c.block.data(), c.block.size(), &info), PICTURE_OK)
            << PictureErrorText(CheckRleBlock(c.block.data(), c.block.size(), nullptr));
        EXPECT_EQ(info.size, c.size);
        // The header stores the width as a little-endian 16-bit number, and the info reports it
        // unrounded: 7 stays 7 although one column of 4 pixels is coded.
        EXPECT_EQ(info.width, uint32_t(c.block[0] | c.block[1] << 8));
        EXPECT_EQ(info.columns, info.width >> 2);
    }
}

// Every proper prefix of a valid block is rejected; the block itself passes.
TEST(CheckRleBlock, RejectsEveryTruncation) {
    auto rng = picture_testing::TestRng();
    for (int round = 0; round < 20; ++round) {
        // Heights go from 40 to 1180 in steps of 60. From round 4 on, at 280 rows, a column is
        // tall enough for a run that needs the two-byte count, so cuts between its two bytes can
        // occur as well.
        const auto image = picture_testing::RandomImage(rng, 12, 40 + 60 * round, 3);
        const Bytes block = picture_testing::EncodeRle(image, {round % 2 == 0, uint32_t(round)});
        PictureInfo info{};
        ASSERT_EQ(CheckRleBlock(block.data(), block.size(), &info), PICTURE_OK);
        // The block must end exactly where the checker stops. With spare bytes at its end, a long
        // enough prefix would still be valid and the loop below would fail wrongly.
        ASSERT_EQ(info.size, block.size());
        for (size_t len = 0; len < block.size(); ++len) {
            // Copy the prefix so that any read past it shows under the sanitizers.
            const Bytes prefix(block.begin(), block.begin() + len);
            // The cut may fall in the header, in a cell or before a count byte, so the error code
            // differs from length to length and is left open here.
            ASSERT_NE(CheckRleBlock(prefix.data(), prefix.size(), nullptr), PICTURE_OK) << "length " << len;
        }
    }
}

TEST(CheckRleBlock, NullBlockIsAnError) {
    // The length is not zero, so the null pointer itself has to be noticed before the header is
    // read.
    EXPECT_EQ(CheckRleBlock(nullptr, 10, nullptr), PICTURE_ERROR_NULL_ARGUMENT);
}

// A raw block needs 4 + width x height bytes: 4 x 2 pixels make 12. Unlike the RLE form it accepts
// width 0, where the header alone suffices, but it refuses a width that is no multiple of 4
// instead of rounding it down.
TEST(CheckRawBlock, ChecksWidthHeightAndSize) {
    struct Case {
        const char* name;
        Bytes block;
        PictureError error;
        // Compared for accepted blocks only; the zeros in the failing rows are fillers.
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
    // The loop needs consecutive enumerator values, since a gap would yield the fallback text. It
    // stops at PICTURE_ERROR_WAVE_PHASE, so an error added with a higher value must also move this
    // bound to be covered.
    for (int e = PICTURE_OK; e <= PICTURE_ERROR_WAVE_PHASE; ++e)
        EXPECT_STRNE(PictureErrorText(PictureError(e)), "unknown picture error") << e;
    EXPECT_STREQ(PictureErrorText(PictureError(999)), "unknown picture error");
}

// Row r occupies rowBytes bytes from origin + r x stride, and every row must lie within 0 .. size.
// Bottom-up with origin 8 and stride -4 the rows start at 8, 4 and 0; origin 7 puts the last at
// -1, and origin 9 ends the first at 13 of 12. With no rows or no bytes per row nothing is
// touched, so even an origin past the end passes.
TEST(CheckDestination, RowsMustLieInsideTheBuffer) {
    // One byte is enough although the cases claim far larger sizes: the checker works on the
    // numbers and must not touch the pixels.
    uint8_t buffer[1];
    struct Case {
        const char* name;
        size_t size, origin;
        int32_t stride;
        // Both take the full 32-bit range. In the largest accepted case the last row ends at (2^32
        // - 2) x (2^31 - 1) + 2^32 - 1 = 2^63 - 2^32 + 1, which still fits a signed 64-bit number;
        // 32-bit arithmetic would wrap.
        uint32_t rowBytes, rows;
        PictureError error;
    } cases[] = {
        {"top-down, exact", 12, 0, 4, 4, 3, PICTURE_OK},
        {"top-down, one byte short", 11, 0, 4, 4, 3, PICTURE_ERROR_DEST_OUTSIDE},
        {"bottom-up, exact", 12, 8, -4, 4, 3, PICTURE_OK},
        {"bottom-up, last row one byte before the buffer", 12, 7, -4, 4, 3, PICTURE_ERROR_DEST_OUTSIDE},
        {"bottom-up, first row past the end", 12, 9, -4, 4, 3, PICTURE_ERROR_DEST_OUTSIDE},
        {"stride wider than the rows, last row ends at the end", 20, 0, 8, 4, 3, PICTURE_OK},
        {"origin beyond the buffer", 12, 13, 4, 0 + 1, 1, PICTURE_ERROR_DEST_OUTSIDE},
        {"no rows", 0, 5, 4, 4, 0, PICTURE_OK},
        {"no bytes per row", 0, 5, 4, 0, 3, PICTURE_OK},
        {"stride 0: every row on the first", 4, 0, 0, 4, 1000, PICTURE_OK},
        {"huge rows and stride do not overflow", SIZE_MAX, 0, INT32_MAX, 0xFFFFFFFF, 0xFFFFFFFF, PICTURE_OK},
        {"huge rows downwards from the top", SIZE_MAX / 2, 0, INT32_MIN, 4, 0xFFFFFFFF, PICTURE_ERROR_DEST_OUTSIDE},
        {"row wider than the buffer", 8, 0, 4, 9, 1, PICTURE_ERROR_DEST_OUTSIDE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureTarget target{buffer, c.size, c.origin, c.stride};
        EXPECT_EQ(CheckDestination(&target, c.rowBytes, c.rows), c.error);
    }
    EXPECT_EQ(CheckDestination(nullptr, 4, 1), PICTURE_ERROR_NULL_ARGUMENT);
    const PictureTarget noPixels{nullptr, 100, 0, 4};
    EXPECT_EQ(CheckDestination(&noPixels, 4, 1), PICTURE_ERROR_NULL_ARGUMENT);
}

// With K columns, c0 = x >> 2 and n = width >> 2, the rectangle may run past the right edge and
// continue at column 0 once: c0 + n <= 2K. Here K = 3, so x = 4 with width 20 gives 1 + 5 = 6 and
// passes, while width 24 gives 7 and fails. c0 = K is taken as 0 before this sum. Rows do not
// wrap.
TEST(CheckRleRect, LimitsOfTheSourceRectangle) {
    const PictureInfo picture{12, 6, 3, 43, 0};  // three columns, six rows
    struct Case {
        const char* name;
        uint32_t x, y, width, height;
        PictureError error;
    } cases[] = {
        {"whole picture", 0, 0, 12, 6, PICTURE_OK},
        {"one wrap", 8, 1, 8, 2, PICTURE_OK},
        {"c0 = K counts as 0", 15, 0, 12, 6, PICTURE_OK},
        {"up to two copies from column 0", 0, 0, 24, 1, PICTURE_OK},
        {"two copies less one from column 1", 4, 0, 20, 1, PICTURE_OK},
        {"width 3", 0, 0, 3, 1, PICTURE_ERROR_RECT_EMPTY},
        {"height 0", 0, 0, 4, 0, PICTURE_ERROR_RECT_EMPTY},
        {"one row too many", 0, 2, 12, 5, PICTURE_ERROR_RECT_BELOW},
        {"y + height past 2^32", 0, 0xFFFFFFFF, 4, 2, PICTURE_ERROR_RECT_BELOW},
        {"c0 = K + 1", 16, 0, 4, 1, PICTURE_ERROR_RECT_COLUMN_OUTSIDE},
        {"second wrap", 4, 0, 24, 1, PICTURE_ERROR_RECT_WRAPS_TWICE},
        {"huge width", 0, 0, 0xFFFFFFFF, 1, PICTURE_ERROR_RECT_WRAPS_TWICE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckRleRect(&picture, c.x, c.y, c.width, c.height), c.error);
    }
}

// Raw rectangles keep x to the pixel and round only the width down to a multiple of 4, without
// wrapping. x = 1 with width 7 ends at 1 + 4 = 5 of 8, but with width 8 at 9. A width below 4 is
// accepted as copying nothing, where CheckRleRect reports an empty rectangle; height 0 is an error
// in both.
TEST(CheckRawRect, LimitsOfTheSourceRectangle) {
    const PictureInfo picture{8, 3, 2, 28, 0};
    struct Case {
        const char* name;
        uint32_t x, y, width, height;
        PictureError error;
    } cases[] = {
        {"whole picture", 0, 0, 8, 3, PICTURE_OK},
        {"x = 1 with 7 pixels copies 4", 1, 0, 7, 3, PICTURE_OK},
        {"x = 1 with 8 pixels passes the edge", 1, 0, 8, 1, PICTURE_ERROR_RECT_OUTSIDE},
        {"width below 4 copies nothing", 7, 2, 3, 1, PICTURE_OK},
        {"one row too many", 0, 1, 4, 3, PICTURE_ERROR_RECT_OUTSIDE},
        {"x + width past 2^32", 0xFFFFFFFC, 0, 8, 1, PICTURE_ERROR_RECT_OUTSIDE},
        {"y + height past 2^32", 0, 0xFFFFFFFF, 4, 2, PICTURE_ERROR_RECT_OUTSIDE},
        {"height 0", 0, 0, 4, 0, PICTURE_ERROR_RECT_EMPTY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckRawRect(&picture, c.x, c.y, c.width, c.height), c.error);
    }
}

// Each checked entry point draws what the unchecked routine draws when every
// check passes, and writes nothing when one fails.
TEST(CheckedDrawing, DrawsLikeTheRoutineOrNothingAtAll) {
    using picture_testing::Canvas;
    auto rng = picture_testing::TestRng();
    const auto image = picture_testing::RandomImage(rng, 16, 40, 3);
    const Bytes rle = picture_testing::EncodeRle(image, {false, 5});
    const Bytes raw = picture_testing::EncodeRaw(image);
    // The last byte of an RLE block belongs to a literal cell or to a count, which is why two
    // error codes are accepted for the cut block further down.
    const Bytes rleCut(rle.begin(), rle.end() - 1);
    const Bytes rawCut(raw.begin(), raw.end() - 1);
    // The key colour sits in the top byte, so this keys colour 2.
    constexpr uint32_t kKey = 0x02000000;

    // One call each: the checked form on `target`, the unchecked form on
    // `dest` and `stride`, with the block given.
    struct Call {
        // Also selects the input: a name containing "Raw" gets the raw block, any other the RLE
        // block.
        const char* name;
        // Plain function pointers, so the lambdas in the table must not capture; they can still
        // use kKey because it is a compile-time constant.
        PictureError (*checked)(const PictureTarget*, const Bytes&);
        void (*unchecked)(uint8_t*, int32_t, const Bytes&);
        // The area the call really writes, after rounding the width down: a raw rectangle 9 pixels
        // wide has 8 here. The canvases have exactly this size, so a larger value would let the
        // target that is one byte short pass.
        uint32_t rowBytes, rows;
    };
    // Each entry repeats its rectangle in both lambdas, and the two must stay equal. The picture
    // has four columns; both clipped RLE entries cross its right edge, for example x = 12 with
    // width 12 draws columns 3, 0 and 1.
    const Call calls[] = {
        {"DrawRle", [](const PictureTarget* t, const Bytes& b) { return DrawRleChecked(t, b.data(), b.size()); },
         [](uint8_t* d, int32_t s, const Bytes& b) { DrawRle(d, b.data(), s); }, 16, 40},
        {"DrawRleKeyed",
         [](const PictureTarget* t, const Bytes& b) { return DrawRleKeyedChecked(kKey, t, b.data(), b.size()); },
         [](uint8_t* d, int32_t s, const Bytes& b) { DrawRleKeyed(kKey, d, b.data(), s); }, 16, 40},
        {"DrawRleClipped",
         [](const PictureTarget* t, const Bytes& b) { return DrawRleClippedChecked(t, b.data(), b.size(), 8, 3, 16, 30); },
         [](uint8_t* d, int32_t s, const Bytes& b) { DrawRleClipped(d, b.data(), s, 8, 3, 16, 30); }, 16, 30},
        {"DrawRleKeyedClipped",
         [](const PictureTarget* t, const Bytes& b) {
             return DrawRleKeyedClippedChecked(kKey, t, b.data(), b.size(), 12, 0, 12, 40);
         },
         [](uint8_t* d, int32_t s, const Bytes& b) { DrawRleKeyedClipped(kKey, d, b.data(), s, 12, 0, 12, 40); }, 12,
         40},
        {"DrawRaw", [](const PictureTarget* t, const Bytes& b) { return DrawRawChecked(t, b.data(), b.size()); },
         [](uint8_t* d, int32_t s, const Bytes& b) { DrawRaw(d, b.data(), s); }, 16, 40},
        {"DrawRawKeyed",
         [](const PictureTarget* t, const Bytes& b) { return DrawRawKeyedChecked(kKey, t, b.data(), b.size()); },
         [](uint8_t* d, int32_t s, const Bytes& b) { DrawRawKeyed(kKey, d, b.data(), s); }, 16, 40},
        {"DrawRawRect",
         [](const PictureTarget* t, const Bytes& b) { return DrawRawRectChecked(t, b.data(), b.size(), 3, 2, 9, 38); },
         [](uint8_t* d, int32_t s, const Bytes& b) { DrawRawRect(d, b.data(), s, 3, 2, 9, 38); }, 8, 38},
        {"DrawRawKeyedRect",
         [](const PictureTarget* t, const Bytes& b) {
             return DrawRawKeyedRectChecked(kKey, t, b.data(), b.size(), 4, 0, 12, 40);
         },
         [](uint8_t* d, int32_t s, const Bytes& b) { DrawRawKeyedRect(kKey, d, b.data(), s, 4, 0, 12, 40); }, 12, 40},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.name);
        const bool isRaw = std::string(call.name).find("Raw") != std::string::npos;
        const Bytes& block = isRaw ? raw : rle;
        const Bytes& cut = isRaw ? rawCut : rleCut;
        for (bool bottomUp : {false, true}) {
            Canvas expected(call.rowBytes, call.rows, bottomUp), actual(call.rowBytes, call.rows, bottomUp);
            call.unchecked(expected.dest(), expected.stride(), block);
            // The origin is the distance from the start of the area to the first row drawn, so a
            // bottom-up target starts at its last row in memory and carries a negative stride.
            const PictureTarget target{actual.buffer.area(), actual.buffer.areaBytes().size(),
                                       size_t(actual.dest() - actual.buffer.area()), actual.stride()};
            ASSERT_EQ(call.checked(&target, block), PICTURE_OK);
            // Compares the complete buffers, so a stray write beside the area shows up too, as
            // does a keyed pixel that one form skips and the other draws.
            EXPECT_TRUE(picture_testing::SameBytes(expected.buffer.bytes, actual.buffer.bytes));

            // A fresh canvas that only refused calls receive; one look at the end then covers all
            // three refusals.
            Canvas untouched(call.rowBytes, call.rows, bottomUp);
            const PictureTarget whole{untouched.buffer.area(), untouched.buffer.areaBytes().size(),
                                      size_t(untouched.dest() - untouched.buffer.area()), untouched.stride()};
            PictureTarget small = whole;  // one byte short: the last byte of the area's last row in memory
            // Top-down this cuts the last row drawn, bottom-up the first, so a check made row by
            // row while drawing would already have written something in the top-down case.
            small.size -= 1;
            EXPECT_EQ(call.checked(&small, block), PICTURE_ERROR_DEST_OUTSIDE);
            const PictureError truncated = call.checked(&whole, cut);
            if (isRaw)
                EXPECT_EQ(truncated, PICTURE_ERROR_RAW_TRUNCATED);
            else
                EXPECT_TRUE(truncated == PICTURE_ERROR_CELL_TRUNCATED || truncated == PICTURE_ERROR_COUNT_TRUNCATED)
                    << PictureErrorText(truncated);
            EXPECT_EQ(call.checked(nullptr, block), PICTURE_ERROR_NULL_ARGUMENT);
            // With no expected rows and zero bytes per row, the whole canvas must still hold its
            // fill.
            EXPECT_TRUE(untouched.Holds({}, 0));
        }
    }
}

TEST(CheckedDrawing, RefusesRectanglesOutsideTheLimits) {
    auto rng = picture_testing::TestRng();
    const auto image = picture_testing::RandomImage(rng, 12, 6, 3);
    const Bytes rle = picture_testing::EncodeRle(image);
    const Bytes raw = picture_testing::EncodeRaw(image);
    Bytes buffer(4096, 0xEE);
    // Roomy enough for each rectangle below, so the refusals come from the source limits and not
    // from the destination.
    const PictureTarget target{buffer.data(), buffer.size(), 0, 64};
    // The picture is 12 x 6, three columns: here rows 2 to 6 are asked for and row 6 does not
    // exist. The calls after it break one limit each, such as x = 16 for column 4, or 1 + 12 = 13
    // pixels in a raw row of 12.
    EXPECT_EQ(DrawRleClippedChecked(&target, rle.data(), rle.size(), 0, 2, 12, 5), PICTURE_ERROR_RECT_BELOW);
    EXPECT_EQ(DrawRleClippedChecked(&target, rle.data(), rle.size(), 16, 0, 4, 1), PICTURE_ERROR_RECT_COLUMN_OUTSIDE);
    EXPECT_EQ(DrawRleKeyedClippedChecked(0, &target, rle.data(), rle.size(), 4, 0, 24, 1),
              PICTURE_ERROR_RECT_WRAPS_TWICE);
    EXPECT_EQ(DrawRleKeyedClippedChecked(0, &target, rle.data(), rle.size(), 0, 0, 3, 1), PICTURE_ERROR_RECT_EMPTY);
    EXPECT_EQ(DrawRawRectChecked(&target, raw.data(), raw.size(), 1, 0, 12, 1), PICTURE_ERROR_RECT_OUTSIDE);
    EXPECT_EQ(DrawRawKeyedRectChecked(0, &target, raw.data(), raw.size(), 0, 5, 4, 2), PICTURE_ERROR_RECT_OUTSIDE);
    EXPECT_EQ(ClearRectChecked(&target, 8, 0), PICTURE_ERROR_RECT_EMPTY);
    const PictureTarget tight{buffer.data(), 15, 0, 8};
    EXPECT_EQ(ClearRectChecked(&tight, 9, 2), PICTURE_ERROR_DEST_OUTSIDE);  // 8 + 8 bytes needed
    // Has to come before the successful clear below, which writes to the same buffer.
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xEE), ptrdiff_t(buffer.size()));
    EXPECT_EQ(ClearRectChecked(&tight, 7, 2), PICTURE_OK);  // 8 + 4 bytes
    // Width 7 clears 4 bytes in each of two rows, 0 to 3 and 8 to 11. Bytes 4 to 7 between the
    // rows keep their fill, hence 8 zeros among the first 12.
    EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + 12, 0), 8);
}

}  // namespace
