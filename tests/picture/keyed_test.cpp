// Colour-keyed drawing of whole pictures: DrawRleKeyed and DrawRawKeyed.
#include <gtest/gtest.h>

#include "picture.h"
#include "picture_testing.h"

namespace {

using picture_testing::Block;
using picture_testing::Bytes;
using picture_testing::Canvas;
using picture_testing::Cat;
using picture_testing::Repeat;

constexpr uint8_t E = picture_testing::Guarded::kFill;  // an untouched pixel

struct Case {
    const char* name;
    uint32_t key;
    Bytes block;
    Bytes rows;  // expected rows, top first; E where the destination keeps its byte
};

TEST(DrawRleKeyed, EdgeCases) {
    const Bytes cell = {0x0C, 0x05, 0x0C, 0x07};
    const Bytes clear = {0x0C, 0x0C, 0x0C, 0x0C};
    const Bytes full = {0x05, 0x06, 0x07, 0x08};
    const Bytes partial = {0x05, 0x06, 0x07, 0x0C};
    const Case cases[] = {
        {"key 12 writes the second and fourth pixel", 0x0C000000, Block(4, 1, cell), {E, 0x05, E, 0x07}},
        {"the low bytes are ignored: 0x0000000C keys colour 0", 0x0000000C, Block(4, 1, {0x0C, 0x00, 0x0C, 0x00}),
         {0x0C, E, 0x0C, E}},
        {"a key-coloured run of 300 rows writes nothing; the literal after it is keyed on row 300", 0x0C000000,
         Block(4, 301, Cat({clear, clear, {0, 43}, cell})), Cat({Repeat({E, E, E, E}, 300), {E, 0x05, E, 0x07}})},
        {"a run of 329 rows without key bytes is written whole", 0x0C000000,
         Block(4, 329, Cat({full, full, {0, 72}})), Repeat(full, 329)},
        {"a run with one key byte keeps the fourth pixel in every row", 0x0C000000,
         Block(4, 329, Cat({partial, partial, {0, 72}})), Repeat({0x05, 0x06, 0x07, E}, 329)},
        {"after a run a key-coloured literal equal to it is still a literal", 0x0C000000,
         Block(4, 4, Cat({clear, clear, {1}, clear, full})), Cat({Repeat({E, E, E, E}, 3), full})},
        {"width 6 draws one column", 0x0C000000, Block(6, 1, cell), {E, 0x05, E, 0x07}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(CheckRleBlock(c.block.data(), c.block.size(), nullptr), PICTURE_OK);
        const uint32_t height = c.block[2] | c.block[3] << 8;
        for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
            Canvas canvas(6, height, bottomUp);
            DrawRleKeyed(c.key, canvas.dest(), c.block.data(), canvas.stride());
            EXPECT_TRUE(canvas.Holds(c.rows, 4));
        }
    }
}

TEST(DrawRawKeyed, SkipsKeyColouredPixels) {
    const Bytes block = Block(8, 2, {0x0C, 1, 2, 3, 0x0C, 0x0C, 0x0C, 0x0C, 4, 5, 6, 7, 0, 0x0C, 0, 8});
    Canvas canvas(10, 2, true);
    DrawRawKeyed(0x0CABCDEF, canvas.dest(), block.data(), canvas.stride());
    EXPECT_TRUE(canvas.Holds({E, 1, 2, 3, E, E, E, E, 4, 5, 6, 7, 0, E, 0, 8}, 8));
}

// With random pictures: any key colour matches the model of keyed drawing,
// and a key colour that no pixel uses draws exactly what the opaque routine
// draws.
TEST(KeyedDrawing, MatchesModelAndOpaqueRoutines) {
    auto rng = picture_testing::TestRng();
    for (int round = 0; round < 40; ++round) {
        const uint32_t width = 4 * (1 + rng() % 10), height = 1 + rng() % 700;
        const auto image = picture_testing::RandomImage(rng, width, height, 1 + rng() % 4, 1);
        const Bytes rle = picture_testing::EncodeRle(image, {round % 2 == 0, uint32_t(rng())});
        const Bytes raw = picture_testing::EncodeRaw(image);
        const bool bottomUp = round % 3 == 0;
        const uint8_t used = uint8_t(1 + rng() % 4);
        const uint32_t key = uint32_t(used) << 24 | (rng() & 0xFFFFFF);
        SCOPED_TRACE(testing::Message() << "round " << round << ", key colour " << int(used));

        Canvas rleKeyed(width, height, bottomUp), rawKeyed(width, height, bottomUp);
        DrawRleKeyed(key, rleKeyed.dest(), rle.data(), rleKeyed.stride());
        DrawRawKeyed(key, rawKeyed.dest(), raw.data(), rawKeyed.stride());
        EXPECT_TRUE(rleKeyed.Holds(image.pixels, width, true, used));
        EXPECT_TRUE(rawKeyed.Holds(image.pixels, width, true, used));

        const uint32_t unused = 0x80000000u | (rng() & 0xFFFFFF);  // colour 0x80: never in these pictures
        Canvas opaque(width, height, bottomUp), rleUnused(width, height, bottomUp);
        DrawRle(opaque.dest(), rle.data(), opaque.stride());
        DrawRleKeyed(unused, rleUnused.dest(), rle.data(), rleUnused.stride());
        EXPECT_TRUE(picture_testing::SameBytes(opaque.buffer.bytes, rleUnused.buffer.bytes));
        Canvas rawOpaque(width, height, bottomUp), rawUnused(width, height, bottomUp);
        DrawRaw(rawOpaque.dest(), raw.data(), rawOpaque.stride());
        DrawRawKeyed(unused, rawUnused.dest(), raw.data(), rawUnused.stride());
        EXPECT_TRUE(picture_testing::SameBytes(rawOpaque.buffer.bytes, rawUnused.buffer.bytes));
    }
}

}  // namespace
