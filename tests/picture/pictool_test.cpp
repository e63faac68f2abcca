// The picture tool: PNG reading, colour fitting, the sizes a block may have, the
// resource writer, the background picture made by the build, and the
// command line's exits.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "picture.h"
#include "picture_reader.h"
#include "picture_testing.h"
#include "png_io.h"
#include "quantize.h"
#include "rle_encoder.h"
#include "run_tool.h"
#include "scratch_folder.h"
#include "tool_testing.h"

namespace {

using picture_testing::Bytes;
using picture_testing::SameBytes;

pictool::IndexedImage Indexed(const picture_testing::Image& image) {
    pictool::IndexedImage out;
    out.width = image.width;
    out.height = image.height;
    out.pixels = image.pixels;
    return out;
}

// ---- The encoder's sizes (the encoder itself: rle_encode_test.cpp) ---------------

TEST(PictoolEncoder, RefusesSizesTheFormatCannotHold) {
    // One size to refuse and a part of the message it must be refused with, so that a size turned
    // down for the wrong reason also fails the test.
    struct Case {
        uint32_t width, height;
        const char* says;
    };
    // Each row breaks one rule alone. 10 and 582 both leave 2 over when divided by 4; 0 and 65536
    // are multiples of 4, so the first rule lets them through and the check for empty or too large
    // sizes has to catch them.
    const Case cases[] = {
        {10, 4, "not a multiple of 4"}, {582, 440, "not a multiple of 4"}, {0, 4, "empty"},
        {4, 0, "empty"},                {65536, 1, "at most 65535"},       {4, 65536, "at most 65535"},
    };
    for (const Case& c : cases) {
        pictool::IndexedImage image{c.width, c.height, {}};
        // Caught by hand because the text of the message matters as well as the throw.
        try {
            pictool::CheckBlockSize(c.width, c.height);
            ADD_FAILURE() << c.width << " x " << c.height << " was accepted";
        } catch (const pictool::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        // EncodeBlock has to refuse these sizes too, even when nobody called CheckBlockSize first.
        // Only products below 1000 are tried, which are 10 x 4, 0 x 4 and 4 x 0, so the large
        // sizes need no pixel buffer. The buffer gets exactly width x height bytes, which leaves
        // the size itself as the only thing wrong.
        if (size_t(c.width) * c.height < 1000) {
            image.pixels.resize(size_t(c.width) * c.height);
            EXPECT_THROW(pictool::EncodeBlock(image), pictool::Error);
        }
    }
}

// ---- The resource ---------------------------------------------------------------

TEST(PictoolResource, LayoutOfPaletteDirectoryEntryAndBlock) {
    // Two rows of two 4-pixel cells. The left column repeats one mixed cell, the right one holds
    // two different flat cells. Entries 10 and 245 are coloured because they are the first and
    // last a picture may use.
    pictool::IndexedImage image{8, 2, {10, 11, 12, 13, 20, 20, 20, 20, 10, 11, 12, 13, 21, 21, 21, 21}};
    image.palette[10] = {0x11, 0x22, 0x33};
    image.palette[245] = {0xA1, 0xB2, 0xC3};
    const Bytes resource = pictool::EncodeResource(image);
    const Bytes block = pictool::EncodeBlock(image);

    // 780 is 768 bytes of palette (256 entries of 3), 4 of picture count, 4 for the single
    // directory entry and 4 reserved bytes before the block.
    ASSERT_EQ(resource.size(), 780 + block.size());
    // Palette entries are stored blue first: entry 10 begins at 3 x 10 = 30 and {0x11, 0x22, 0x33}
    // is written as 33 22 11. Entry 245 begins at 735 in the same way.
    EXPECT_TRUE(SameBytes(Bytes({0x33, 0x22, 0x11}), Bytes(resource.begin() + 30, resource.begin() + 33)));
    EXPECT_TRUE(SameBytes(Bytes({0xC3, 0xB2, 0xA1}), Bytes(resource.begin() + 735, resource.begin() + 738)));
    // The picture count, a little-endian 32-bit 1.
    EXPECT_TRUE(SameBytes(Bytes({1, 0, 0, 0}), Bytes(resource.begin() + 768, resource.begin() + 772)));
    // An entry's offset counts from the start of the directory at byte 772, not from the start of
    // the file: 772 + 4 = 776, where the reserved bytes of the picture begin.
    EXPECT_TRUE(SameBytes(Bytes({4, 0, 0, 0}), Bytes(resource.begin() + 772, resource.begin() + 776)));
    EXPECT_TRUE(SameBytes(Bytes({0, 0, 0, 0}), Bytes(resource.begin() + 776, resource.begin() + 780)));
    EXPECT_TRUE(SameBytes(block, Bytes(resource.begin() + 780, resource.end())));

    // The reader must agree with the writer. Its block pointer points into the resource's own
    // bytes, so the resource has to outlive the parsed result.
    PictureResource parsed{};
    ASSERT_EQ(ParsePictureResource(resource.data(), resource.size(), 0, &parsed), PICTURE_OK);
    EXPECT_EQ(parsed.block, resource.data() + 780);
    EXPECT_EQ(parsed.picture.size, block.size());
}

TEST(PictoolResource, DecodesResourcesAndBareBlocks) {
    // One column of three rows: two equal cells, then a mixed one. Only entry 200 gets a colour,
    // which is enough to tell a stored palette from a made-up one below.
    pictool::IndexedImage image{4, 3, {10, 10, 10, 10, 10, 10, 10, 10, 200, 201, 202, 203}};
    image.palette[200] = {1, 2, 3};
    const Bytes resource = pictool::EncodeResource(image);
    const Bytes block = pictool::EncodeBlock(image);
    using pictool::PictureKind;

    const auto fromResource = pictool::DecodePicture(resource, PictureKind::Detect);
    EXPECT_EQ(fromResource.kind, PictureKind::Resource);
    EXPECT_EQ(fromResource.image.pixels, image.pixels);
    // Compares all 256 entries, so the unused ones have to come back unchanged too.
    EXPECT_EQ(fromResource.image.palette, image.palette);

    const auto fromBlock = pictool::DecodePicture(block, PictureKind::Detect);
    EXPECT_EQ(fromBlock.kind, PictureKind::Block);
    EXPECT_EQ(fromBlock.image.pixels, image.pixels);
    // A bare block carries no palette, so the {1, 2, 3} given to entry 200 above is lost and the
    // index itself serves as the grey level.
    EXPECT_EQ(fromBlock.image.palette[200], (pictool::Rgb{200, 200, 200}));  // grey ramp

    // Naming a kind turns detection off: a block that Detect accepts is still refused when a
    // resource is asked for.
    EXPECT_THROW(pictool::DecodePicture(block, PictureKind::Resource), pictool::Error);
    // With its last byte gone the data fits neither kind, and Detect has to throw instead of
    // settling for the closer one.
    EXPECT_THROW(pictool::DecodePicture(Bytes(block.begin(), block.end() - 1), PictureKind::Detect),
                 pictool::Error);
    // 700 bytes end inside the 768-byte palette, in the middle of entry 233 (bytes 699 to 701).
    EXPECT_THROW(pictool::DecodePicture(Bytes(resource.begin(), resource.begin() + 700), PictureKind::Detect),
                 pictool::Error);
}

// ---- Colours ---------------------------------------------------------------------

bool OnlyPictureColours(const pictool::IndexedImage& image) {
    // Pictures may use 10 to 245, both included, which makes 236 indices. The entries on either
    // side are reserved for the system colours.
    return std::all_of(image.pixels.begin(), image.pixels.end(), [](uint8_t p) { return p >= 10 && p <= 245; });
}

// Checks the 20 reserved entries, 0 to 9 and 246 to 255. Each must equal a default Rgb, which is
// black.
bool ReservedEntriesBlack(const pictool::Palette& palette) {
    for (int i = 0; i < 256; ++i)
        if ((i < 10 || i > 245) && !(palette[i] == pictool::Rgb{})) return false;
    return true;
}

// The colour that pixel i shows, counting row by row. Tests compare through this where the tool is
// free to renumber indices, since only the colour has to survive. i must be less than the number
// of pixels.
pictool::Rgb ColourAt(const pictool::IndexedImage& image, size_t i) { return image.palette[image.pixels[i]]; }

TEST(PictoolColours, PalettePicturesThatFitKeepTheirColours) {
    pictool::PngPicture png;
    png.indexed = true;
    png.paletteSize = 256;
    png.palettized = {4, 2, {12, 13, 245, 12, 100, 100, 100, 100}};
    // Every entry differs from every other, so a colour that moved to another index shows up in
    // the comparisons.
    for (int i = 0; i < 256; ++i) png.palettized.palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};

    // Indices already in 10..245 stay as they are, with their colours.
    const pictool::IndexedImage kept = pictool::ToPictureColours(png);
    EXPECT_EQ(kept.pixels, png.palettized.pixels);
    // Entries that no pixel uses are compared as well: a picture that fits keeps its whole usable
    // palette, not just the colours it shows.
    for (int i = 10; i <= 245; ++i) EXPECT_EQ(kept.palette[i], png.palettized.palette[i]) << "entry " << i;
    EXPECT_TRUE(ReservedEntriesBlack(kept.palette));

    // Indices outside are renumbered from 10 upwards in their order.
    png.palettized.pixels = {0, 9, 250, 0, 255, 255, 3, 9};
    // Numbering follows the value of the old index, not its first appearance: 0, 3, 9, 250 and 255
    // become 10, 11, 12, 13 and 14. Index 3 comes late in the pixels and still gets 11.
    const pictool::IndexedImage moved = pictool::ToPictureColours(png);
    EXPECT_EQ(moved.pixels, (std::vector<uint8_t>{10, 12, 13, 10, 14, 14, 11, 12}));
    for (size_t i = 0; i < moved.pixels.size(); ++i) EXPECT_EQ(ColourAt(moved, i), png.palettized.palette[png.palettized.pixels[i]]);
    EXPECT_TRUE(ReservedEntriesBlack(moved.palette));
}

TEST(PictoolColours, FewColoursAreKeptExactlyAndManyAreQuantised) {
    // 236 distinct colours: all kept exactly.
    pictool::RgbImage few{236, 2, {}};
    // Red alone runs through 0 to 235, so the first row has 236 different colours, exactly as many
    // as there are usable entries. The second row repeats them and must not use up more.
    for (uint32_t i = 0; i < 2 * 236; ++i)
        few.rgb.insert(few.rgb.end(), {uint8_t(i % 236), uint8_t(255 - i % 236), uint8_t(i % 236 % 7 * 30)});
    const pictool::IndexedImage exact = pictool::QuantizeRgb(few);
    ASSERT_TRUE(OnlyPictureColours(exact));
    EXPECT_TRUE(ReservedEntriesBlack(exact.palette));
    for (size_t i = 0; i < exact.pixels.size(); ++i)
        ASSERT_EQ(ColourAt(exact, i), (pictool::Rgb{few.rgb[3 * i], few.rgb[3 * i + 1], few.rgb[3 * i + 2]}));

    // A smooth field of 64 x 64 x 2 colours: 236 entries at most, close.
    pictool::RgbImage many{256, 64, {}};
    // Red is x and green is 4 * y, so all 16384 pixels differ in colour, far more than 236 entries
    // can hold. The integer division comes first in blue, which makes it 0 for the left half and
    // 200 for the right.
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 256; ++x) many.rgb.insert(many.rgb.end(), {uint8_t(x), uint8_t(4 * y), uint8_t(x / 128 * 200)});
    const pictool::IndexedImage quantised = pictool::QuantizeRgb(many);
    ASSERT_TRUE(OnlyPictureColours(quantised));
    EXPECT_TRUE(ReservedEntriesBlack(quantised.palette));
    // The three channel errors are summed for each pixel and divided by the pixel count alone, so
    // the result is a distance between colours, not an error per channel. Being off by 4 in every
    // channel gives sqrt(48), about 6.9, and passes; being off by 5 gives about 8.7 and fails.
    double squaredError = 0;
    for (size_t i = 0; i < quantised.pixels.size(); ++i) {
        const pictool::Rgb c = ColourAt(quantised, i);
        const double d[3] = {double(c.r) - many.rgb[3 * i], double(c.g) - many.rgb[3 * i + 1],
                             double(c.b) - many.rgb[3 * i + 2]};
        squaredError += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }
    const double rms = std::sqrt(squaredError / double(quantised.pixels.size()));
    EXPECT_LT(rms, 8.0) << "quantisation error too large";
    // Most of the 236 entries must really be in use, so a quantiser that wastes its palette fails
    // even if its error stays under the limit.
    EXPECT_GT(std::set<uint8_t>(quantised.pixels.begin(), quantised.pixels.end()).size(), 200u);

    // A palette PNG using all 256 indices cannot keep them and is quantised.
    pictool::PngPicture png;
    png.indexed = true;
    png.paletteSize = 256;
    png.palettized = {256, 1, {}};
    // 256 different greys, each used once: renumbering cannot squeeze them into 236 entries, so
    // ToPictureColours has to fall back to merging colours.
    for (int i = 0; i < 256; ++i) {
        png.palettized.pixels.push_back(uint8_t(i));
        png.palettized.palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    }
    EXPECT_TRUE(OnlyPictureColours(pictool::ToPictureColours(png)));
}

// ---- Reading PNGs ----------------------------------------------------------------

using picture_testing::PngContents;
using picture_testing::WritePng;

TEST(PictoolPng, ReadsEveryColourType) {
    struct Case {
        const char* name;
        PngContents shape;
        Bytes rgb;  // expected, composited over black
    };
    // Expected values follow from the samples. One-bit grey is read from the high bit down, so
    // 10100000 makes pixels 0 and 2 white. A 16-bit sample comes down to 8 bits, 0x1234 to 0x12
    // and 0x0080 to 0. Half-transparent red is 200 x 128 / 255, about 100.
    const Case cases[] = {
        {"grey 8", {2, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 200}}, {0, 0, 0, 200, 200, 200}},
        {"grey 1", {8, 1, PNG_COLOR_TYPE_GRAY, 1, {0b10100000}},
         {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"grey alpha", {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {200, 255, 200, 0}}, {200, 200, 200, 0, 0, 0}},
        {"rgb 16", {1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0xFF, 0xFF, 0x00, 0x80}}, {0x12, 0xFF, 0x00}},
        {"rgba half", {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {200, 100, 50, 128}}, {100, 50, 25}},
        {"rgb interlaced",
         {3, 3, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                        22, 23, 24, 25, 26, 27}, {}, {}, true},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}},
    };
    for (const Case& c : cases) {
        const pictool::PngPicture png = pictool::DecodePng(WritePng(c.shape));
        ASSERT_FALSE(png.indexed) << c.name;
        EXPECT_EQ(png.rgb.width, c.shape.width) << c.name;
        EXPECT_TRUE(SameBytes(c.rgb, png.rgb.rgb)) << c.name;
    }

    // Palette PNGs keep their indices (4-bit ones unpacked) and palette;
    // transparent entries are composited over black.
    const PngContents palette{4, 1, PNG_COLOR_TYPE_PALETTE, 4, {0x01, 0x21}, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}, {255, 0}};
    // Four-bit indices are packed high half first, so 0x01 and 0x21 give 0, 1, 2, 1. The alpha
    // list covers two of the three entries: entry 0 is opaque, entry 1 is transparent and turns
    // black, and entry 2, having no alpha of its own, counts as opaque.
    const pictool::PngPicture png = pictool::DecodePng(WritePng(palette));
    ASSERT_TRUE(png.indexed);
    EXPECT_EQ(png.palettized.pixels, (std::vector<uint8_t>{0, 1, 2, 1}));
    EXPECT_EQ(png.paletteSize, 3u);
    EXPECT_EQ(png.palettized.palette[0], (pictool::Rgb{10, 20, 30}));
    EXPECT_EQ(png.palettized.palette[1], (pictool::Rgb{0, 0, 0}));
    EXPECT_EQ(png.palettized.palette[2], (pictool::Rgb{70, 80, 90}));
}

TEST(PictoolPng, InterlacedPicturesOfEverySizeReadAsPlainOnes) {
    std::mt19937 rng = picture_testing::TestRng();
    struct Kind {
        int colourType, bitDepth, samplesPerPixel;
    };
    // 16 entries, because the samples below are taken modulo 16: every random index then lies
    // inside the palette and the picture is not refused.
    const std::vector<png_color> palette(16, png_color{1, 2, 3});
    for (const Kind kind : {Kind{PNG_COLOR_TYPE_RGB, 8, 3}, Kind{PNG_COLOR_TYPE_PALETTE, 8, 1}}) {
        // Interlacing spreads the pixels of each 8 x 8 square over seven passes. The small sizes
        // leave some passes without any pixels (1 x 1 fills only the first), 8 x 8 is exactly one
        // square, and the last two end in partial squares both ways.
        for (const auto [width, height] : {std::pair{1u, 1u}, {2u, 5u}, {5u, 2u}, {8u, 8u}, {9u, 17u}, {37u, 29u}}) {
            PngContents shape{width, height, kind.colourType, kind.bitDepth, Bytes(size_t(width) * height * kind.samplesPerPixel)};
            for (uint8_t& b : shape.samples) b = uint8_t(rng() % 16);
            if (kind.colourType == PNG_COLOR_TYPE_PALETTE) shape.palette = palette;
            const pictool::PngPicture plain = pictool::DecodePng(WritePng(shape));
            // The same samples are written again with only this flag changed, so any difference
            // comes from the order of the passes.
            shape.interlaced = true;
            const pictool::PngPicture interlaced = pictool::DecodePng(WritePng(shape));
            SCOPED_TRACE(testing::Message() << width << " x " << height << " colour type " << kind.colourType);
            EXPECT_TRUE(SameBytes(plain.rgb.rgb, interlaced.rgb.rgb));
            EXPECT_TRUE(SameBytes(plain.palettized.pixels, interlaced.palettized.pixels));
            // Each kind of PNG fills just one of the two buffers, and two empty buffers would
            // compare equal above. The sum shows that the pixels were really read: 9 x 17 in RGB
            // must give 459 bytes.
            EXPECT_EQ(plain.palettized.pixels.size() + plain.rgb.rgb.size(), shape.samples.size());
        }
    }
}

TEST(PictoolPng, PaletteIndicesBeyondThePaletteAreRefused) {
    const std::vector<png_color> three = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    struct Case {
        PngContents shape;
        const char* says;
    };
    // One case for each way indices are stored. 0x27 unpacks to 2 and 7, and 0x40 in one-bit
    // pixels sets only the second one, giving index 1 where the palette holds just entry 0. The
    // last case also checks the singular "entry".
    const Case cases[] = {
        {{4, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2, 200}, three}, "palette index 200, but its palette has only 3 entries"},
        {{4, 1, PNG_COLOR_TYPE_PALETTE, 4, {0x01, 0x27}, three}, "palette index 7, but its palette has only 3 entries"},
        {{8, 1, PNG_COLOR_TYPE_PALETTE, 1, {0x40}, {{1, 1, 1}}}, "palette index 1, but its palette has only 1 entry"},
    };
    for (const Case& c : cases) {
        try {
            pictool::DecodePng(WritePng(c.shape));
            ADD_FAILURE() << c.says << ": read";
        } catch (const pictool::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // Every index inside the palette, the last included, is fine.
    EXPECT_NO_THROW(pictool::DecodePng(WritePng({4, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2, 2}, three})));
}

// The palette is compared whole, so the PNG has to bring back the unused entries as well as 10 and
// 245.
TEST(PictoolPng, PalettePngRoundTrip) {
    pictool::IndexedImage image{4, 2, {10, 11, 12, 13, 245, 245, 10, 10}};
    image.palette[10] = {1, 2, 3};
    image.palette[245] = {250, 251, 252};
    const pictool::PngPicture back = pictool::DecodePng(pictool::EncodePalettePng(image));
    ASSERT_TRUE(back.indexed);
    EXPECT_EQ(back.palettized.pixels, image.pixels);
    EXPECT_EQ(back.palettized.palette, image.palette);
}

// ---- The background picture made by the build -------------------------------------

TEST(PictoolBackcg, BuiltResourceIsValidAndAvoidsTheSystemColours) {
    const Bytes resource = pictool::ReadFile(M42_BACKCG_PATH);
    PictureResource parsed{};
    ASSERT_EQ(ParsePictureResource(resource.data(), resource.size(), 0, &parsed), PICTURE_OK);
    EXPECT_EQ(parsed.picture.width, 580u);
    EXPECT_EQ(parsed.picture.height, 440u);
    EXPECT_EQ(parsed.block, resource.data() + 780);
    EXPECT_EQ(parsed.picture.size, parsed.blockLength) << "decoding must consume the whole resource";

    // Starts as zeros so that a pixel the block failed to draw would stay 0 and fail the lower
    // bound below. The 580 passed to DrawRle is the distance between rows, equal to the width
    // here, so the rows lie without gaps.
    Bytes pixels(580 * 440, 0);
    DrawRle(pixels.data(), parsed.block, 580);
    // A set is sorted, so its first and last elements are the smallest and largest index used.
    const std::set<uint8_t> used(pixels.begin(), pixels.end());
    EXPECT_GE(*used.begin(), 10);
    EXPECT_LE(*used.rbegin(), 245);
    // The outermost and innermost entries of both reserved ranges, each 3 bytes at 3 * i. Joining
    // the bytes with | gives 0 only when all three are 0.
    for (int i : {0, 9, 246, 255}) {
        const uint8_t* bgr = resource.data() + 3 * i;
        EXPECT_EQ(bgr[0] | bgr[1] | bgr[2], 0) << "palette entry " << i << " must be black";
    }
}

// ---- The command line -------------------------------------------------------------

class PictoolCommand : public picture_testing::ToolFolder {};

// Every pixel has index 12, which pictures may use, so a refusal of such a file comes from its
// size or its bytes and not from its colours. The PNG itself may have any width, also one that a
// block cannot have.
Bytes GreyPng(uint32_t width, uint32_t height) {
    return pictool::EncodePalettePng({width, height, Bytes(size_t(width) * height, 12)});
}

using picture_testing::WithHeaderSize;

TEST_F(PictoolCommand, ConvertsBothWays) {
    pictool::RgbImage rgb{8, 4, {}};
    // 32 different colours, since red rises by 8 with each pixel. They fit into 236 entries, so
    // the trip through a resource has to be exact.
    for (uint32_t i = 0; i < 32; ++i) rgb.rgb.insert(rgb.rgb.end(), {uint8_t(i * 8), uint8_t(i % 3 * 90), 40});
    Put("in.png", pictool::EncodeRgbPng(rgb));

    ASSERT_EQ(Run("resource " + Path("in.png") + " " + Path("out.bin")), 0) << errors;
    ASSERT_EQ(Run("png " + Path("out.bin") + " " + Path("back.png")), 0) << errors;
    const pictool::PngPicture back = pictool::DecodePng(pictool::ReadFile(Path("back.png")));
    ASSERT_TRUE(back.indexed);
    ASSERT_EQ(back.palettized.pixels.size(), 32u);
    // Compares colours and not indices, as the tool chooses the indices itself.
    for (size_t i = 0; i < 32; ++i)
        EXPECT_EQ(ColourAt(back.palettized, i), (pictool::Rgb{rgb.rgb[3 * i], rgb.rgb[3 * i + 1], rgb.rgb[3 * i + 2]}));

    ASSERT_EQ(Run("block " + Path("in.png") + " " + Path("block.bin")), 0) << errors;
    const Bytes resource = pictool::ReadFile(Path("out.bin"));
    // Both commands must make the same block from one PNG. In the resource it follows the 780
    // bytes of palette, directory and reserved fields.
    EXPECT_TRUE(SameBytes(Bytes(resource.begin() + 780, resource.end()), pictool::ReadFile(Path("block.bin"))));
    EXPECT_EQ(Run("png --block " + Path("block.bin") + " " + Path("grey.png")), 0) << errors;
    EXPECT_EQ(Run("--help"), 0);
}

TEST_F(PictoolCommand, RefusesBadInputWithAReason) {
    Put("text.png", Bytes{'h', 'e', 'l', 'l', 'o'});
    Put("odd.png", GreyPng(10, 3));
    // Only the header's size is changed in these three files; the image data stays that of a 4 x 1
    // picture. The messages expected below are about the size, so the size has to be judged before
    // the data is found not to match.
    Put("wide.png", WithHeaderSize(GreyPng(4, 1), 65536, 1));
    Put("tall.png", WithHeaderSize(GreyPng(4, 1), 4, 70000));
    Put("empty.png", WithHeaderSize(GreyPng(4, 1), 0, 1));
    const Bytes png = GreyPng(8, 8);
    // The signature and header chunk take 33 bytes, so the cut at 40 leaves a readable header and
    // breaks off inside the next chunk.
    Put("cut.png", Bytes(png.begin(), png.begin() + 40));
    const Bytes block = pictool::EncodeBlock({4, 3, {10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12}});
    // The three rows differ, so the block ends with a plain 4-byte cell, and dropping 2 bytes
    // leaves half of it.
    Put("short.bin", Bytes(block.begin(), block.end() - 2));
    // A 4 x 2 block whose two equal cells already fill the column, followed by a run of 5 that has
    // no rows left to go to.
    Put("runaway.bin", Bytes{4, 0, 2, 0, 1, 1, 1, 1, 1, 1, 1, 1, 5});
    Put("good.bin", block);
    Put("fine.png", png);

    // Status 2 stands for a command line that cannot be understood, status 1 for a well-formed
    // command that fails on its files.
    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"", 2, "usage"},
        {"frobnicate a b", 2, "unknown command"},
        {"resource " + Path("odd.png"), 2, "usage"},
        {"png --sideways " + Path("good.bin") + " " + Path("x.png"), 2, "unknown option"},
        {"resource " + Path("missing.png") + " " + Path("x.bin"), 1, "cannot open '" + Path("missing.png") + "': No such file or directory"},
        {"resource " + Path("text.png") + " " + Path("x.bin"), 1, "not a PNG"},
        {"resource " + Path("odd.png") + " " + Path("x.bin"), 1, "not a multiple of 4"},
        {"block " + Path("odd.png") + " " + Path("x.bin"), 1, "not a multiple of 4"},
        {"resource " + Path("wide.png") + " " + Path("x.bin"), 1, "at most 65535"},
        {"resource " + Path("tall.png") + " " + Path("x.bin"), 1, "at most 65535"},
        {"resource " + Path("empty.png") + " " + Path("x.bin"), 1, "empty"},
        {"resource " + Path("cut.png") + " " + Path("x.bin"), 1, "damaged PNG"},
        {"png " + Path("short.bin") + " " + Path("x.png"), 1, "ends inside a cell"},
        {"png --block " + Path("runaway.bin") + " " + Path("x.png"), 1, "longer than the rest of its column"},
        {"png --resource " + Path("good.bin") + " " + Path("x.png"), 1, "not a valid picture resource"},
        {"resource " + Path("fine.png") + " " + Path("no/such/dir/x.bin"), 1,
         "cannot open '" + Path("no/such/dir/x.bin") + "': No such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), c.status) << "pictool " << c.args << "\n" << errors;
        // Every refusal must give its reason in the error output; the exit status alone is not
        // enough.
        EXPECT_NE(errors.find(c.says), std::string::npos) << "pictool " << c.args << "\nsaid: " << errors;
    }
    // Checked once after the loop, because the failing conversions share these two names and no
    // case is meant to create either.
    EXPECT_FALSE(std::filesystem::exists(Path("x.bin"))) << "a failed conversion left an output file";
    EXPECT_FALSE(std::filesystem::exists(Path("x.png"))) << "a failed conversion left an output file";
}

}  // namespace
