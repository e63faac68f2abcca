// Clipped column-RLE drawing, opaque and keyed: DrawRleClipped and
// DrawRleKeyedClipped.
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

constexpr uint8_t E = picture_testing::Guarded::kFill;

// 12 x 6, three columns: column 0 is 10 11 12 13 four times, then 20.., 30..;
// column 1 is 40.. then 50.. five times; column 2 is 60.. six times.
const Bytes kPicture = {0x0C, 0x00, 0x06, 0x00,                          //
                        0x10, 0x11, 0x12, 0x13, 0x10, 0x11, 0x12, 0x13, 0x03,  //
                        0x20, 0x21, 0x22, 0x23, 0x30, 0x31, 0x32, 0x33,        //
                        0x40, 0x41, 0x42, 0x43, 0x50, 0x51, 0x52, 0x53, 0x50, 0x51, 0x52, 0x53, 0x04,
                        0x60, 0x61, 0x62, 0x63, 0x60, 0x61, 0x62, 0x63, 0x05};

// 4 x 5 with key-coloured cells: 0C 05 0C 07, a run of 0C 0C 0C 0C over rows
// 1 to 3, then 0C 05 0C 07.
const Bytes kKeyedPicture = {0x04, 0x00, 0x05, 0x00, 0x0C, 0x05, 0x0C, 0x07, 0x0C, 0x0C, 0x0C,
                             0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x02, 0x0C, 0x05, 0x0C, 0x07};

struct Case {
    const char* name;
    const Bytes* block;
    bool keyed;
    uint32_t key;
    uint32_t x, y, width, height, stride;
    Bytes rows;  // the destination afterwards, height rows of `stride` bytes; E = untouched
};

void Check(const Case& c) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(CheckRleBlock(c.block->data(), c.block->size(), nullptr), PICTURE_OK);
    for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
        Canvas canvas(c.stride, c.height, bottomUp);
        if (c.keyed)
            DrawRleKeyedClipped(c.key, canvas.dest(), c.block->data(), canvas.stride(), c.x, c.y, c.width, c.height);
        else
            DrawRleClipped(canvas.dest(), c.block->data(), canvas.stride(), c.x, c.y, c.width, c.height);
        EXPECT_TRUE(canvas.Holds(c.rows, c.stride));
    }
}

TEST(DrawRleClipped, WorkedExamples) {
    const Case cases[] = {
        {"wrap, and a run spanning both edges", &kPicture, false, 0, 8, 1, 8, 2, 8,
         Repeat(Cat({Cell(0x60), Cell(0x10)}), 2)},
        {"the bottom rows of all three columns", &kPicture, false, 0, 0, 4, 12, 2, 12,
         Cat({Cell(0x20), Cell(0x50), Cell(0x60), Cell(0x30), Cell(0x50), Cell(0x60)})},
        {"low bits of x and width ignored", &kPicture, false, 0, 1, 3, 7, 3, 4,
         Cat({Cell(0x10), Cell(0x20), Cell(0x30)})},
        {"c0 = K counts as 0", &kPicture, false, 0, 12, 0, 4, 1, 4, Cell(0x10)},
        {"reaching below the picture draws nothing", &kPicture, false, 0, 0, 2, 12, 5, 12, Bytes(60, E)},
    };
    for (const auto& c : cases) Check(c);
}

TEST(DrawRleKeyedClipped, WorkedExamples) {
    const Bytes emptyRow = {E, E, E, E};
    const Bytes keyedRow = {E, 0x05, E, 0x07};
    const Case cases[] = {
        {"key 51", &kPicture, true, 0x51000000, 4, 1, 8, 3, 8,
         Repeat({0x50, E, 0x52, 0x53, 0x60, 0x61, 0x62, 0x63}, 3)},
        {"key 12 with the wrap", &kPicture, true, 0x12000000, 8, 1, 8, 2, 8,
         Repeat({0x60, 0x61, 0x62, 0x63, 0x10, 0x11, E, 0x13}, 2)},
        {"0x00000012 keys colour 0", &kPicture, true, 0x00000012, 8, 1, 8, 2, 8,
         Repeat({0x60, 0x61, 0x62, 0x63, 0x10, 0x11, 0x12, 0x13}, 2)},
        {"whole key-coloured picture", &kKeyedPicture, true, 0x0C000000, 0, 0, 4, 5, 4,
         Cat({keyedRow, Repeat(emptyRow, 3), keyedRow})},
        {"entering the key-coloured run at the top edge", &kKeyedPicture, true, 0x0C000000, 0, 2, 4, 3, 4,
         Cat({emptyRow, emptyRow, keyedRow})},
    };
    for (const auto& c : cases) Check(c);
}

// 4 x 400: row 0 is B, rows 1 to 329 a run of A (count 0, 72), rows 330 to
// 399 a run of C.
const Bytes kLongRun = Block(4, 400, Cat({Cell(0xB0), Cell(0xA0), Cell(0xA0), {0, 72}, Cell(0xC0), Cell(0xC0), {69}}));

// 4 x 8: B, then a literal A on row 1 whose run adds rows 2 to 6, then C.
const Bytes kRunAfterRow1 = Block(4, 8, Cat({Cell(0xB0), Cell(0xA0), Cell(0xA0), {5}, Cell(0xC0)}));

// 8 x 6: column 0 is B then a run of A on rows 1 to 5 opened by the literal
// on row 1; column 1 has six literals.
const Bytes kTwoColumns = Block(8, 6, Cat({Cell(0xB0), Cell(0xA0), Cell(0xA0), {4}, Cell(0x10), Cell(0x20),
                                           Cell(0x30), Cell(0x40), Cell(0x50), Cell(0x60)}));

// 8 x 6: column 0 is X then a run with one key byte over rows 1 to 5;
// column 1 has six literals.
const Bytes kPartlyKeyedRun = Block(8, 6, Cat({Cell(0x20), {5, 6, 7, 0x0C}, {5, 6, 7, 0x0C}, {4}, Cell(0x10),
                                               Cell(0x20), Cell(0x30), Cell(0x40), Cell(0x50), Cell(0x60)}));

TEST(DrawRleClipped, EdgeCases) {
    const Case cases[] = {
        {"y + height equal to the height draws to the last row", &kPicture, false, 0, 0, 3, 12, 3, 12,
         Cat({Cell(0x10), Cell(0x50), Cell(0x60), Cell(0x20), Cell(0x50), Cell(0x60), Cell(0x30), Cell(0x50),
              Cell(0x60)})},
        {"x = 4K + 3 draws as x = 0", &kPicture, false, 0, 15, 5, 4, 1, 4, Cell(0x30)},
        {"x = 4K + 4 is refused", &kPicture, false, 0, 16, 0, 4, 1, 4, Bytes(4, E)},
        {"x = 5, width = 11: two columns from column 1, three pixels untouched", &kPicture, false, 0, 5, 0, 11, 2,
         11, Cat({Cell(0x40), Cell(0x60), {E, E, E}, Cell(0x50), Cell(0x60), {E, E, E}})},
        {"the whole width from column 1 wraps to column 0", &kPicture, false, 0, 4, 5, 12, 1, 12,
         Cat({Cell(0x50), Cell(0x60), Cell(0x30)})},
        {"inside a run of 329 rows exactly height rows are written", &kLongRun, false, 0, 0, 10, 4, 100, 4,
         Repeat(Cell(0xA0), 100)},
        {"a run opened by the literal on row y - 1 is written from row y", &kRunAfterRow1, false, 0, 0, 2, 4, 6, 4,
         Cat({Repeat(Cell(0xA0), 5), Cell(0xC0)})},
        {"a literal on the last row that opens a run: the run is passed over", &kTwoColumns, false, 0, 0, 0, 8, 2,
         8, Cat({Cell(0xB0), Cell(0x10), Cell(0xA0), Cell(0x20)})},
        {"more than one wrap is refused", &kPicture, false, 0, 4, 0, 24, 1, 24, Bytes(24, E)},
        {"y + height overflowing 32 bits is refused", &kPicture, false, 0, 0, 0xFFFFFFFF, 4, 2, 4, Bytes(8, E)},
        {"height 0 writes nothing", &kPicture, false, 0, 0, 0, 12, 0, 12, {}},
        {"width below 4 writes nothing", &kPicture, false, 0, 0, 0, 3, 2, 4, Bytes(8, E)},
    };
    for (const auto& c : cases) Check(c);
}

TEST(DrawRleKeyedClipped, EdgeCases) {
    const Case cases[] = {
        {"a run with one key byte cut at the bottom edge", &kPartlyKeyedRun, true, 0x0C000000, 0, 0, 8, 3, 8,
         Cat({Cell(0x20), Cell(0x10), {5, 6, 7, E}, Cell(0x20), {5, 6, 7, E}, Cell(0x30)})},
        {"reaching below the picture draws nothing whatever the key", &kPicture, true, 0x99000000, 0, 5, 12, 2,
         12, Bytes(24, E)},
        {"x = 4K + 4 is refused", &kPicture, true, 0x99000000, 16, 0, 4, 1, 4, Bytes(4, E)},
    };
    for (const auto& c : cases) Check(c);
}

// A random rectangle within the limits; sometimes one that ends on the
// picture's last row or covers all of it.
struct Rect {
    uint32_t x, y, width, height;
};

Rect RandomRect(std::mt19937& rng, uint32_t columns, uint32_t height) {
    const uint32_t c0 = rng() % (columns + 1);  // c0 = K is allowed and counts as 0
    const uint32_t start = c0 == columns ? 0 : c0;
    const uint32_t n = 1 + rng() % (2 * columns - start);
    Rect r{uint32_t(4 * c0 + rng() % 4), 0, uint32_t(4 * n + rng() % 4), uint32_t(1 + rng() % height)};
    r.y = rng() % (height - r.height + 1);
    if (rng() % 5 == 0) r.y = height - r.height;
    if (rng() % 7 == 0) r = {0, 0, 4 * columns, height};
    return r;
}

// Clipped drawing of random rectangles of random pictures (maximal or split
// runs) equals the matching window of a full decode, wraps included, opaque
// and keyed, both strides, with the bytes between rows and the guards intact.
TEST(ClippedDrawing, MatchesTheWindowOfAFullDecode) {
    auto rng = picture_testing::TestRng();
    for (int picture = 0; picture < 30; ++picture) {
        const uint32_t width = 4 * (1 + rng() % 8), height = 1 + rng() % 800;
        const auto image = picture_testing::RandomImage(rng, width, height, 1 + rng() % 3);
        const Bytes block = picture_testing::EncodeRle(image, {picture % 2 == 0, uint32_t(rng())});
        const auto full = picture_testing::DecodeRle(block);
        for (int call = 0; call < 30; ++call) {
            const Rect r = RandomRect(rng, width / 4, height);
            const Bytes window = picture_testing::ClippedWindow(full, r.x, r.y, r.width, r.height);
            const uint32_t rowBytes = 4 * (r.width >> 2);
            const bool bottomUp = call % 2 == 1;
            const uint8_t key = uint8_t(1 + rng() % 3);
            SCOPED_TRACE(testing::Message() << "picture " << picture << " (" << width << " x " << height
                                            << "), rect " << r.x << ", " << r.y << ", " << r.width << ", "
                                            << r.height << ", key " << int(key));
            Canvas opaque(rowBytes + call % 4, r.height, bottomUp);
            DrawRleClipped(opaque.dest(), block.data(), opaque.stride(), r.x, r.y, r.width, r.height);
            ASSERT_TRUE(opaque.Holds(window, rowBytes));
            Canvas keyed(rowBytes + call % 4, r.height, bottomUp);
            DrawRleKeyedClipped(uint32_t(key) << 24, keyed.dest(), block.data(), keyed.stride(), r.x, r.y, r.width,
                                r.height);
            ASSERT_TRUE(keyed.Holds(window, rowBytes, true, key));
        }
    }
}

// Every row range of a picture made of long runs (a run entered at the top
// edge, cut at the bottom edge, or both at once, and literals on either side
// of the edges), with maximal runs and with stretches split into several
// runs, opaque and keyed, equals the window of the full picture.
TEST(ClippedDrawing, EveryRowRangeOfRunHeavyColumns) {
    picture_testing::Image image{8, 24, Bytes(8 * 24)};
    const uint8_t column0[24] = {1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2};
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t i = 0; i < 4; ++i) {
            image.pixels[y * 8 + i] = uint8_t(column0[y] * 16 + i);
            image.pixels[y * 8 + 4 + i] = uint8_t(y < 23 ? 0x70 : 0x71);  // a run of 23, then a literal
        }
    for (uint32_t seed = 0; seed < 6; ++seed) {
        const Bytes block = picture_testing::EncodeRle(image, {seed == 0, seed});
        for (uint32_t y = 0; y < 24; ++y)
            for (uint32_t height = 1; y + height <= 24; ++height) {
                SCOPED_TRACE(testing::Message() << "encoding " << seed << ", y " << y << ", height " << height);
                const Bytes window = picture_testing::ClippedWindow(image, 4, y, 8, height);  // with the wrap
                Canvas opaque(8, height, y % 2 == 1), keyed(8, height, y % 2 == 0);
                DrawRleClipped(opaque.dest(), block.data(), opaque.stride(), 4, y, 8, height);
                DrawRleKeyedClipped(0x22000000, keyed.dest(), block.data(), keyed.stride(), 4, y, 8, height);
                ASSERT_TRUE(opaque.Holds(window, 8));
                ASSERT_TRUE(keyed.Holds(window, 8, true, 0x22));
            }
    }
}

// Over the whole picture the clipped routines draw what DrawRle and
// DrawRleKeyed draw; with a key colour no pixel uses, keyed equals opaque.
TEST(ClippedDrawing, WholePictureEqualsWholeDrawing) {
    auto rng = picture_testing::TestRng();
    for (int round = 0; round < 20; ++round) {
        const uint32_t width = 4 * (1 + rng() % 12), height = 1 + rng() % 600;
        const auto image = picture_testing::RandomImage(rng, width, height, 1 + rng() % 4);
        const Bytes block = picture_testing::EncodeRle(image, {round % 2 == 1, uint32_t(rng())});
        const bool bottomUp = round % 3 == 0;
        const uint32_t key = uint32_t(1 + rng() % 4) << 24;
        SCOPED_TRACE(testing::Message() << "round " << round);

        Canvas whole(width, height, bottomUp), clipped(width, height, bottomUp);
        DrawRle(whole.dest(), block.data(), whole.stride());
        DrawRleClipped(clipped.dest(), block.data(), clipped.stride(), 0, 0, width, height);
        ASSERT_TRUE(picture_testing::SameBytes(whole.buffer.bytes, clipped.buffer.bytes));

        Canvas wholeKeyed(width, height, bottomUp), clippedKeyed(width, height, bottomUp);
        DrawRleKeyed(key, wholeKeyed.dest(), block.data(), wholeKeyed.stride());
        DrawRleKeyedClipped(key, clippedKeyed.dest(), block.data(), clippedKeyed.stride(), 0, 0, width, height);
        ASSERT_TRUE(picture_testing::SameBytes(wholeKeyed.buffer.bytes, clippedKeyed.buffer.bytes));

        const uint32_t x = 4 * (rng() % (width / 4)), y = rng() % height;
        Canvas opaqueRect(width, height - y, bottomUp), keyedRect(width, height - y, bottomUp);
        DrawRleClipped(opaqueRect.dest(), block.data(), opaqueRect.stride(), x, y, width, height - y);
        DrawRleKeyedClipped(0x7F000000, keyedRect.dest(), block.data(), keyedRect.stride(), x, y, width, height - y);
        ASSERT_TRUE(picture_testing::SameBytes(opaqueRect.buffer.bytes, keyedRect.buffer.bytes));
    }
}

}  // namespace
