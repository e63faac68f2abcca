// Masked transition drawing: the mask's steps, the stipple on small pictures,
// and both routines against a per-pixel model on random pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"
#include "picture_testing.h"

namespace {

using namespace picture_testing;

// The mask effect is global: every test starts and ends with it zeroed.
class Mask : public ::testing::Test {
protected:
    void SetUp() override { SetMaskEffect(0, 0, 0); }
    // Google Test calls TearDown even after a failed ASSERT has left the test body early, so a
    // half-run effect cannot leak into the next test.
    void TearDown() override { SetMaskEffect(0, 0, 0); }
};

// ---- StepMask ------------------------------------------------------------------

struct StepSequence {
    uint32_t mode;
    uint32_t start;
    std::vector<uint32_t> patterns;  // after each step
};

// In mode 1 the high byte shifts right and takes in a 1 at the top; the low byte does the same,
// but read with its nibbles swapped. So 0x1234 becomes 0x891A: 0x12 gives 0x89, and 0x34, read as
// 0x43, gives 0xA1, stored as 0x1A. In mode 2 a 0 comes in, and the expected low byte is the new
// high byte with its nibbles swapped: 0x12 gives 0x09, hence 0x0990, with no trace of 0x34.
TEST_F(Mask, StepMaskSequences) {
    const StepSequence cases[] = {
        {1, 0x0000, {0x8008, 0xC00C, 0xE00E, 0xF00F, 0xF88F, 0xFCCF, 0xFEEF, 0xFFFF, 0xFFFF, 0xFFFF}},
        {2, 0xFFFF, {0x7FF7, 0x3FF3, 0x1FF1, 0x0FF0, 0x0770, 0x0330, 0x0110, 0x0000, 0x0000, 0x0000}},
        {1, 0x1234, {0x891A, 0xC40D}},
        {2, 0x1234, {0x0990, 0x0440, 0x0220, 0x0110, 0x0000}},
    };
    for (const StepSequence& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " from " + std::to_string(c.start));
        // The step count equals the number of expected patterns, so the loop ends with MaskSteps
        // at 0. The sequences from 0x0000 and 0xFFFF are complete after eight steps and run two
        // more, which shows that a finished pattern stays put while the count still falls.
        SetMaskEffect(c.mode, c.start, uint32_t(c.patterns.size()));
        for (size_t i = 0; i < c.patterns.size(); ++i) {
            StepMask();
            EXPECT_EQ(MaskPattern, c.patterns[i]) << "step " << i + 1;
            EXPECT_EQ(MaskSteps, c.patterns.size() - i - 1);
        }
        StepMask();  // no steps left: nothing changes
        EXPECT_EQ(MaskPattern, c.patterns.back());
        EXPECT_EQ(MaskSteps, 0u);
    }
}

// The count and the pattern are checked apart: a nonzero count falls by one even in a mode that
// shifts nothing, while a count of 0 also stops mode 1 from shifting. Only the low 16 bits may
// move.
TEST_F(Mask, StepMaskEdgeCases) {
    const struct {
        const char* name;
        uint32_t mode, pattern, steps;
        uint32_t patternAfter, stepsAfter;
    } cases[] = {
        {"no steps left", 1, 0x1234, 0, 0x1234, 0},
        {"unknown mode counts down only", 3, 0x1234, 5, 0x1234, 4},
        {"mode 0 counts down only", 0, 0xBEEF, 1, 0xBEEF, 0},
        {"bits 16..31 kept by mode 1", 1, 0xABCD0000, 1, 0xABCD8008, 0},
        {"bits 16..31 kept by mode 2", 2, 0xABCDFFFF, 2, 0xABCD7FF7, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetMaskEffect(c.mode, c.pattern, c.steps);
        StepMask();
        EXPECT_EQ(MaskPattern, c.patternAfter);
        EXPECT_EQ(MaskSteps, c.stepsAfter);
        EXPECT_EQ(MaskMode, c.mode);
    }
}

// ---- Small pictures ------------------------------------------------------------

using DrawFunction = void (*)(uint8_t*, const uint8_t*, int32_t);

// A picture of one colour, every column a literal and one run.
Bytes Plain(uint32_t width, uint32_t height, uint8_t colour) {
    Image image{width, height, Bytes(size_t(width) * height, colour)};
    return EncodeRle(image);
}

// Turns a drawing into bytes, skipping the spaces that set off groups of four. The 0xEE for '.'
// has to equal Guarded::kFill, or untouched pixels would not compare equal. Letters count from 1,
// so ".a.b" becomes EE 01 EE 02.
Bytes Rows(std::initializer_list<const char*> rows) {
    Bytes b;
    for (const char* row : rows)
        for (const char* p = row; *p != 0; ++p)
            if (*p != ' ') b.push_back(*p == '.' ? 0xEE : *p == '5' ? 0x05 : uint8_t(*p - 'a' + 1));
    return b;
}

struct PictureCase {
    const char* name;
    DrawFunction draw;
    uint32_t pattern;
    Bytes block;
    // Rows lie next to each other without padding, so the expected bytes are also the whole
    // buffer.
    uint32_t rowBytes;  // also the stride
    Bytes expected;     // '5' colour 5, '.' untouched, 'a'.. colour 1..
};

// The pattern's four nibbles, from the top, serve even columns in phase 0, odd columns in phase 0,
// even columns in phase 1 and odd columns in phase 1, a column being four pixels wide. With C030
// and height 2, row 0 takes C (1100) and 0, giving "55.. ....", and row 1 takes 3 (0011) and 0,
// giving "..55 ....".
TEST_F(Mask, StippleOnSmallPictures) {
    const PictureCase cases[] = {
        {"C030 on 16x2", DrawRleMasked, 0xC030, Plain(16, 2, 5), 16,
         Rows({"55.. .... 55.. ....", "..55 .... ..55 ...."})},
        {"FF00 on 16x4", DrawRleMasked, 0xFF00, Plain(16, 4, 5), 16,
         Rows({"5555 5555 5555 5555", ".... .... .... ....", "5555 5555 5555 5555", ".... .... .... ...."})},
        {"FF00 on 16x3: odd height swaps the tile in columns 2 and 3", DrawRleMasked, 0xFF00, Plain(16, 3, 5), 16,
         Rows({"5555 5555 .... ....", ".... .... 5555 5555", "5555 5555 .... ...."})},
        {"keyed FFFF on 0C 01 0C 02", DrawRleMaskedKeyed, 0xFFFF, Block(4, 1, {0x0C, 0x01, 0x0C, 0x02}), 4,
         Rows({".a.b"})},
        {"keyed FF00 with a transparent run in rows 1 and 2", DrawRleMaskedKeyed, 0xFF00,
         Block(4, 4, {5, 5, 5, 5, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 1, 5, 5, 5, 5}), 4,
         Rows({"5555", "....", "....", "...."})},
        {"pattern 0 draws nothing", DrawRleMasked, 0x0000, Plain(8, 3, 5), 8, Rows({"........", "........", "........"})},
        {"pattern 0 draws nothing, keyed", DrawRleMaskedKeyed, 0x0000, Plain(8, 3, 5), 8,
         Rows({"........", "........", "........"})},
        {"bits 16..31 take no part", DrawRleMasked, 0xFFFF0000, Plain(8, 1, 5), 8, Rows({"........"})},
        {"width 10 draws 8 pixels a row", DrawRleMasked, 0xFFFF, Plain(10, 2, 5), 10,
         Rows({"5555 5555 ..", "5555 5555 .."})},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetMaskEffect(0, c.pattern, 0);
        // The area is exactly as large as the expected picture, so a write past either end lands
        // in the guards.
        Guarded out(c.expected.size());
        c.draw(out.area(), c.block.data(), int32_t(c.rowBytes));
        EXPECT_TRUE(SameBytes(c.expected, out.areaBytes()));
        EXPECT_TRUE(out.GuardsIntact());
        EXPECT_EQ(MaskPattern, c.pattern);  // MaskSteps 0: the pattern stays
    }
}

TEST_F(Mask, DrawingStepsTheMaskAfterDrawing) {
    const Bytes block = Plain(8, 2, 5);
    SetMaskEffect(1, 0x0000, 1);
    Guarded out(16);
    DrawRleMasked(out.area(), block.data(), 8);
    EXPECT_TRUE(SameBytes(Bytes(16, Guarded::kFill), out.areaBytes()));  // drawn with the old pattern 0
    EXPECT_EQ(MaskPattern, 0x8008u);
    EXPECT_EQ(MaskSteps, 0u);

    // The first call drew nothing, so the same buffer is still blank and can be used again.
    // Pattern 8008 has only its first and last nibbles set to 8 (1000): the leftmost pixel of
    // column 0 in row 0 and that of column 1 in row 1.
    DrawRleMaskedKeyed(out.area(), block.data(), 8);  // steps 0: draws with 8008, pattern stays
    EXPECT_TRUE(SameBytes(Rows({"5... ....", ".... 5..."}), out.areaBytes()));
    EXPECT_EQ(MaskPattern, 0x8008u);
}

TEST_F(Mask, BrokenBlocksStayInsideThePicturesArea) {
    // The run count of 200 goes far beyond the picture's height of 2, so drawing has to stop at
    // the end of the column. A height of 0 leaves no row to draw although cell bytes follow.
    const struct {
        const char* name;
        Bytes block;
        Bytes expected;
    } cases[] = {
        {"run longer than its column", Block(4, 2, {5, 5, 5, 5, 5, 5, 5, 5, 200}), Rows({"5555", "5555"})},
        {"height 0", Block(8, 0, {5, 5, 5, 5}), Rows({"....", "...."})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (DrawFunction draw : {DrawRleMasked, DrawRleMaskedKeyed}) {
            // With the full pattern the mask hides nothing, so the expected bytes depend on the
            // picture's bounds alone. It is set again for each routine because the previous call
            // has stepped it.
            SetMaskEffect(2, 0xFFFF, 3);
            Guarded out(8);
            draw(out.area(), c.block.data(), 4);
            EXPECT_TRUE(SameBytes(c.expected, out.areaBytes()));
            EXPECT_TRUE(out.GuardsIntact());
            EXPECT_EQ(MaskSteps, 2u);  // every call steps once, even one that draws nothing
        }
    }
}

// ---- Random pictures against a per-pixel model -----------------------------------

// What a masked call must leave in a destination of `rowBytes` per row that
// held `before`: each coded pixel drawn where its nibble bit is set (and, keyed,
// where it is not 0C).
Bytes MaskedModel(const Image& picture, uint32_t pattern, bool keyed, const Bytes& before, uint32_t rowBytes) {
    Bytes after = before;
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            // c is the four-pixel column and i the pixel's place in it, counted from the left.
            const uint32_t c = x / 4, i = x % 4;
            // The row parity runs on from one pair of columns to the next instead of restarting at
            // the top. With height 3, pixel (8, 0) has c = 2 and phase (1 * 3 + 0) % 2 = 1, so the
            // tile is swapped there; with an even height the phase is just y % 2.
            const uint32_t phase = ((c / 2) * picture.height + y) % 2;
            const int shift = c % 2 == 0 ? (phase == 0 ? 12 : 4) : (phase == 0 ? 8 : 0);
            // The leftmost pixel uses the nibble's highest bit: nibble 3 (0011) draws i = 2 and 3.
            // No bit above 15 is ever read, as the largest total shift is 12 + 3.
            const bool drawn = ((pattern >> shift) >> (3 - i) & 1) != 0;
            const uint8_t pixel = picture.at(x, y);
            if (drawn && !(keyed && pixel == 0x0C)) after[size_t(y) * rowBytes + x] = pixel;
        }
    }
    return after;
}

TEST_F(Mask, RandomPicturesMatchThePerPixelModel) {
    std::mt19937 rng = TestRng();
    for (int round = 0; round < 300; ++round) {
        const uint32_t width = 4 + rng() % 37, height = 1 + rng() % 40;
        // Colours 0C and 0D only in some rounds, so that whole transparent
        // cells and runs are common; wider palettes in others.
        const Image image = rng() % 2 ? RandomImage(rng, width, height, 2, 0x0C) : RandomImage(rng, width, height, 5, 0x0A);
        // Braced initialisers are evaluated from left to right, so the two rng() calls keep a
        // fixed order.
        const Bytes block = EncodeRle(image, {rng() % 2 == 0, uint32_t(rng())});
        // The model works on the decoded block, not on the source image, so the comparison tests
        // drawing alone and not what encoding does to the picture, such as to a width that is no
        // multiple of four.
        const Image coded = DecodeRle(block);
        // The first four rounds alternate between the empty and the full pattern, which random
        // numbers would hardly ever hit. Later ones fill all 32 bits, so the upper half is also
        // shown to have no effect.
        const uint32_t pattern = round < 4 ? (round % 2 ? 0xFFFF : 0) : uint32_t(rng());
        const bool keyed = rng() % 2 != 0;
        const bool upwards = rng() % 2 != 0;
        // Up to four spare bytes end each row; the model leaves them as they were, so a write into
        // them fails the comparison.
        const uint32_t rowBytes = coded.width + rng() % 5;
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(width) + "x" + std::to_string(height) +
                     ", pattern " + std::to_string(pattern) + (keyed ? ", keyed" : "") + (upwards ? ", upwards" : ""));

        Guarded out(size_t(rowBytes) * height);
        const Bytes before = out.areaBytes();
        SetMaskEffect(0, pattern, 0);
        // Upwards: the picture's top row goes into the buffer's last row.
        uint8_t* dest = upwards ? out.area() + size_t(height - 1) * rowBytes : out.area();
        // The conversion to signed comes before the minus; negating the unsigned value would wrap
        // round.
        const int32_t stride = upwards ? -int32_t(rowBytes) : int32_t(rowBytes);
        (keyed ? DrawRleMaskedKeyed : DrawRleMasked)(dest, block.data(), stride);

        Bytes got = out.areaBytes();
        if (upwards) {  // compare in the picture's row order
            // Only the result is flipped. The bytes from before need no flipping, since a fresh
            // buffer holds the same fill value throughout.
            Bytes flipped(got.size());
            for (uint32_t y = 0; y < height; ++y)
                std::copy_n(got.begin() + long(size_t(height - 1 - y) * rowBytes), rowBytes,
                            flipped.begin() + long(size_t(y) * rowBytes));
            got = flipped;
        }
        ASSERT_TRUE(SameBytes(MaskedModel(coded, pattern, keyed, before, rowBytes), got));
        ASSERT_TRUE(out.GuardsIntact());
    }
}

// A call draws first and steps afterwards, so frame f shows the pattern after f steps. Eight steps
// lead from empty to full, which is why the finished picture appears only in the ninth frame.
TEST_F(Mask, FullRevealAndHideOverNineFrames) {
    std::mt19937 rng = TestRng();
    const Image image = RandomImage(rng, 24, 10, 6, 0x20);
    const Bytes block = EncodeRle(image);
    // The unmasked drawing is the reference for a full mask. Both sides of 24x10 suit it: the
    // width is a multiple of four, so no pixels are left over at the right.
    Guarded opaque(24 * 10);
    DrawRle(opaque.area(), block.data(), 24);

    SetMaskEffect(1, 0x0000, 8);
    Bytes frame;
    for (int f = 0; f < 9; ++f) {
        Guarded out(24 * 10);
        DrawRleMasked(out.area(), block.data(), 24);
        frame = out.areaBytes();
        if (f == 0) EXPECT_TRUE(SameBytes(Bytes(240, Guarded::kFill), frame)) << "first reveal frame draws nothing";
    }
    EXPECT_TRUE(SameBytes(opaque.areaBytes(), frame)) << "ninth reveal frame draws everything";

    SetMaskEffect(2, 0xFFFF, 8);
    for (int f = 0; f < 9; ++f) {
        Guarded out(24 * 10);
        DrawRleMasked(out.area(), block.data(), 24);
        frame = out.areaBytes();
        if (f == 0) EXPECT_TRUE(SameBytes(opaque.areaBytes(), frame)) << "first hide frame draws everything";
    }
    EXPECT_TRUE(SameBytes(Bytes(240, Guarded::kFill), frame)) << "ninth hide frame draws nothing";
    EXPECT_EQ(MaskSteps, 0u);
}

// ---- Checked calls ------------------------------------------------------------------

TEST_F(Mask, CheckedCallsDrawAndStepOnlyWhenEveryLimitHolds) {
    const Bytes block = EncodeRle(Image{8, 3, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9}});
    const struct {
        const char* name;
        // For 8x3 the last byte needed is 2 * 8 + 7 = 23, so 24 bytes just fit and 23 do not.
        // Upwards the rows start at origin, origin - 8 and origin - 16: origin 16 ends at 0, while
        // 15 would put the last row at -1.
        size_t length, bufferSize, origin;
        int32_t stride;
        PictureError expected;
    } cases[] = {
        {"valid", block.size(), 24, 0, 8, PICTURE_OK},
        {"valid upwards", block.size(), 24, 16, -8, PICTURE_OK},
        {"block cut inside its last cell", block.size() - 1, 24, 0, 8, PICTURE_ERROR_CELL_TRUNCATED},
        {"block cut inside its header", 3, 24, 0, 8, PICTURE_ERROR_HEADER_TRUNCATED},
        {"buffer one byte short", block.size(), 23, 0, 8, PICTURE_ERROR_DEST_OUTSIDE},
        {"upwards from too low an origin", block.size(), 24, 15, -8, PICTURE_ERROR_DEST_OUTSIDE},
    };
    for (const auto& c : cases) {
        for (const bool keyed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (keyed ? ", keyed" : ""));
            Guarded out(c.bufferSize);
            const PictureTarget target{out.area(), c.bufferSize, c.origin, c.stride};
            // Steps are left and the pattern is neither empty nor full, so a successful call must
            // show up as C00C with one step left, and a refused one as no change at all.
            SetMaskEffect(1, 0x8008, 2);
            const PictureError e = (keyed ? DrawRleMaskedKeyedChecked : DrawRleMaskedChecked)(&target, block.data(), c.length);
            EXPECT_EQ(e, c.expected) << PictureErrorText(e);
            EXPECT_TRUE(out.GuardsIntact());
            if (c.expected != PICTURE_OK) {
                EXPECT_TRUE(SameBytes(Bytes(c.bufferSize, Guarded::kFill), out.areaBytes())) << "wrote although refused";
                EXPECT_EQ(MaskPattern, 0x8008u);
                EXPECT_EQ(MaskSteps, 2u);
                // A refused case must not reach the unchecked call below, which takes neither a
                // block length nor a buffer size and so could not stop at them.
                continue;
            }
            EXPECT_EQ(MaskPattern, 0xC00Cu);
            EXPECT_EQ(MaskSteps, 1u);
            Guarded plain(c.bufferSize);
            // The checked call has already stepped the mask, so the effect is put back before the
            // unchecked routine draws the picture to compare with.
            SetMaskEffect(1, 0x8008, 2);
            (keyed ? DrawRleMaskedKeyed : DrawRleMasked)(plain.area() + c.origin, block.data(), c.stride);
            EXPECT_TRUE(SameBytes(plain.areaBytes(), out.areaBytes()));
        }
    }
    EXPECT_EQ(DrawRleMaskedChecked(nullptr, block.data(), block.size()), PICTURE_ERROR_NULL_ARGUMENT);
}

}  // namespace
