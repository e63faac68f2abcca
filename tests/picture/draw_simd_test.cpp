// The segment reader and the row writers of the group decoder, on both paths
// the library has: the SSE2 one (where the machine has it) and the portable
// one, compiled here from the same header. Blocks are allocated to their
// exact size, so a read past the last column fails under AddressSanitizer;
// the columns near the block's end, the last rows of a band and runs around
// the run store's width are what the cases aim at.
#include <gtest/gtest.h>

#include "column_groups.h"
#include "picture.h"
#include "picture_testing.h"

using namespace picture_testing;

namespace {

// A picture whose columns are stretches of equal cells with lengths drawn
// from `lengths`, each stretch a colour from 1 .. colours (neighbouring
// stretches may share it, so the encoder folds or splits them).
Image StretchImage(std::mt19937& rng, uint32_t width, uint32_t height, const std::vector<uint32_t>& lengths,
                   uint32_t colours) {
    Image image{width, height, Bytes(size_t(width) * height)};
    for (uint32_t c = 0; 4 * c < width; ++c) {
        for (uint32_t y = 0; y < height;) {
            const uint32_t len = std::min(height - y, lengths[rng() % lengths.size()]);
            uint8_t cell[4];
            for (auto& v : cell) v = uint8_t(1 + rng() % colours);
            for (uint32_t k = 0; k < len; ++k)
                for (uint32_t i = 0; i < 4 && 4 * c + i < width; ++i)
                    image.pixels[size_t(y + k) * width + 4 * c + i] = cell[i];
            y += len;
        }
    }
    return image;
}

// Rows 0 .. height - 1 of the coded columns of a full decode.
Bytes CodedRows(const Image& full) { return full.pixels; }

// Reads one whole column with the segment reader (or, with lookahead
// false, cell by cell) and returns the first byte after it.
template <bool kSimd>
const uint8_t* SkipWholeColumn(const uint8_t* in, uint32_t height, bool lookahead) {
    picture::ColumnReader reader = picture::StartColumn(in);
    picture::SkipColumnRows<kSimd>(reader, height, lookahead);
    return reader.in;
}

template <bool kSimd>
void DrawOnPath(uint8_t* dest, const Bytes& block, int32_t stride, const uint8_t* key) {
    picture::DrawRleWith<kSimd>(dest, block.data(), stride, key);
}

template <bool kSimd>
void DrawClippedOnPath(uint8_t* dest, const Bytes& block, int32_t stride, uint32_t x, uint32_t y, uint32_t width,
                       uint32_t height, const uint8_t* key) {
    picture::DrawRleClippedWith<kSimd>(dest, block.data(), stride, x, y, width, height, key);
}

struct Path {
    const char* name;
    void (*draw)(uint8_t*, const Bytes&, int32_t, const uint8_t*);
    void (*clipped)(uint8_t*, const Bytes&, int32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*);
};

const Path kPaths[] = {
    {picture::kSimdDefault ? "the machine's path (SSE2)" : "the machine's path (portable)",
     DrawOnPath<picture::kSimdDefault>, DrawClippedOnPath<picture::kSimdDefault>},
    {"the portable path", DrawOnPath<false>, DrawClippedOnPath<false>},
};

struct Shape {
    uint32_t width, height;
};

// Columns 1 to 6 (some or none far enough from the block's end for the
// segment reader), a group and one more; heights below one segment, odd,
// at and around the 496-row band, and two bands and a bit.
// Wide ones give the marker-map walk room: columns of 1 and 2 rows (the
// smallest columns), maps that end inside a column, and whole bands.
const Shape kShapes[] = {{4, 1},    {8, 3},     {12, 4},    {16, 5},    {20, 7},   {24, 9},    {4, 33},
                         {20, 64},  {24, 495},  {28, 496},  {36, 497},  {68, 500}, {12, 1000}, {28, 1201},
                         {66, 130}, {260, 17},  {1024, 1},  {2048, 2},  {400, 60}, {160, 496}, {200, 700}};

// Literal stretches of 1 to 4 cells (the marker at every place of a
// segment), runs just under, at and over one and two run stores (8 cells),
// 1-byte and 2-byte counts and the longest run.
const std::vector<uint32_t> kLengths = {1, 1, 1, 2, 3, 4, 5, 8, 9, 10, 16, 17, 18, 256, 257, 258, 300, 513};

std::vector<Bytes> TestBlocks(std::mt19937& rng, const Shape& shape, std::vector<Image>* images) {
    std::vector<Bytes> blocks;
    for (const uint32_t colours : {2u, 3u, 60u}) {
        const Image image = StretchImage(rng, shape.width, shape.height, kLengths, colours);
        for (const bool maximal : {true, false}) {
            const Bytes encoded = EncodeRle(image, {maximal, uint32_t(rng())});
            blocks.push_back(Bytes(encoded.begin(), encoded.end()));  // no spare capacity after the block
            images->push_back(DecodeRle(blocks.back()));
        }
    }
    return blocks;
}

// Each column read by the segment reader and by the marker-map walk ends
// where the exact cell-by-cell reader ends it, and the last column at the
// block's end.
TEST(GroupDecoder, BothReadersEndEveryColumnWhereTheExactReaderDoes) {
    std::mt19937 rng = TestRng();
    for (const Shape& shape : kShapes) {
        std::vector<Image> images;
        for (const Bytes& block : TestBlocks(rng, shape, &images)) {
            PictureInfo info{};
            ASSERT_EQ(CheckRleBlock(block.data(), block.size(), &info), PICTURE_OK);
            ASSERT_EQ(info.size, block.size());
            const uint32_t columns = shape.width / 4;
            const uint8_t* exact = block.data() + 4;
            const uint8_t* simd = exact;
            const uint8_t* portable = exact;
            const uint8_t* walk = exact;
            const uint8_t* portableWalk = exact;
            picture::MarkerMaps maps, portableMaps;
            for (uint32_t c = 0; c < columns; ++c) {
                SCOPED_TRACE(::testing::Message() << shape.width << "x" << shape.height << " column " << c);
                const bool lookahead = columns - 1 - c >= picture::kLookaheadColumns;
                exact = SkipWholeColumn<false>(exact, shape.height, false);
                simd = SkipWholeColumn<picture::kSimdDefault>(simd, shape.height, lookahead);
                portable = SkipWholeColumn<false>(portable, shape.height, lookahead);
                walk = picture::WalkWholeColumn<picture::kSimdDefault, false>(walk, shape.height, nullptr,
                                                                              columns - 1 - c, maps);
                portableWalk =
                    picture::WalkWholeColumn<false, false>(portableWalk, shape.height, nullptr, columns - 1 - c,
                                                           portableMaps);
                ASSERT_EQ(simd - block.data(), exact - block.data());
                ASSERT_EQ(portable - block.data(), exact - block.data());
                ASSERT_EQ(walk - block.data(), exact - block.data());
                ASSERT_EQ(portableWalk - block.data(), exact - block.data());
            }
            EXPECT_EQ(size_t(exact - block.data()), block.size());
        }
    }
}

TEST(GroupDecoder, BothPathsDrawWhatTheReferenceDecodes) {
    std::mt19937 rng = TestRng();
    for (const Shape& shape : kShapes) {
        std::vector<Image> images;
        const std::vector<Bytes> blocks = TestBlocks(rng, shape, &images);
        const uint32_t rowBytes = shape.width / 4 * 4;
        for (size_t b = 0; b < blocks.size(); ++b) {
            for (const Path& path : kPaths) {
                for (const int key : {-1, 1, 2}) {
                    SCOPED_TRACE(::testing::Message() << path.name << " " << shape.width << "x" << shape.height
                                                      << " block " << b << " key " << key);
                    const uint8_t k = uint8_t(key);
                    Canvas canvas(rowBytes + 4, shape.height, (b + size_t(key)) % 2 == 1);
                    path.draw(canvas.dest(), blocks[b], canvas.stride(), key < 0 ? nullptr : &k);
                    ASSERT_TRUE(canvas.Holds(CodedRows(images[b]), rowBytes, key >= 0, k));
                }
            }
        }
    }
}

TEST(GroupDecoder, BothPathsDrawClippedRectangles) {
    std::mt19937 rng = TestRng();
    for (const Shape& shape : kShapes) {
        std::vector<Image> images;
        const std::vector<Bytes> blocks = TestBlocks(rng, shape, &images);
        const uint32_t columns = shape.width / 4;
        for (size_t b = 0; b < blocks.size(); ++b) {
            for (int i = 0; i < 4; ++i) {
                const uint32_t c0 = uint32_t(rng() % columns);
                const uint32_t n = 1 + uint32_t(rng() % (2 * columns - c0));
                const uint32_t y = i == 0 ? 0 : uint32_t(rng() % shape.height);
                const uint32_t height = i == 1 ? shape.height - y : 1 + uint32_t(rng() % (shape.height - y));
                const uint8_t key = 2;
                for (const Path& path : kPaths) {
                    SCOPED_TRACE(::testing::Message() << path.name << " " << shape.width << "x" << shape.height
                                                      << " block " << b << " columns " << c0 << "+" << n << " rows "
                                                      << y << "+" << height << (i == 3 ? " keyed" : ""));
                    Canvas canvas(4 * n, height, i == 2);
                    path.clipped(canvas.dest(), blocks[b], canvas.stride(), 4 * c0, y, 4 * n, height,
                                 i == 3 ? &key : nullptr);
                    ASSERT_TRUE(canvas.Holds(ClippedWindow(images[b], 4 * c0, y, 4 * n, height), 4 * n, i == 3, key));
                }
            }
        }
    }
}

// A column as small as a column of `height` rows can be: runs of 512 cells,
// then one or two literal cells (two different ones) or one more run.
Bytes SmallestColumn(uint32_t height) {
    const Bytes value = {7, 7, 7, 7}, a = {1, 2, 3, 4}, b = {5, 6, 7, 8};
    Bytes column;
    auto run = [&](uint32_t cells) {  // 2 .. 512 cells of `value`
        column.insert(column.end(), value.begin(), value.end());
        column.insert(column.end(), value.begin(), value.end());
        if (cells - 1 < 256) column.push_back(uint8_t(cells - 1));
        else column.insert(column.end(), {0, uint8_t(cells - 257)});
    };
    for (uint32_t i = 0; i < height / 512; ++i) run(512);
    const uint32_t rest = height % 512;
    if (rest >= 1 && rest <= 2) column.insert(column.end(), a.begin(), a.end());
    if (rest == 2) column.insert(column.end(), b.begin(), b.end());
    if (rest > 2) run(rest);
    return column;
}

// Blocks of the smallest columns end exactly where the walk's bound for
// the columns still to come says they may, so a read past that bound shows
// under AddressSanitizer (the blocks have no spare capacity).
TEST(GroupDecoder, SmallestColumnsEndTheBlockWhereTheWalkExpectsIt) {
    constexpr uint32_t kColumns = 64, kHalf = kColumns / 2;
    for (const uint32_t height : {1u, 2u, 3u, 255u, 256u, 257u, 258u, 511u, 512u, 513u, 514u, 515u, 1024u, 1025u}) {
        const Bytes column = SmallestColumn(height);
        ASSERT_EQ(column.size(), picture::MinColumnBytes(height)) << "height " << height;
        const Bytes built = Block(4 * kColumns, height, Repeat(column, kColumns));
        const Bytes block(built.begin(), built.end());
        const Image expected = DecodeRle(block);
        for (const Path& path : kPaths) {
            SCOPED_TRACE(::testing::Message() << path.name << " height " << height);
            Canvas canvas(4 * kColumns, height);
            path.draw(canvas.dest(), block, canvas.stride(), nullptr);
            ASSERT_TRUE(canvas.Holds(expected.pixels, 4 * kColumns));
            Canvas window(4 * kHalf, height);
            path.clipped(window.dest(), block, window.stride(), 4 * kHalf, 0, 4 * kHalf, height, nullptr);
            ASSERT_TRUE(window.Holds(ClippedWindow(expected, 4 * kHalf, 0, 4 * kHalf, height), 4 * kHalf));
        }
    }
}

// A run longer than the rest of its column ends the column; the next column
// begins right after the run's count, on the segment reader too (the
// broken column is followed by enough columns for it).
TEST(GroupDecoder, AnOverlongRunEndsItsColumnOnBothPaths) {
    const Bytes a = {1, 2, 3, 4}, b = {5, 6, 7, 8};
    Bytes data;
    auto put = [&](const Bytes& cell) { data.insert(data.end(), cell.begin(), cell.end()); };
    put(a), put(b), put(b), data.push_back(40);  // column 0: a, then b for 40 rows of the 9 left
    Bytes expected;
    for (uint32_t c = 1; c < 6; ++c) put(a), put(a), data.push_back(9);  // columns 1..5: a for 10 rows
    const Bytes block = Block(24, 10, data);
    for (uint32_t r = 0; r < 10; ++r) {
        expected.insert(expected.end(), (r == 0 ? a : b).begin(), (r == 0 ? a : b).end());
        for (uint32_t c = 1; c < 6; ++c) expected.insert(expected.end(), a.begin(), a.end());
    }
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        Canvas canvas(24, 10);
        path.draw(canvas.dest(), block, canvas.stride(), nullptr);
        EXPECT_TRUE(canvas.Holds(expected, 24));
    }
}

}  // namespace
