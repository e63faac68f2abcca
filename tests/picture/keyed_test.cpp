// Colour-keyed drawing of whole pictures: DrawRleKeyed and DrawRawKeyed.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "columns.h"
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

// Key pixels are neither read nor written: the destination's pages that
// only key pixels fall into are made inaccessible, so that any touch of them
// (a load, blend and store of a 16-byte group included) stops the test
// program. Each row's 16 columns start 24 bytes before a page boundary:
// columns 0 to 5 (random colours, the key among them) lie in a writable
// page, columns 6 to 15 (all key colour) in a protected one, and the
// 16-byte group of columns 4 to 7 straddles the two.
TEST(KeyedDrawing, LeavesKeyPixelsUntouched) {
    constexpr uint32_t kColumns = 16, kRows = 40, kOpen = 24;  // bytes of a row before the boundary
    constexpr uint8_t kKey = 0x0C;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t stride = 2 * page;  // a power of two: drawn in column groups by the rule
    void* memory = mmap(nullptr, stride * kRows, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    uint8_t* const base = static_cast<uint8_t*>(memory);
    for (uint32_t r = 0; r < kRows; ++r) ASSERT_EQ(mprotect(base + r * stride + page, page, PROT_NONE), 0);
    uint8_t* const dest = base + page - kOpen;

    auto rng = picture_testing::TestRng();
    picture_testing::Image image = picture_testing::RandomImage(rng, 4 * kColumns, kRows, 3, kKey - 1);
    for (uint32_t r = 0; r < kRows; ++r)
        for (uint32_t x = kOpen; x < 4 * kColumns; ++x) image.pixels[r * 4 * kColumns + x] = kKey;
    const Bytes block = picture_testing::EncodeRle(image, {false, 1});
    const uint8_t key = kKey;

    // Each draw, and whether it writes rows 0.. of the picture or 5..34 of
    // columns 0 to 15 (the rectangle's rows shift up to the top).
    const struct {
        const char* name;
        bool clipped;
        void (*draw)(uint8_t* dest, const Bytes& block, int32_t stride, const uint8_t* key);
    } draws[] = {
        {"DrawRleKeyed", false,
         [](uint8_t* d, const Bytes& b, int32_t s, const uint8_t* k) { DrawRleKeyed(uint32_t(*k) << 24, d, b.data(), s); }},
        {"column by column", false,
         [](uint8_t* d, const Bytes& b, int32_t s, const uint8_t* k) {
             picture::DrawRleWith<false>(d, b.data(), s, k, picture::Writing::kColumnByColumn);
         }},
        {"in groups, portable", false,
         [](uint8_t* d, const Bytes& b, int32_t s, const uint8_t* k) {
             picture::DrawRleWith<false>(d, b.data(), s, k, picture::Writing::kInGroups);
         }},
        {"DrawRleKeyedClipped", true,
         [](uint8_t* d, const Bytes& b, int32_t s, const uint8_t* k) {
             DrawRleKeyedClipped(uint32_t(*k) << 24, d, b.data(), s, 0, 5, 4 * kColumns, 30);
         }},
        {"clipped column by column", true,
         [](uint8_t* d, const Bytes& b, int32_t s, const uint8_t* k) {
             picture::DrawRleClippedWith<false>(d, b.data(), s, 0, 5, 4 * kColumns, 30, k,
                                                picture::Writing::kColumnByColumn);
         }},
    };
    for (const auto& draw : draws) {
        SCOPED_TRACE(draw.name);
        for (uint32_t r = 0; r < kRows; ++r) std::fill_n(dest + r * stride, kOpen, picture_testing::Guarded::kFill);
        draw.draw(dest, block, int32_t(stride), &key);
        const uint32_t first = draw.clipped ? 5 : 0, rows = draw.clipped ? 30 : kRows;
        for (uint32_t r = 0; r < kRows; ++r)
            for (uint32_t x = 0; x < kOpen; ++x) {
                const uint8_t v = r < rows ? image.pixels[(first + r) * 4 * kColumns + x] : kKey;
                ASSERT_EQ(dest[r * stride + x], v == kKey ? picture_testing::Guarded::kFill : v)
                    << "row " << r << ", pixel " << x;
            }
    }
    munmap(memory, stride * kRows);
}

}  // namespace
