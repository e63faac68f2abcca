// The picture tool's raw blocks, run statistics, checks, LZ files and
// progress bar: first through its library, then through the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lz_file.h"
#include "picture.h"
#include "picture_info.h"
#include "picture_reader.h"
#include "picture_testing.h"
#include "png_io.h"
#include "progress.h"
#include "rle_encoder.h"
#include "run_tool.h"
#include "scratch_folder.h"
#include "tool_testing.h"

namespace {

using picture_testing::Bytes;
using picture_testing::Cat;
using picture_testing::Contains;
using picture_testing::SameBytes;
using pictool::PictureKind;

// Takes over the size and the pixels but sets no palette, so a test that looks at colours sees
// what IndexedImage starts with.
pictool::IndexedImage Indexed(const picture_testing::Image& image) {
    pictool::IndexedImage out;
    out.width = image.width;
    out.height = image.height;
    out.pixels = image.pixels;
    return out;
}

// Two columns, 400 rows: stretches of 1, 2, 329 and 68 cells in the first
// (a literal, runs of count 1, 0 + 72 and 67), one of 400 in the second
// (count 0 + 143).
picture_testing::Image KnownRuns() {
    // A cell is four pixels wide, so a width of 8 gives two columns. A stretch is coded as one
    // literal cell and a count of the cells after it. Counts from 256 up take a zero byte and the
    // count less 256: 329 cells are 1 + 328, and 328 is 256 + 72; 400 cells are 1 + 399, and 399
    // is 256 + 143.
    picture_testing::Image image{8, 400, Bytes(8 * 400)};
    for (uint32_t y = 0; y < 400; ++y) {
        // The limits are running totals of the stretch lengths: 1, 1 + 2 = 3 and 3 + 329 = 332,
        // which leaves 400 - 332 = 68 rows for colour 14. Changing one changes the figures the
        // statistics tests expect.
        const uint8_t left = y < 1 ? 11 : y < 3 ? 12 : y < 332 ? 13 : 14;
        for (uint32_t x = 0; x < 4; ++x) {
            image.pixels[y * 8 + x] = left;
            image.pixels[y * 8 + 4 + x] = 20;
        }
    }
    return image;
}

// ---- Raw blocks ---------------------------------------------------------------------

TEST(PictoolRaw, WritesHeaderAndRowsAndReadsThemBackOnlyWhenAsked) {
    // Read as a column-RLE block, the first 8 bytes would be a literal and a
    // run marker, and the 9 a count longer than the column.
    const pictool::IndexedImage image{8, 2, {1, 1, 1, 1, 1, 1, 1, 1, 9, 10, 11, 12, 13, 14, 15, 16}};
    const Bytes raw = pictool::EncodeRawBlock(image);
    // The header is width and height, each two bytes with the low byte first. The pixels follow
    // row by row, not column by column as in a column-RLE block.
    EXPECT_TRUE(SameBytes(Bytes({8, 0, 2, 0, 1, 1, 1, 1, 1, 1, 1, 1, 9, 10, 11, 12, 13, 14, 15, 16}), raw));

    const pictool::DecodedPicture back = pictool::DecodePicture(raw, PictureKind::Raw);
    EXPECT_EQ(back.kind, PictureKind::Raw);
    EXPECT_EQ(back.image.pixels, image.pixels);
    // The raw block holds no colours, so the decoded palette is grey: index 9 becomes 9, 9, 9.
    EXPECT_EQ(back.image.palette[9], (pictool::Rgb{9, 9, 9}));

    // Without --raw these bytes are no valid picture, and the error says
    // that they fit a raw block.
    try {
        // Reaching the line after this call means that nothing was thrown. ADD_FAILURE records
        // that without throwing, so the handler below can't swallow it.
        pictool::DecodePicture(raw, PictureKind::Detect);
        ADD_FAILURE() << "a raw block was read as another kind";
    } catch (const pictool::Error& e) {
        EXPECT_TRUE(Contains(e.what(), "raw picture block of 8 x 2: try --raw")) << e.what();
    }

    // Three ways to be no raw block: a width of 6, which is no multiple of 4, given to the
    // encoder; one pixel byte too few; and a width of 6 in the header. The last has exactly its 6
    // x 1 pixel bytes, so the width alone is at fault.
    EXPECT_THROW(pictool::EncodeRawBlock({6, 1, Bytes(6, 1)}), pictool::Error);
    EXPECT_THROW(pictool::DecodePicture(Bytes(raw.begin(), raw.end() - 1), PictureKind::Raw), pictool::Error);
    EXPECT_THROW(pictool::DecodePicture(Bytes({6, 0, 1, 0, 1, 2, 3, 4, 5, 6}), PictureKind::Raw), pictool::Error);
}

TEST(PictoolRaw, AFlatRawBlockThatReadsAsAColumnBlockGetsANote) {
    // 4 x 3 of colour 2: read as a column-RLE block it is a literal, a run
    // marker and count 2, leaving 3 bytes unused; exactly a raw block.
    const Bytes raw = pictool::EncodeRawBlock({4, 3, Bytes(12, 2)});
    // The literal and count 2 make 1 + 2 = 3 cells, which fills the column. That uses 4 + 4 + 4 +
    // 1 = 13 of the 16 bytes, so the block reading is valid with 3 bytes over. Detect prefers it,
    // and alsoRaw records that the size fits a raw block too.
    const pictool::DecodedPicture asBlock = pictool::DecodePicture(raw, PictureKind::Detect);
    EXPECT_EQ(asBlock.kind, PictureKind::Block);
    EXPECT_EQ(asBlock.unusedBytes, 3u);
    EXPECT_TRUE(asBlock.alsoRaw);
    const auto notes = pictool::DecodeNotes(asBlock);
    // The count is asserted before notes[1] is read, as a shorter list would be indexed past its
    // end. The order matters as well: the hint about --raw comes second.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_TRUE(Contains(notes[1], "--raw"));
}

// ---- Statistics and checks ----------------------------------------------------------

TEST(PictoolInfo, CountsRunsCountsAndTheLongestRun) {
    const Bytes block = pictool::EncodeBlock(Indexed(KnownRuns()));
    PictureInfo info{};
    // CountRuns gets a pointer and the info but no separate block size, so the block must have
    // passed this check, which also fills in the info, before its runs are counted.
    ASSERT_EQ(CheckRleBlock(block.data(), block.size(), &info), PICTURE_OK);
    const pictool::RunStatistics runs = pictool::CountRuns(block.data(), info);
    // The 5 literals are the first cells of the stretches, four in the left column and one in the
    // right. The four runs cover the rest: 1 + 328 + 67 + 399 = 795, and 795 + 5 = 800 cells.
    EXPECT_EQ(runs.cells, 800u);
    EXPECT_EQ(runs.literalCells, 5u);
    EXPECT_EQ(runs.runs, 4u);
    EXPECT_EQ(runs.countOneRuns, 1u);
    EXPECT_EQ(runs.twoByteCounts, 2u);
    // The longest run includes the literal it repeats: 1 + 399, not 399.
    EXPECT_EQ(runs.longestRun, 400u);

    // Runs split at random (and literals equal to the run before them) are
    // counted as coded, not as the picture's stretches.
    std::mt19937 rng = picture_testing::TestRng();
    const picture_testing::Image image = picture_testing::RandomImage(rng, 64, 900, 3, 10);
    const Bytes split = picture_testing::EncodeRle(image, {false, 7});
    ASSERT_EQ(CheckRleBlock(split.data(), split.size(), &info), PICTURE_OK);
    const pictool::RunStatistics counted = pictool::CountRuns(split.data(), info);
    // The block costs 4 bytes of header, 4 for a literal cell, 5 for a run (a 4-byte marker that
    // repeats the cell, and a count byte) and one more where the count takes two bytes. The known
    // picture would come to 4 + 4 * 5 + 5 * 4 + 2 = 46 bytes. A cell counted under the wrong
    // heading upsets the sum.
    const size_t codedBytes = 4 + 4 * counted.literalCells + 5 * counted.runs + counted.twoByteCounts;
    EXPECT_EQ(codedBytes, split.size()) << "literals, markers and counts must add up to the block";
    // The largest count is 256 + 255 = 511, and the literal before it makes 512. A longer stretch
    // needs more than one run.
    EXPECT_LE(counted.longestRun, 512u);

    const std::string report = pictool::DescribePictureFile(block, PictureKind::Detect);
    // The colours are 11 to 14 and 20, so the report's range gives the lowest and the highest
    // index, not an unbroken span. The text is matched with its padding, so a change of the
    // report's layout shows up here.
    for (const char* line : {"column-RLE picture block", "size:        8 x 400 pixels", "columns:     2",
                             "colours:     5, from 11 to 20", "runs:        4 (1 with count 1, 2 with a two-byte count)",
                             "longest run: 400 cells"})
        EXPECT_TRUE(Contains(report, line)) << "missing '" << line << "' in\n" << report;
}

using picture_testing::ResourceOf;

TEST(PictoolInfo, ResourcesReportEveryPictureAndCheckEveryEntry) {
    pictool::IndexedImage image = Indexed(KnownRuns());
    Bytes resource = pictool::EncodeResource(image);
    EXPECT_TRUE(Contains(pictool::CheckPictureFile(resource, PictureKind::Detect),
                         "valid picture resource (1 picture); picture 0: 8 x 400"));

    // Entries 0..2 share the first copy of the block, entry 3 has its own.
    const Bytes block = pictool::EncodeBlock(image);
    // An entry is four reserved bytes, read as two 16-bit fields, and then the block. The bytes 1,
    // 0, 2, 0 are thus the fields 1 and 2 that the report must show for picture 3.
    const Bytes first = Cat({{0, 0, 0, 0}, block}), second = Cat({{1, 0, 2, 0}, block});
    // Offsets count from the start of the offset list, which takes 4 bytes for each of the 4
    // pictures. The first entry therefore lies at 16, right behind the list, and the second
    // follows the whole of the first.
    const uint32_t list = 4 * 4, after = list + uint32_t(first.size());
    const Bytes shared = ResourceOf({list, list, list, after}, Cat({first, second}));
    const std::string report = pictool::DescribePictureFile(shared, PictureKind::Detect);
    for (const char* line : {"picture resource, 4 pictures", "picture 0 (reserved fields 0, 0):",
                             "pictures 1 to 2: the same entry as picture 0", "picture 3 (reserved fields 1, 2):"})
        EXPECT_TRUE(Contains(report, line)) << "missing '" << line << "' in\n" << report;
    EXPECT_TRUE(Contains(pictool::CheckPictureFile(shared, PictureKind::Detect), "(4 pictures)"));

    struct Case {
        const char* name;
        Bytes resource;
        const char* says;
    };
    // The messages give positions in the file, 772 more than the offsets in the list: 8 + 40 = 48
    // becomes 820, and 12 becomes 784. In the first case picture 0 reaches from 8 past 48. In the
    // second, picture 1 has its reserved bytes at 8 and its block header at 12, just where picture
    // 0's entry starts. In the third the offsets are sound, but one byte is left of a 4-byte cell.
    const Case cases[] = {
        {"an entry inside another's block", ResourceOf({8, 8 + 40}, first),
         "picture 1: its entry (at byte 820) starts inside the data of picture 0"},
        {"an entry inside what an entry at a lower offset reads", ResourceOf({8 + 4, 8}, Cat({{0, 0, 0, 0}, first})),
         "picture 0: its entry (at byte 784) starts inside the data of picture 1"},
        {"a broken second block", ResourceOf({8, 8 + uint32_t(first.size())}, Cat({first, {0, 0, 0, 0, 8, 0, 9, 0, 1}})),
         "picture 1: the picture data ends inside a cell"},
    };
    for (const Case& c : cases) {
        // Decoding draws picture 0 and doesn't stumble over the faults, which is why a resource
        // that draws can still fail the check. This also proves that entry 0 is intact, so the
        // error below must come from how the entries stand together or from the second one.
        EXPECT_NO_THROW(pictool::DecodePicture(c.resource, PictureKind::Detect)) << c.name << ": entry 0 draws";
        try {
            pictool::CheckPictureFile(c.resource, PictureKind::Detect);
            ADD_FAILURE() << c.name << ": passed";
        } catch (const pictool::Error& e) {
            EXPECT_TRUE(Contains(e.what(), c.says)) << c.name << ": " << e.what();
        }
        // The report walks through the entries too, so it must refuse the same resources instead
        // of describing half of one.
        EXPECT_THROW(pictool::DescribePictureFile(c.resource, PictureKind::Detect), pictool::Error) << c.name;
    }
}

// ---- LZ files ------------------------------------------------------------------------

TEST(PictoolLz, DecodedSizeAndRoundTrips) {
    std::mt19937 rng = picture_testing::TestRng();
    Bytes data(300000);
    // Of every 251 bytes the first 100 are random among four values and the other 151 repeat with
    // a period of 7. The stream thus has parts that match badly next to parts that match well.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i % 251 < 100 ? rng() % 4 : i % 7);
    for (int32_t level : {LZ_LEVEL_FAST, LZ_LEVEL_BEST}) {
        const Bytes stream = pictool::CompressBytes(data, level);
        EXPECT_EQ(pictool::DecodedSize(stream), data.size());
        EXPECT_TRUE(SameBytes(data, pictool::DecompressBytes(stream)));
        // Giving the exact size must change nothing in the result; wrong sizes are tested further
        // down.
        EXPECT_TRUE(SameBytes(data, pictool::DecompressBytes(stream, data.size())));
    }
    // Empty input gives an empty stream, without even a flag byte, and an empty stream decodes to
    // nothing.
    EXPECT_TRUE(pictool::CompressBytes({}, LZ_LEVEL_BEST).empty());
    EXPECT_TRUE(pictool::DecompressBytes({}).empty());
}

// The longest output a stream of `length` bytes can have: groups of a flag
// byte and eight 16-byte references (distance 0), then a flag byte, the
// references that fit and a literal in an odd byte left.
Bytes LongestStream(size_t length) {
    // A distance of 0 is accepted even as the first item, when nothing has been decoded yet, so no
    // literal has to be spent at the start. A full group turns 17 bytes into 8 * 16 = 128. The
    // loop adds a group while 17 bytes are still to fill, so the unsigned subtraction can't wrap.
    Bytes out;
    while (length - out.size() >= 17) out.insert(out.end(), {0xFF, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0});
    // With no bytes left there is no room for another flag byte, and the subtraction of 1 below
    // would wrap around.
    if (out.size() == length) return out;
    // From 1 to 16 bytes are left here. One is the flag byte, so there are 0 to 15 for items and
    // at most 7 references. For a length of 4, three bytes hold one reference and one literal: 16
    // + 1 = 17 bytes decoded.
    const size_t items = length - out.size() - 1, references = items / 2;
    // Flags are read from the top bit down, and a set bit means a reference. Shifting 0xFF00 and
    // keeping the low byte sets as many top bits as there are references: for 3, 0x1FE0 becomes
    // 0xE0.
    out.push_back(uint8_t(0xFF00 >> references));  // the references' flags, then a literal's
    for (size_t i = 0; i < references; ++i) out.insert(out.end(), {0, 0xF0});
    if (items % 2 == 1) out.push_back('x');
    return out;
}

TEST(PictoolLz, MaxDecodedSizeIsReachedAndNeverPassed) {
    std::mt19937 rng = picture_testing::TestRng();
    // Lengths up to 60 = 3 * 17 + 9 cover every remainder a last, partial group can have, with and
    // without full groups before it.
    for (size_t length = 0; length <= 60; ++length) {
        const Bytes longest = LongestStream(length);
        ASSERT_EQ(longest.size(), length);
        const uint64_t most = pictool::MaxDecodedSize(length);
        EXPECT_EQ(pictool::DecodedSize(longest), most) << length << " bytes";
        EXPECT_EQ(pictool::DecompressBytes(longest, size_t(most)).size(), most) << length << " bytes";
        // The limit is sharp: the decoder accepts the size it really reaches and refuses one byte
        // more.
        EXPECT_THROW(pictool::DecompressBytes(longest, size_t(most + 1)), pictool::Error) << length << " bytes";
        for (int i = 0; i < 20; ++i) {  // and no stream of that length decodes to more
            Bytes stream(length);
            // A quarter of the bytes are forced to 0xFF, which as a flag byte stands for eight
            // references and as a reference's second byte for the greatest length. Plain random
            // bytes would seldom come near the limit. Many of these streams refer to bytes before
            // the start, so DecodedSize must give a size for them without throwing.
            for (uint8_t& b : stream) b = uint8_t(rng() % 4 == 0 ? 0xFF : rng());
            EXPECT_LE(pictool::DecodedSize(stream), most);
        }
    }
    // A million full groups, far longer than the streams built above.
    EXPECT_EQ(pictool::MaxDecodedSize(17 * 1000000), 128u * 1000000);
}

TEST(PictoolLz, DamagedStreamsAndWrongSizesAreRefused) {
    struct Case {
        const char* name;
        Bytes stream;
        // No value means that no size was asked for, which differs from a size of 0: the last case
        // expects the decoder to refuse its single literal.
        std::optional<size_t> size;
        const char* says;  // nullptr: decodes
        // Compared only where says is nullptr; the cases that must fail leave it at 0.
        size_t decoded;
    };
    // Flag byte 0x40 is binary 01000000: a literal, then a reference. The bytes 0x01, 0xF0 mean
    // distance 1 and length 16, so 'z' is copied over and over, 1 + 16 = 17 bytes in all. Size 18
    // is refused by the bound for 4 bytes, which is 17. Size 19 for the 5-byte stream is below its
    // bound of 32, so there the error tells the 18 bytes really decoded.
    const Case cases[] = {
        {"a flag byte alone", {0xFF}, {}, nullptr, 0},
        {"unused flags after the last literal", {0x7F, 'a'}, {}, nullptr, 1},
        {"overlapping reference", {0x40, 'z', 0x01, 0xF0}, {}, nullptr, 17},
        {"a reference cut after its first byte", {0x40, 'z', 0x01}, {}, "ends inside a back-reference", 0},
        {"a reference before the start", {0x40, 'z', 0x02, 0x00}, {}, "before the start", 0},
        {"more than --size", {0x40, 'z', 0x01, 0xF0}, 16, "more than the 16 bytes expected", 0},
        {"less than --size", {0x40, 'z', 0x01, 0xF0, 'a'}, 19, "decodes to 18 bytes, not the 19 expected", 0},
        {"more than the stream can hold", {0x40, 'z', 0x01, 0xF0}, 18,
         "a stream of 4 bytes decodes to at most 17 bytes (128 for every 17), not the 18 expected", 0},
        {"exactly --size", {0x40, 'z', 0x01, 0xF0}, 17, nullptr, 17},
        {"nothing fits --size 0", {0x00, 'a'}, 0, "more than the 0 bytes expected", 0},
    };
    for (const Case& c : cases) {
        if (c.says == nullptr) {
            EXPECT_EQ(pictool::DecompressBytes(c.stream, c.size).size(), c.decoded) << c.name;
            continue;
        }
        try {
            pictool::DecompressBytes(c.stream, c.size);
            ADD_FAILURE() << c.name << ": decoded";
        } catch (const pictool::Error& e) {
            EXPECT_TRUE(Contains(e.what(), c.says)) << c.name << ": " << e.what();
        }
    }
}

// ---- The progress bar --------------------------------------------------------------

std::string BarOutput(pictool::ProgressMode mode) {
    std::FILE* file = std::tmpfile();
    {
        // The inner block ends the bar's life before the file is measured, so whatever the bar
        // writes as it goes is part of the text. The callback is declared after the bar and is
        // therefore gone before it.
        pictool::ProgressBar bar("work", mode, file);
        const pictool::ProgressFn update = bar.Callback();
        // Runs up to and including 10 of 10, the step that must show 100%.
        for (size_t done = 0; done <= 10; ++done) update(done, 10);
    }
    // The position after the last write is the length of the text. The rewind is needed for more
    // than the position: C requires a repositioning call between writing to a stream and reading
    // from it.
    std::string text(size_t(std::ftell(file)), '\0');
    std::rewind(file);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    return text;
}

TEST(PictoolProgress, DrawsWhenForcedAndStaysQuietOffATerminal) {
    const std::string forced = BarOutput(pictool::ProgressMode::Always);
    EXPECT_TRUE(Contains(forced, "\rwork [#####")) << forced;
    EXPECT_TRUE(Contains(forced, "[##############################] 100%")) << forced;
    // The carriage return lets a later drawing overwrite the one before. The newline at the end
    // keeps the next output off the bar's line.
    EXPECT_EQ(forced.back(), '\n');
    EXPECT_EQ(BarOutput(pictool::ProgressMode::Auto), "") << "a file is no terminal";
    EXPECT_EQ(BarOutput(pictool::ProgressMode::Never), "");
}

// ---- The command line ---------------------------------------------------------------

class PictoolCommands : public picture_testing::ToolFolder {
protected:
    // Reads with the library's own ReadFile, so a missing output file ends the test with an
    // exception instead of comparing as empty.
    Bytes Get(const std::string& name) const { return pictool::ReadFile(Path(name)); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
};

TEST_F(PictoolCommands, RawBlocksToAndFromPng) {
    std::mt19937 rng = picture_testing::TestRng();
    pictool::IndexedImage image = Indexed(picture_testing::RandomImage(rng, 40, 30, 5, 10));
    // The column has 30 rows, so a count of 200 can't fit. Without these nine pixels it would be
    // left to the random ones whether the file passes for a column block, and the refusal expected
    // below would depend on them.
    std::fill_n(image.pixels.begin(), 9, 200);  // read as a column: literal, marker, count 200: too long
    Put("in.png", pictool::EncodePalettePng(image));

    ASSERT_EQ(Run("raw " + Path("in.png") + " " + Path("pic.raw")), 0) << errors;
    EXPECT_TRUE(SameBytes(pictool::EncodeRawBlock(image), Get("pic.raw")));
    ASSERT_EQ(Run("png --raw " + Path("pic.raw") + " " + Path("back.png")), 0) << errors;
    // The indices themselves must survive the way through the raw block, not just the colours they
    // stand for.
    EXPECT_EQ(pictool::DecodePng(Get("back.png")).palettized.pixels, image.pixels);

    ASSERT_EQ(Run("block " + Path("in.png") + " " + Path("pic.blk")), 0) << errors;
    ASSERT_EQ(Run("png " + Path("pic.blk") + " " + Path("fromblock.png")), 0) << errors;
    EXPECT_TRUE(SameBytes(Get("back.png"), Get("fromblock.png"))) << "both kinds draw the same PNG";

    // Status 1 is for input that can't be used, status 2 for a wrong command line, such as the
    // missing output name two lines on.
    EXPECT_EQ(Run("png " + Path("pic.raw") + " " + Path("x.png")), 1);
    EXPECT_TRUE(Contains(errors, "try --raw")) << errors;
    EXPECT_EQ(Run("raw " + Path("in.png")), 2);
    EXPECT_FALSE(Exists("x.png"));
}

TEST_F(PictoolCommands, InfoAndCheck) {
    Put("runs.blk", pictool::EncodeBlock(Indexed(KnownRuns())));
    Put("runs.bin", pictool::EncodeResource(Indexed(KnownRuns())));
    Put("runs.raw", pictool::EncodeRawBlock(Indexed(KnownRuns())));
    // Three different rows make three literals, 4 + 3 * 4 = 16 bytes. Without the last two, the
    // block ends in the middle of the third cell. At 14 bytes it is too short for a raw block of 4
    // x 3 as well, which needs 16.
    const Bytes block = pictool::EncodeBlock({4, 3, {10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12}});
    Put("short.blk", Bytes(block.begin(), block.end() - 2));
    // Two rows, of which the literal fills one. The count of 5 would need five more where one is
    // left.
    Put("runaway.blk", Bytes{4, 0, 2, 0, 1, 1, 1, 1, 1, 1, 1, 1, 5});
    Put("flat.blk", Bytes{4, 0, 0, 0});
    Put("odd.raw", Bytes{6, 0, 1, 0, 1, 2, 3, 4, 5, 6});
    Put("empty", {});

    ASSERT_EQ(Run("info " + Path("runs.blk")), 0) << errors;
    EXPECT_TRUE(Contains(output, "runs:        4 (1 with count 1, 2 with a two-byte count)")) << output;
    EXPECT_TRUE(Contains(output, "longest run: 400 cells")) << output;
    ASSERT_EQ(Run("info " + Path("runs.bin")), 0) << errors;
    EXPECT_TRUE(Contains(output, "picture resource, 1 picture")) << output;
    ASSERT_EQ(Run("info --raw " + Path("runs.raw")), 0) << errors;
    EXPECT_TRUE(Contains(output, "raw picture block")) << output;
    // 4 bytes of header and 8 * 400 pixels.
    EXPECT_TRUE(Contains(output, "bytes:       3204")) << output;

    ASSERT_EQ(Run("check " + Path("runs.blk") + " " + Path("runs.bin")), 0) << errors;
    EXPECT_TRUE(Contains(output, "runs.blk: valid column-RLE picture block, 8 x 400")) << output;
    EXPECT_TRUE(Contains(output, "runs.bin: valid picture resource")) << output;
    EXPECT_EQ(errors, "");

    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    // An option for the kind holds the tool to that kind: runs.blk passes as a block above, yet
    // fails with --resource. The cases with status 2 go wrong in the command line, before the
    // contents of a file matter.
    const Case cases[] = {
        {"check " + Path("short.blk"), 1, "ends inside a cell"},
        {"check --block " + Path("runaway.blk"), 1, "longer than the rest of its column"},
        {"check " + Path("flat.blk"), 1, "no rows"},
        {"check --resource " + Path("runs.blk"), 1, "not a valid picture resource"},
        {"check --raw " + Path("odd.raw"), 1, "multiple of 4"},
        {"check --raw " + Path("short.blk"), 1, "not a valid raw picture block"},
        {"check " + Path("empty"), 1, "empty"},
        {"check " + Path("missing"), 1, "cannot open '" + Path("missing") + "': No such file or directory"},
        {"check " + dir.string(), 1, "cannot read '" + dir.string() + "': Is a directory"},
        {"info " + Path("short.blk"), 1, "ends inside a cell"},
        {"check", 2, "usage"},
        {"check --sideways " + Path("runs.blk"), 2, "unknown option"},
        {"info " + Path("runs.blk") + " " + Path("runs.bin"), 2, "usage"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), c.status) << "pictool " << c.args << "\n" << errors;
        EXPECT_TRUE(Contains(errors, c.says)) << "pictool " << c.args << "\nsaid: " << errors;
    }

    // Bad files among good ones (a directory too): the good ones are still
    // reported.
    std::filesystem::create_directory(Path("folder"));
    // One bad file is enough for status 1, but it doesn't stop the run: runs.bin comes after both
    // bad operands and must still be reported.
    EXPECT_EQ(Run("check " + Path("runs.blk") + " " + Path("short.blk") + " " + Path("folder") + " " + Path("runs.bin")), 1);
    EXPECT_TRUE(Contains(output, "runs.blk: valid")) << output;
    EXPECT_TRUE(Contains(output, "runs.bin: valid")) << output;
    EXPECT_TRUE(Contains(errors, "short.blk: ")) << errors;
    EXPECT_TRUE(Contains(errors, "cannot read '" + Path("folder") + "': Is a directory")) << errors;
}

TEST_F(PictoolCommands, CompressAndDecompress) {
    std::mt19937 rng = picture_testing::TestRng();
    Bytes data;
    // Numbers below 5000 as text repeat often enough to give the coder matches of many lengths.
    // The last word may carry the data past 200000 bytes, so later steps use data.size() and not
    // the constant.
    while (data.size() < 200000) {
        const std::string word = std::to_string(rng() % 5000) + (rng() % 9 == 0 ? "\n" : " ");
        data.insert(data.end(), word.begin(), word.end());
    }
    Put("data", data);

    ASSERT_EQ(Run("compress " + Path("data") + " " + Path("best.lz")), 0) << errors;
    ASSERT_EQ(Run("compress --fast " + Path("data") + " " + Path("fast.lz")), 0) << errors;
    EXPECT_EQ(errors, "") << "no progress bar off a terminal";
    EXPECT_LT(Get("best.lz").size(), Get("fast.lz").size());
    // With no option the command compresses at the best level, and gives the very bytes the
    // library gives.
    EXPECT_TRUE(SameBytes(pictool::CompressBytes(data, LZ_LEVEL_BEST), Get("best.lz")));
    for (const char* stream : {"best.lz", "fast.lz"}) {
        ASSERT_EQ(Run("decompress " + Path(stream) + " " + Path("back")), 0) << errors;
        EXPECT_TRUE(SameBytes(data, Get("back"))) << stream;
    }
    ASSERT_EQ(Run("decompress --size " + std::to_string(data.size()) + " " + Path("best.lz") + " " + Path("sized")), 0)
        << errors;
    EXPECT_TRUE(SameBytes(data, Get("sized")));

    // The option stands before the command here and forces the bar, although the captured error
    // stream is no terminal.
    ASSERT_EQ(Run("--progress compress " + Path("data") + " " + Path("again.lz")), 0) << errors;
    EXPECT_TRUE(Contains(errors, "compress [##############################] 100%")) << errors;

    Bytes cut = Get("best.lz");
    ASSERT_FALSE(cut.empty());
    cut.pop_back();
    // Since either error can arise, the case that uses this file asks only for the words "the
    // stream".
    Put("cut.lz", cut);  // may end inside a reference, or merely lack bytes
    // After the flag byte and one literal, the reference goes back 5 bytes where one has been
    // decoded.
    Put("bad.lz", Bytes{0x40, 'z', 0x05, 0x00});
    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    // The device /dev/full can be opened, but writes to it fail for lack of space. This shows that
    // a failed write is reported and gives status 1. The other cases that name an output all name
    // x, so one look after the loop covers them.
    const Case cases[] = {
        {"decompress " + Path("bad.lz") + " " + Path("x"), 1, "before the start"},
        {"decompress --size 10 " + Path("best.lz") + " " + Path("x"), 1, "more than the 10 bytes expected"},
        {"decompress --size=" + std::to_string(data.size()) + " " + Path("cut.lz") + " " + Path("x"), 1, "the stream"},
        {"decompress --size ten " + Path("best.lz") + " " + Path("x"), 2, "--size takes a number"},
        {"decompress --size -1 " + Path("best.lz") + " " + Path("x"), 2, "--size takes a number"},
        {"decompress " + Path("best.lz"), 2, "usage"},
        {"compress --fastest " + Path("data") + " " + Path("x"), 2, "unknown option"},
        {"compress " + Path("missing") + " " + Path("x"), 1, "cannot open '" + Path("missing") + "': No such file or directory"},
        {"compress " + Path("data") + " /dev/full", 1, "cannot write '/dev/full': No space left on device"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), c.status) << "pictool " << c.args << "\n" << errors;
        EXPECT_TRUE(Contains(errors, c.says)) << "pictool " << c.args << "\nsaid: " << errors;
    }
    EXPECT_FALSE(Exists("x")) << "a failed command left an output file";
}

TEST_F(PictoolCommands, CommandLinesOfTheThreeTools) {
    // The commands below use bare names, which are found in the scratch folder that Put fills.
    Put("data", Bytes(5000, 'a'));
    struct Case {
        const char* tool;
        std::string args;
        int status;
        const char* says;  // in stderr, or in stdout for status 0
    };
    // The number of twenty nines exceeds 2^64 - 1 and must be refused, not wrapped or cut. The
    // lzratio case with --limit 100 reads a file of 5000 bytes and must show 100.
    const Case cases[] = {
        {M42_PICTOOL_PATH, "decompress --size 99999999999999999999 data x", 2,
         "--size 99999999999999999999 is out of range: at most 18446744073709551615"},
        {M42_PICTOOL_PATH, "decompress data x --size", 2, "option --size needs a value"},
        {M42_PICTOOL_PATH, "png --r data x", 2, "ambiguous option --r: --resource, --raw"},
        {M42_PICTOOL_PATH, "compress --fast=1 data x", 2, "option --fast takes no value"},
        {M42_PICTOOL_PATH, "check -x data", 2, "unknown option -x"},
        {M42_PICTOOL_PATH, "--sideways check data", 2, "unknown option --sideways"},
        {M42_PICTOOL_PATH, "compress data", 2, "usage: pictool compress [--fast] [--best] IN OUT"},
        {M42_PICTOOL_PATH, "decompress --help", 0, "usage: pictool decompress [--size N] IN OUT"},
        {M42_PICTOOL_PATH, "check data --help", 0, "--raw"},
        {M42_PICTOOL_PATH, "--help", 0, "pictool COMMAND --help"},
        {M42_PICTOOL_PATH, "--version", 0, "pictool (M42) " M42_VERSION "\nCopyright"},
        {M42_LZRATIO_PATH, "--limit 99999999999999999999 data", 2, "--limit 99999999999999999999 is out of range"},
        {M42_LZRATIO_PATH, "--limit 1e3 data", 2, "--limit takes a number of bytes, not '1e3'"},
        {M42_LZRATIO_PATH, "data --pixels", 2, "--pixels must stand before a FILE"},
        {M42_LZRATIO_PATH, "data missing", 1, "lzratio: cannot open 'missing': No such file or directory"},
        {M42_LZRATIO_PATH, "", 2, "no FILE given"},
        {M42_LZRATIO_PATH, "--limit 100 -- data", 0, "data                          100"},
        {M42_LZRATIO_PATH, "--help", 0, "usage: lzratio"},
        {M42_LZRATIO_PATH, "--version", 0, "lzratio (M42) " M42_VERSION "\nCopyright"},
        {M42_BACKDROP_PATH, "--help", 0, "--max-pixels N"},
        {M42_BACKDROP_PATH, "--version", 0, "backdrop (M42) " M42_VERSION "\nCopyright"},
        {M42_BACKDROP_PATH, "x.png 15 20", 2, "WIDTH 15 is out of range: 16..65535"},
        {M42_BACKDROP_PATH, "x.png 20 0x20", 2, "HEIGHT takes a number of pixels, not '0x20'"},
        {M42_BACKDROP_PATH, "x.png 100", 2, "takes OUT.png, or OUT.png WIDTH HEIGHT"},
    };
    for (const Case& c : cases) {
        // Run replaces output and errors, so the status is kept first and both texts are gathered
        // for the message right after.
        const int status = Run(c.args, c.tool);
        const std::string where = std::string(c.tool) + " " + c.args + "\nstdout: " + output + "\nstderr: " + errors;
        EXPECT_EQ(status, c.status) << where;
        EXPECT_TRUE(Contains(c.status == 0 ? output : errors, c.says)) << where;
        // This holds for status 1 too: given a good file and a missing one, lzratio prints nothing
        // about the good one, unlike pictool check, which reports it.
        if (c.status != 0) EXPECT_EQ(output, "") << "printed before its arguments were checked: " << where;
    }
    EXPECT_FALSE(Exists("x")) << "a refused command left an output file";
    EXPECT_FALSE(Exists("x.png")) << "a refused command left an output file";

    // The overview and every command's help fit a terminal of 80 columns.
    for (const char* args : {"--help", "png --help", "animate --help", "compress --help"}) {
        ASSERT_EQ(Run(args), 0) << args;
        for (size_t start = 0, end; start < output.size(); start = end + 1) {
            // find gives npos when the last line has no newline, and min turns that into the end
            // of the text. The next start then lies past the end and the loop stops.
            end = std::min(output.find('\n', start), output.size());
            // The limit is 79, not 80, which leaves the last column of the terminal free.
            EXPECT_LE(end - start, 79u) << "pictool " << args << ": " << output.substr(start, end - start);
        }
    }

    // "--" ends the options: names that begin with a dash; options may
    // also follow the operands.
    Put("-in", Bytes(3000, 'b'));
    ASSERT_EQ(Run("compress -- -in -out"), 0) << errors;
    ASSERT_EQ(Run("compress -- -in --fast"), 0) << errors;
    EXPECT_TRUE(Exists("--fast")) << "an operand after -- was taken as an option";
    // The "--" protects what comes after it, not what comes before: -in.lz is still read as
    // options, beginning with -i.
    ASSERT_EQ(Run("compress -in.lz --fast -- -in"), 2) << "-i is no option";
    // The name -out needs no "--" here, because "./-out" doesn't begin with a dash. The file is
    // still the one compressed from -in; the second command wrote its result to --fast.
    ASSERT_EQ(Run("decompress ./-out back --progress"), 0) << errors;
    EXPECT_TRUE(Contains(errors, "decompress [##############################] 100%")) << errors;
    EXPECT_TRUE(SameBytes(Bytes(3000, 'b'), Get("back")));
}

// "-" is standard input where a command reads a file and standard output
// where it writes one: each command gives the bytes it gives with files.
TEST_F(PictoolCommands, DashIsStandardInputAndOutput) {
    // The inputs for the table are made with the tools themselves, and asserted, since each case
    // below builds on one of them.
    ASSERT_EQ(Run("bg.png 16 16", M42_BACKDROP_PATH), 0) << errors;
    ASSERT_EQ(Run("block bg.png bg.blk"), 0) << errors;
    Put("data", Cat({Bytes(3000, 'a'), Bytes(3000, 'b')}));
    ASSERT_EQ(Run("compress data data.lz"), 0) << errors;

    struct Case {
        const char* tool;
        std::string withFiles;  // writes the file "want"
        std::string withDash;   // writes standard output
    };
    // The "<" is a shell redirection, so the command line passes through a shell. The second
    // decompress case names its input file and dashes only the output, which shows that the two
    // dashes work independently.
    const Case cases[] = {
        {M42_PICTOOL_PATH, "resource bg.png want", "resource - - <bg.png"},
        {M42_PICTOOL_PATH, "block bg.png want", "block - - <bg.png"},
        {M42_PICTOOL_PATH, "raw bg.png want", "raw - - <bg.png"},
        {M42_PICTOOL_PATH, "png bg.blk want", "png - - <bg.blk"},
        {M42_PICTOOL_PATH, "compress data want", "compress - - <data"},
        {M42_PICTOOL_PATH, "decompress data.lz want", "decompress - - <data.lz"},
        {M42_PICTOOL_PATH, "decompress data.lz want", "decompress data.lz -"},
        {M42_PICTOOL_PATH, "animate --frames 2 scroll bg.png want", "animate --frames 2 scroll - - <bg.png"},
        {M42_BACKDROP_PATH, "want 16 16", "- 16 16"},
    };
    for (const Case& c : cases) {
        // Every case writes to the same name, so this must succeed: otherwise the comparison would
        // use the file of the case before.
        ASSERT_EQ(Run(c.withFiles, c.tool), 0) << c.withFiles << "\n" << errors;
        EXPECT_EQ(Run(c.withDash, c.tool), 0) << c.withDash << "\n" << errors;
        // Standard output must hold the result and nothing else; a single message printed there
        // would spoil the bytes.
        EXPECT_TRUE(SameBytes(Get("want"), Bytes(output.begin(), output.end()))) << c.withDash;
    }
    // Standard input into a file, and the reports, which name it "-".
    ASSERT_EQ(Run("decompress - back <data.lz"), 0) << errors;
    EXPECT_TRUE(SameBytes(Get("data"), Get("back")));
    ASSERT_EQ(Run("info - <bg.blk"), 0) << errors;
    EXPECT_TRUE(output.starts_with("-: column-RLE picture block\n  size:        16 x 16 pixels")) << output;
    ASSERT_EQ(Run("check bg.blk - <bg.blk"), 0) << errors;
    // The newline before the dash shows that standard input gets a line of its own, after the one
    // for bg.blk, when both are given in one call.
    EXPECT_TRUE(Contains(output, "\n-: valid column-RLE picture block, 16 x 16")) << output;
    ASSERT_EQ(Run("- <data", M42_LZRATIO_PATH), 0) << errors;
    // 6000 is the size of data, 3000 bytes of each letter, so standard input was read to its end.
    EXPECT_TRUE(Contains(output, "\n-                            6000 ")) << output;
    EXPECT_FALSE(Exists("-")) << "a file named - was written";
}

}  // namespace
