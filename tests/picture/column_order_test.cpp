// Where destination rows overlap (0 < |stride| < 4 x the columns drawn), the
// draws write in the format's order: column by column, each top to bottom,
// so that later columns overwrite earlier ones. Every routine that draws a
// column-RLE picture, through its checked entry point, against the
// column-order model, for strides the checks accept.
#include <gtest/gtest.h>

#include <cstdlib>

#include "picture.h"
#include "picture_testing.h"

using namespace picture_testing;

namespace {

constexpr uint8_t E = Guarded::kFill;

// A destination for `rows` rows of `rowBytes` bytes at `stride`, exactly as
// large as the rows reach, the first row at the lowest address for a
// positive stride and at the highest for a negative one.
struct Overlapping {
    int32_t stride;
    uint32_t rows, rowBytes;
    Bytes buffer;
    size_t origin;
    Overlapping(int32_t stride_, uint32_t rows_, uint32_t rowBytes_)
        : stride(stride_),
          rows(rows_),
          rowBytes(rowBytes_),
          buffer(size_t(rows_ - 1) * size_t(std::abs(stride_)) + rowBytes_, E),
          origin(stride_ < 0 ? size_t(rows_ - 1) * size_t(-stride_) : 0) {}
    PictureTarget target() { return {buffer.data(), buffer.size(), origin, stride}; }
    Bytes Expected(const Bytes& picture, int key = -1) const {
        return InColumnOrder(Bytes(buffer.size(), E), origin, stride, picture, rowBytes, key);
    }
};

// Width 8, height 2, stride 4: columns A (A0, A1) and B (B0, B1) leave
// A0 B0 B1; the mask with every pixel let through draws the same.
TEST(ColumnOrder, TheWorkedExample) {
    const Bytes a0 = Cell(0x10), a1 = Cell(0x20), b0 = Cell(0x30), b1 = Cell(0x40);
    const Bytes block = Block(8, 2, Cat({a0, a1, b0, b1}));
    const Bytes expected = Cat({a0, b0, b1});
    using Draw = PictureError (*)(Overlapping&, const Bytes&);
    const struct {
        const char* name;
        Draw draw;
    } draws[] = {
        {"DrawRle", [](Overlapping& o, const Bytes& b) { auto t = o.target(); return DrawRleChecked(&t, b.data(), b.size()); }},
        {"DrawRleKeyed", [](Overlapping& o, const Bytes& b) {
             auto t = o.target();
             return DrawRleKeyedChecked(0x99000000, &t, b.data(), b.size());
         }},
        {"DrawRleClipped", [](Overlapping& o, const Bytes& b) {
             auto t = o.target();
             return DrawRleClippedChecked(&t, b.data(), b.size(), 0, 0, 8, 2);
         }},
        {"DrawRleKeyedClipped", [](Overlapping& o, const Bytes& b) {
             auto t = o.target();
             return DrawRleKeyedClippedChecked(0x99000000, &t, b.data(), b.size(), 0, 0, 8, 2);
         }},
        {"DrawRleMasked 0xFFFF", [](Overlapping& o, const Bytes& b) {
             SetMaskEffect(0, 0xFFFF, 0);
             auto t = o.target();
             return DrawRleMaskedChecked(&t, b.data(), b.size());
         }},
    };
    for (const auto& d : draws) {
        SCOPED_TRACE(d.name);
        Overlapping out(4, 2, 8);
        ASSERT_EQ(d.draw(out, block), PICTURE_OK);
        EXPECT_TRUE(SameBytes(expected, out.buffer));
    }
}

// Random pictures of runs and literals (maximal and cut runs) at strides
// from 0 to one column short of the row, both signs, and at a power-of-two
// stride below the row's width (where rows that did not overlap would be
// drawn in column groups): opaque, keyed, clipped with
// the wrap, keyed clipped, and masked with every pixel let through (which
// must equal DrawRle).
TEST(ColumnOrder, EveryRoutineAtOverlappingStrides) {
    std::mt19937 rng = TestRng();
    struct Case {
        uint32_t columns, height;
        int32_t stride;
    };
    const Case cases[] = {{6, 40, 0},   {6, 40, 1},    {6, 40, 2},    {6, 40, 3},    {6, 40, 4},     {6, 40, 5},
                          {6, 40, 8},   {6, 40, 13},   {6, 40, 20},   {6, 40, -1},   {6, 40, -4},    {6, 40, -7},
                          {6, 40, -20}, {17, 30, 64},  {17, 30, -60}, {17, 30, 67},  {1040, 3, 2048}, {1040, 3, -2048}};
    for (const Case& c : cases) {
        const uint32_t rowBytes = 4 * c.columns;
        const Image image = RandomImage(rng, rowBytes, c.height, 3);
        const uint8_t key = 2;
        for (const bool maximal : {true, false}) {
            const Bytes block = EncodeRle(image, {maximal, uint32_t(rng())});
            SCOPED_TRACE(::testing::Message() << c.columns << " columns x " << c.height << ", stride " << c.stride
                                              << (maximal ? ", maximal runs" : ", cut runs"));
            Overlapping opaque(c.stride, c.height, rowBytes), keyed(opaque), masked(opaque);
            auto t = opaque.target();
            ASSERT_EQ(DrawRleChecked(&t, block.data(), block.size()), PICTURE_OK);
            EXPECT_TRUE(SameBytes(opaque.Expected(image.pixels), opaque.buffer)) << "DrawRle";
            t = keyed.target();
            ASSERT_EQ(DrawRleKeyedChecked(uint32_t(key) << 24, &t, block.data(), block.size()), PICTURE_OK);
            EXPECT_TRUE(SameBytes(keyed.Expected(image.pixels, key), keyed.buffer)) << "DrawRleKeyed";
            SetMaskEffect(0, 0xFFFF, 0);
            t = masked.target();
            ASSERT_EQ(DrawRleMaskedChecked(&t, block.data(), block.size()), PICTURE_OK);
            EXPECT_TRUE(SameBytes(opaque.buffer, masked.buffer)) << "DrawRleMasked with 0xFFFF against DrawRle";

            // A rectangle from column 2 on that wraps into columns 0 and 1.
            const uint32_t x = 8, y = 1, width = rowBytes, height = c.height - 2;
            const Bytes window = ClippedWindow(image, x, y, width, height);
            Overlapping clipped(c.stride, height, rowBytes), clippedKeyed(clipped);
            t = clipped.target();
            ASSERT_EQ(DrawRleClippedChecked(&t, block.data(), block.size(), x, y, width, height), PICTURE_OK);
            EXPECT_TRUE(SameBytes(clipped.Expected(window), clipped.buffer)) << "DrawRleClipped";
            t = clippedKeyed.target();
            ASSERT_EQ(DrawRleKeyedClippedChecked(uint32_t(key) << 24, &t, block.data(), block.size(), x, y, width,
                                                 height),
                      PICTURE_OK);
            EXPECT_TRUE(SameBytes(clippedKeyed.Expected(window, key), clippedKeyed.buffer)) << "DrawRleKeyedClipped";
        }
    }
}

}  // namespace
