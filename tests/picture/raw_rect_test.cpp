// Raw sub-rectangle copies: DrawRawRect and DrawRawKeyedRect.
#include <gtest/gtest.h>

#include "picture.h"
#include "picture_testing.h"

namespace {

using picture_testing::Block;
using picture_testing::Bytes;
using picture_testing::Canvas;
using picture_testing::Counting;

// Stands in a case's expected rows for a byte the draw must leave alone: it equals the fill a
// fresh Canvas starts with, so an untouched byte compares equal to it.
constexpr uint8_t E = picture_testing::Guarded::kFill;

// 8 x 3 holding 01 to 18 row by row.
const Bytes kPicture = Block(8, 3, Counting(0x01, 24));

struct Case {
    const char* name;
    bool keyed;
    // The colour to skip sits in the top byte, so 0x0D000000 skips pixels of 0x0D. Used only when
    // `keyed` is set.
    uint32_t key;
    uint32_t x, y, width, height, stride;
    Bytes rows;  // the destination afterwards, `stride` bytes per row; E = untouched
};

// Draws the case once per direction on a fresh canvas. `rows` is listed top row first for both,
// since Canvas places row 0 at the last row of the buffer when bottom-up and gives a negative
// stride.
void Check(const Case& c, const Bytes& block) {
    SCOPED_TRACE(c.name);
    for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
        Canvas canvas(c.stride, c.height, bottomUp);
        if (c.keyed)
            DrawRawKeyedRect(c.key, canvas.dest(), block.data(), canvas.stride(), c.x, c.y, c.width, c.height);
        else
            DrawRawRect(canvas.dest(), block.data(), canvas.stride(), c.x, c.y, c.width, c.height);
        // Compared as an opaque picture even for keyed cases, because `rows` already has E where
        // the key was skipped. Passing the full stride as the row width also checks the bytes
        // between the copied part and the next row.
        EXPECT_TRUE(canvas.Holds(c.rows, c.stride));
    }
}

TEST(DrawRawRect, WorkedExamples) {
    // The first expected byte follows from y * 8 + x: for 2, 1 that is offset 10, and counting
    // from 0x01 gives 0x0B. Widths 6 and 7 both copy 4 * (width >> 2) = 4 bytes per row.
    const Case cases[] = {
        {"2, 1, 4, 2", false, 0, 2, 1, 4, 2, 4, {0x0B, 0x0C, 0x0D, 0x0E, 0x13, 0x14, 0x15, 0x16}},
        {"2, 1, 6, 2: the last two pixels of each row are not copied", false, 0, 2, 1, 6, 2, 6,
         {0x0B, 0x0C, 0x0D, 0x0E, E, E, 0x13, 0x14, 0x15, 0x16, E, E}},
        {"1, 0, 7, 3 with stride 8", false, 0, 1, 0, 7, 3, 8,
         {0x02, 0x03, 0x04, 0x05, E, E, E, E, 0x0A, 0x0B, 0x0C, 0x0D, E, E, E, E, 0x12, 0x13, 0x14, 0x15, E, E, E, E}},
        {"keyed, key 0D", true, 0x0D000000, 2, 1, 4, 2, 4, {0x0B, 0x0C, E, 0x0E, 0x13, 0x14, 0x15, 0x16}},
    };
    for (const auto& c : cases) Check(c, kPicture);
}

TEST(DrawRawRect, EdgeCases) {
    const Case cases[] = {
        {"width 3 writes nothing", false, 0, 0, 0, 3, 2, 4, Bytes(8, E)},
        {"width 1 writes nothing, keyed too", true, 0x01000000, 4, 2, 1, 1, 4, Bytes(4, E)},
        {"height 0 writes nothing", false, 0, 0, 0, 8, 0, 8, {}},
        {"x = 1 starts at the second pixel of each row", false, 0, 1, 1, 4, 2, 4,
         {0x0A, 0x0B, 0x0C, 0x0D, 0x12, 0x13, 0x14, 0x15}},
        {"the key's low bytes are ignored", true, 0x000000FF | 0x14000000, 4, 2, 4, 1, 4, {0x15, 0x16, 0x17, 0x18}},
    };
    for (const auto& c : cases) Check(c, kPicture);
}

TEST(DrawRawRect, OnlyTheWidthIsReadFromTheHeader) {
    Bytes block = kPicture;
    block[2] = 0;  // a height field of 0 does not matter
    block[3] = 0;
    // Row 2 starts at pixel offset 16, hence the count from 0x11.
    Check({"height field 0", false, 0, 0, 2, 8, 1, 8, Counting(0x11, 8)}, block);
}

// Random rectangles of random raw pictures equal the model: rows W bytes
// apart in the source, 4 * (width >> 2) bytes copied, the key colour
// skipped; the whole picture equals DrawRaw / DrawRawKeyed; an unused key
// equals the opaque copy.
TEST(RawRectangles, MatchTheModel) {
    auto rng = picture_testing::TestRng();
    for (int round = 0; round < 200; ++round) {
        const uint32_t W = 4 * (1 + rng() % 16), H = 1 + rng() % 30;
        const auto image = picture_testing::RandomImage(rng, W, H, 5);
        const Bytes block = picture_testing::EncodeRaw(image);
        // The width may reach up to 3 past the right edge, as its leftover pixels are not copied:
        // with W = 8 and x = 4, a width of 7 still copies only bytes 4 to 7.
        const uint32_t x = rng() % W, width = rng() % (W - x + 4);
        const uint32_t rowBytes = 4 * (width >> 2);
        // Drops rectangles whose copied bytes would leave the row, such as x = 2 with 8 bytes when
        // W = 8; `window` could not be read from the image for them.
        if (x + rowBytes > W) continue;
        const uint32_t height = 1 + rng() % H, y = rng() % (H - height + 1);
        Bytes window;
        for (uint32_t r = 0; r < height; ++r)
            for (uint32_t j = 0; j < rowBytes; ++j) window.push_back(image.at(x + j, y + r));
        // Drawn from 1 to 5, the same range as the picture's colours, so the key often occurs in
        // the rectangle.
        const uint8_t key = uint8_t(1 + rng() % 5);
        const bool bottomUp = round % 2 == 1;
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << W << " x " << H << ", rect " << x << ", "
                                        << y << ", " << width << ", " << height);

        // Three spare bytes per row must keep the fill, which shows a write past the row's end.
        // With a width below 4 the pitch is just these 3 bytes and nothing may change.
        Canvas opaque(rowBytes + 3, height, bottomUp), keyed(rowBytes + 3, height, bottomUp),
            unused(rowBytes + 3, height, bottomUp);
        DrawRawRect(opaque.dest(), block.data(), opaque.stride(), x, y, width, height);
        DrawRawKeyedRect(uint32_t(key) << 24, keyed.dest(), block.data(), keyed.stride(), x, y, width, height);
        // 0x80 lies outside the colours 1 to 5, so no pixel is skipped.
        DrawRawKeyedRect(0x80000000, unused.dest(), block.data(), unused.stride(), x, y, width, height);
        ASSERT_TRUE(opaque.Holds(window, rowBytes));
        ASSERT_TRUE(keyed.Holds(window, rowBytes, true, key));
        ASSERT_TRUE(picture_testing::SameBytes(opaque.buffer.bytes, unused.buffer.bytes));

        Canvas raw(W, H, bottomUp), rect(W, H, bottomUp);
        // The keyed pair goes first, while the canvases still hold the fill. After an opaque draw
        // a skipped pixel would already hold the key colour, and a wrongly copied one would look
        // the same.
        DrawRawKeyed(uint32_t(key) << 24, raw.dest(), block.data(), raw.stride());
        DrawRawKeyedRect(uint32_t(key) << 24, rect.dest(), block.data(), rect.stride(), 0, 0, W, H);
        ASSERT_TRUE(picture_testing::SameBytes(raw.buffer.bytes, rect.buffer.bytes));
        DrawRaw(raw.dest(), block.data(), raw.stride());
        DrawRawRect(rect.dest(), block.data(), rect.stride(), 0, 0, W, H);
        ASSERT_TRUE(picture_testing::SameBytes(raw.buffer.bytes, rect.buffer.bytes));
    }
}

}  // namespace
