// The column-RLE encoder (EncodeRleBlock): its exact bytes for stretches of
// every length, and the properties every encoded picture has: it passes the
// validator using all its bytes, draws back to its pixels, matches the
// reference model, and never exceeds the bound, which the worst picture
// reaches.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "picture.h"
#include "picture_testing.h"

namespace {

using picture_testing::Bytes;
using picture_testing::Cat;
using picture_testing::Image;
using picture_testing::Repeat;
using picture_testing::SameBytes;

// Encodes into a buffer of exactly the bound (guarded on both sides).
Bytes Encode(const Image& image, bool bottomUp = false) {
    const size_t bound = EncodeRleBlockBound(image.width, image.height);
    picture_testing::Guarded out(bound);
    const uint8_t* top = image.pixels.data() + (bottomUp ? size_t(image.height - 1) * image.width : 0);
    // A bottom-up source: the same picture stored with its rows reversed.
    Bytes reversed;
    if (bottomUp) {
        for (uint32_t y = image.height; y-- > 0;)
            reversed.insert(reversed.end(), image.pixels.begin() + ptrdiff_t(y) * image.width,
                            image.pixels.begin() + ptrdiff_t(y + 1) * image.width);
        top = reversed.data() + size_t(image.height - 1) * image.width;
    }
    const int32_t stride = bottomUp ? -int32_t(image.width) : int32_t(image.width);
    const int64_t size = EncodeRleBlock(top, stride, image.width, image.height, out.area(), bound);
    EXPECT_GE(size, 0) << EncodeRleBlockErrorText(size);
    EXPECT_LE(uint64_t(size), bound);
    EXPECT_TRUE(out.GuardsIntact());
    return Bytes(out.area(), out.area() + (size < 0 ? 0 : size));
}

// A picture 4 pixels wide whose rows are cells; `cells[y]` fills row y.
Image Column(const Bytes& cells) {
    Image image{4, uint32_t(cells.size()), {}};
    for (uint8_t c : cells) image.pixels.insert(image.pixels.end(), {c, c, c, c});
    return image;
}

// The properties of an encoded picture, and one byte less of room refused.
void ExpectRoundTrip(const Image& image) {
    const Bytes block = Encode(image);
    PictureInfo info{};
    ASSERT_EQ(CheckRleBlock(block.data(), block.size(), &info), PICTURE_OK) << "at " << info.errorOffset;
    EXPECT_EQ(info.size, block.size()) << "the block holds bytes no column reads";
    EXPECT_EQ(info.width, image.width);
    EXPECT_EQ(info.height, image.height);
    const uint32_t rowBytes = 4 * (image.width / 4);
    Bytes drawn(size_t(rowBytes) * image.height, 0xEE);
    DrawRle(drawn.data(), block.data(), int32_t(rowBytes));
    Bytes coded;  // the first 4 * (width >> 2) pixels of each row
    for (uint32_t y = 0; y < image.height; ++y)
        coded.insert(coded.end(), image.pixels.begin() + ptrdiff_t(y) * image.width,
                     image.pixels.begin() + ptrdiff_t(y) * image.width + rowBytes);
    EXPECT_TRUE(SameBytes(coded, drawn));
    EXPECT_TRUE(SameBytes(picture_testing::EncodeRle(image), block)) << "differs from the reference model";
    EXPECT_TRUE(SameBytes(block, Encode(image, true))) << "a bottom-up source gives another block";
    Bytes small(block.size() - 1);
    EXPECT_EQ(EncodeRleBlock(image.pixels.data(), int32_t(image.width), image.width, image.height, small.data(),
                             small.size()),
              RLE_ENCODE_ERROR_OUTPUT_TOO_SMALL);
}

TEST(RleEncode, FoldsEachStretchIntoTheFewestRuns) {
    // One column, one stretch of k equal cells: the exact bytes expected.
    const Bytes A = {7, 7, 7, 7};
    struct Case {
        uint32_t stretch;
        Bytes columns;
    };
    const Case cases[] = {
        {1, A},
        {2, Cat({A, A, {1}})},
        {256, Cat({A, A, {255}})},
        {257, Cat({A, A, {0, 0}})},
        {258, Cat({A, A, {0, 1}})},
        {512, Cat({A, A, {0, 255}})},
        {513, Cat({A, A, {0, 255}, A})},  // the 513th cell: a literal after the run
        {514, Cat({A, A, {0, 255}, A, A, {1}})},
        {1024, Cat({A, A, {0, 255}, A, A, {0, 255}})},
        {1100, Cat({A, A, {0, 255}, A, A, {0, 255}, A, A, {75}})},
    };
    for (const Case& c : cases) {
        const Image column = Column(Repeat({7}, c.stretch));
        EXPECT_TRUE(SameBytes(picture_testing::Block(4, c.stretch, c.columns), Encode(column))) << c.stretch;
        ExpectRoundTrip(column);
    }
}

TEST(RleEncode, NeighbouringStretchesAndColumnEnds) {
    EXPECT_TRUE(SameBytes(Bytes({4, 0, 4, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 3, 3, 3}),
                          Encode(Column({1, 2, 2, 3}))));

    // Two columns: the first ends with a run, the second starts with a
    // literal equal to it and goes on with a run of its own.
    const Image image{8, 3, {5, 5, 5, 5, 5, 5, 5, 5,  //
                             5, 5, 5, 5, 5, 5, 5, 5,  //
                             5, 5, 5, 5, 6, 6, 6, 6}};
    EXPECT_TRUE(SameBytes(Bytes({8, 0, 3, 0, 5, 5, 5, 5, 5, 5, 5, 5, 2,  //
                                 5, 5, 5, 5, 5, 5, 5, 5, 1, 6, 6, 6, 6}),
                          Encode(image)));
}

TEST(RleEncode, EveryPictureRoundTripsWithinTheBound) {
    std::mt19937 rng = picture_testing::TestRng();
    // Stretches that cross the 512 boundary in the middle of a column, and
    // runs of exactly 256 and 257 cells after other cells.
    ExpectRoundTrip(Column(Cat({{1, 2, 3}, Repeat({4}, 600), {5}, Repeat({4}, 700), {9}})));
    ExpectRoundTrip(Column(Cat({{3}, Repeat({8}, 256), Repeat({9}, 257), {3, 3}, Repeat({8}, 511)})));
    ExpectRoundTrip(Column({42}));  // height 1: a single literal
    struct Size {
        uint32_t width, height, colours;
    };
    // Widths that are not a multiple of 4 code their whole columns only.
    for (const Size s : {Size{4, 1, 3}, Size{8, 3, 2}, Size{7, 5, 2}, Size{64, 1500, 3}, Size{580, 440, 6},
                         Size{582, 50, 6}, Size{12, 2000, 1}, Size{40, 300, 256}}) {
        SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
        ExpectRoundTrip(picture_testing::RandomImage(rng, s.width, s.height, s.colours, 0));
    }

    // The bound is reached: every column alternates runs of two cells (with
    // one single cell last for an odd height).
    for (const uint32_t height : {1u, 2u, 3u, 1000u, 1001u}) {
        Bytes cells;
        for (uint32_t y = 0; y < height; ++y) cells.push_back(uint8_t(y / 2 % 2));
        Image image = Column(cells);
        EXPECT_EQ(Encode(image).size(), EncodeRleBlockBound(4, height)) << height;
    }
}

TEST(RleEncode, RefusesWhatNoBlockCanHold) {
    const Bytes pixels(16, 1);
    Bytes out(100);
    struct Case {
        const uint8_t* pixels;
        uint32_t width, height;
        uint8_t* output;
        size_t capacity;
        int64_t result;
    };
    const Case cases[] = {
        {pixels.data(), 3, 1, out.data(), out.size(), RLE_ENCODE_ERROR_BAD_SIZE},
        {pixels.data(), 65536, 1, out.data(), out.size(), RLE_ENCODE_ERROR_BAD_SIZE},
        {pixels.data(), 4, 0, out.data(), out.size(), RLE_ENCODE_ERROR_BAD_SIZE},
        {pixels.data(), 4, 65536, out.data(), out.size(), RLE_ENCODE_ERROR_BAD_SIZE},
        {nullptr, 4, 1, out.data(), out.size(), RLE_ENCODE_ERROR_NULL_ARGUMENT},
        {pixels.data(), 4, 1, nullptr, 10, RLE_ENCODE_ERROR_NULL_ARGUMENT},
        {pixels.data(), 4, 1, nullptr, 0, RLE_ENCODE_ERROR_OUTPUT_TOO_SMALL},
        {pixels.data(), 4, 1, out.data(), 3, RLE_ENCODE_ERROR_OUTPUT_TOO_SMALL},
        {pixels.data(), 4, 1, out.data(), 7, RLE_ENCODE_ERROR_OUTPUT_TOO_SMALL},
        {pixels.data(), 4, 1, out.data(), 8, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeRleBlock(c.pixels, 4, c.width, c.height, c.output, c.capacity), c.result)
            << c.width << " x " << c.height << ", capacity " << c.capacity;
    EXPECT_EQ(EncodeRleBlockBound(3, 1), 0u);
    EXPECT_EQ(EncodeRleBlockBound(4, 0), 0u);
    EXPECT_EQ(EncodeRleBlockBound(65535, 65535), 4 + uint64_t(16383) * (4 * 65535 + 32767));
    EXPECT_STREQ(EncodeRleBlockErrorText(RLE_ENCODE_ERROR_BAD_SIZE),
                 "a picture block is 4..65535 pixels wide and 1..65535 rows tall");
    EXPECT_STREQ(EncodeRleBlockErrorText(12), "no error");
    EXPECT_STREQ(EncodeRleBlockErrorText(-99), "unknown column-RLE encoder error");
}

}  // namespace
