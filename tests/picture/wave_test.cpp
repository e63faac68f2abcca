// The wave copy and its cosine table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "picture.h"
#include "picture_testing.h"

namespace {

using namespace picture_testing;

// ---- CosSinTable ---------------------------------------------------------------

int32_t Nearest(double v) { return int32_t(std::llround(v)); }

// The table interleaves 256 pairs, the cosine at index 2i and the sine at 2i + 1, both scaled by
// 1000. The recomputation must round to nearest: truncating would turn the sine of pair 1, about
// 24.54, into 24 where the table holds 25.
TEST(CosSinTable, EveryEntryIsTheRoundedCosineOrSine) {
    for (int i = 0; i < 256; ++i) {
        // A full turn is 256 steps, so pair 64 is a quarter turn. There std::cos gives a tiny
        // nonzero value instead of 0, which the rounding removes.
        const double angle = 2 * std::numbers::pi * i / 256;
        EXPECT_EQ(CosSinTable[2 * i], Nearest(1000 * std::cos(angle))) << "cosine of pair " << i;
        EXPECT_EQ(CosSinTable[2 * i + 1], Nearest(1000 * std::sin(angle))) << "sine of pair " << i;
    }
}

// These values are literals, so this test does not lean on the maths library as the one above
// does. The pairs include the four quarter turns and the last pair, where the sine is just below
// zero.
TEST(CosSinTable, SamplePairsAndFirstBytes) {
    const struct {
        int pair;
        int32_t cosine, sine;
    } pairs[] = {{0, 1000, 0},      {1, 1000, 25},     {2, 999, 49},   {3, 997, 74},
                 {16, 924, 383},    {32, 707, 707},    {64, 0, 1000},  {128, -1000, 0},
                 {160, -707, -707}, {192, 0, -1000},   {255, 1000, -25}};
    for (const auto& p : pairs) {
        EXPECT_EQ(CosSinTable[2 * p.pair], p.cosine) << "pair " << p.pair;
        EXPECT_EQ(CosSinTable[2 * p.pair + 1], p.sine) << "pair " << p.pair;
    }
    // 256 pairs of two 4-byte entries make 2048 bytes. The wave's phase is a byte offset into this
    // table, so the models below can wrap it with & 2047.
    static_assert(sizeof CosSinTable == 2048);
    // The raw bytes fix the layout as well as the values: 1000 is 0x3E8, stored low byte first as
    // E8 03 00 00, and the sine 25 of pair 1 is 19 00 00 00 at offset 12.
    Bytes first(16);
    std::memcpy(first.data(), CosSinTable, 16);
    EXPECT_TRUE(SameBytes({0xE8, 0x03, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0, 0x19, 0, 0, 0}, first));
}

// ---- The worked example ------------------------------------------------------------

// A raw block whose pixel at column c of row r holds 16 r + c (wrapping at 256).
Bytes Counting(uint32_t width, uint32_t height) {
    Image image{width, height, Bytes(size_t(width) * height)};
    // The value is the pixel's index from the top left, cut to a byte. With width 16 and 4 rows no
    // value repeats, so each output byte names the source pixel it came from.
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i);
    return EncodeRaw(image);
}

// Rows of 8 consecutive values beginning with the given ones.
Bytes RowsFrom(std::initializer_list<uint8_t> firsts) {
    Bytes b;
    for (uint8_t f : firsts)
        for (uint8_t k = 0; k < 8; ++k) b.push_back(uint8_t(f + k));
    return b;
}

struct WaveCase {
    const char* name;
    int32_t amplitude, phaseStep;
    uint32_t phase;
    Bytes expected;
};

// The rectangle starts at column 4, so row r begins at pixel 16 r + 4 + shift, the shift being
// entry * amplitude / 10000 cut toward zero. A step of 128 bytes is 16 pairs a row: entries 1000,
// 924, 707 and 383 times 40 give 4, 3.7, 2.8 and 1.5, hence 4, 3, 2 and 1. Row 1 then begins at
// 0x14 + 3 = 0x17.
TEST(DrawRawWave, WorkedExample) {
    const Bytes block = Counting(16, 4);
    const WaveCase cases[] = {
        {"phase 0: shifts 4, 3, 2, 1", 40, 128, 0, RowsFrom({0x08, 0x17, 0x26, 0x35})},
        {"phase 1024: shifts -4, -3, -2, -1", 40, 128, 1024, RowsFrom({0x00, 0x11, 0x22, 0x33})},
        {"amplitude -40: as phase 1024", -40, 128, 0, RowsFrom({0x00, 0x11, 0x22, 0x33})},
        {"step 4: cosine and sine alternate, shifts 4, 0, 4, 0", 40, 4, 0, RowsFrom({0x08, 0x14, 0x28, 0x34})},
    };
    for (const WaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 32 bytes are exactly 4 rows of stride 8, so a byte written past either end lands in the
        // guards.
        Guarded out(32);
        DrawRawWave(out.area(), block.data(), 8, 4, 0, 8, 4, c.amplitude, c.phaseStep, c.phase);
        EXPECT_TRUE(SameBytes(c.expected, out.areaBytes()));
        EXPECT_TRUE(out.GuardsIntact());
    }
}

// ---- Edge cases ------------------------------------------------------------------

struct EdgeCase {
    const char* name;
    // x, y, width and height count pixels and rows; stride counts destination bytes, and phaseStep
    // and phase count bytes in the table.
    uint32_t x, y, width, height;
    int32_t stride, amplitude, phaseStep;
    uint32_t phase;
    Bytes expected;  // the destination area, top row first in memory
};

// Step -8 from phase 4 visits offsets 4, 2044 and 2036, the sines 0, -25 and -49. With amplitude
// 1000 these give 0, -2.5 and -4.9, cut toward zero to 0, -2 and -4, so the rows begin at 0x04,
// 0x12 and 0x20. Rounding down instead would shift by -3 and -5. The last two cases show that a
// shifted row reads on through the pixels in memory order and does not wrap within its own row.
TEST(DrawRawWave, EdgeCases) {
    const Bytes block = Counting(16, 4);
    // One expected row: n consecutive values, then bytes that must still hold the guard's fill
    // because the copy works in whole groups of 4 pixels.
    auto row = [](uint8_t first, int n, int untouched = 0) {
        Bytes b(size_t(n + untouched), Guarded::kFill);  // at full size: see Block
        for (int k = 0; k < n; ++k) b[size_t(k)] = uint8_t(first + k);
        return b;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    const EdgeCase cases[] = {
        {"amplitude 0: a plain rectangle", 4, 1, 8, 2, 8, 0, 128, 256, cat({row(0x14, 8), row(0x24, 8)})},
        {"step 0: the same shift every row", 4, 0, 4, 3, 4, 40, 0, 256, cat({row(0x06, 4), row(0x16, 4), row(0x26, 4)})},
        {"step 2048 behaves as step 0", 4, 0, 4, 3, 4, 40, 2048, 256, cat({row(0x06, 4), row(0x16, 4), row(0x26, 4)})},
        {"step -8 walks the sines backwards: 0, -25, -49", 4, 0, 4, 3, 4, 1000, -8, 4,
         cat({row(0x04, 4), row(0x12, 4), row(0x20, 4)})},
        {"entry -924 with amplitude 40 shifts by -3", 4, 0, 4, 1, 4, 40, 0, 1152, row(0x01, 4)},
        {"width 6 copies 4 pixels a row", 4, 0, 6, 2, 6, 0, 0, 0, cat({row(0x04, 4, 2), row(0x14, 4, 2)})},
        {"a row shifted left starts in the row above", 0, 1, 8, 1, 8, -40, 0, 0, row(0x0C, 8)},
        {"a row shifted right runs on into the row below", 8, 0, 8, 1, 8, 40, 0, 0, row(0x0C, 8)},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The area is sized from the expected bytes, so a case's stride and height must agree with
        // the rows listed for it.
        Guarded out(c.expected.size());
        DrawRawWave(out.area(), block.data(), c.stride, c.x, c.y, c.width, c.height, c.amplitude, c.phaseStep, c.phase);
        EXPECT_TRUE(SameBytes(c.expected, out.areaBytes()));
        EXPECT_TRUE(out.GuardsIntact());
    }
}

TEST(DrawRawWave, NegativeStrideWritesUpwards) {
    const Bytes block = Counting(16, 4);
    Guarded out(12);
    // The first row goes to offset 8, the next to 4 and the last to 0, so the destination pointer
    // must start stride * (height - 1) bytes into the area. The expected bytes therefore list the
    // last row first.
    DrawRawWave(out.area() + 8, block.data(), -4, 4, 0, 4, 3, 40, 128, 0);  // shifts 4, 3, 2
    EXPECT_TRUE(SameBytes({0x26, 0x27, 0x28, 0x29, 0x17, 0x18, 0x19, 0x1A, 0x08, 0x09, 0x0A, 0x0B}, out.areaBytes()));
    EXPECT_TRUE(out.GuardsIntact());
}

// Phases outside the valid ones still read inside the table: a phase of
// 2048 + 8 is phase 8, phase 2 reads the zero bytes between pair 0's
// cosine and sine, and phase 2046 the table's last two bytes and its first two.
TEST(DrawRawWave, OddPhasesReadOnlyInsideTheTable) {
    // The picture is this wide so that a shift of 6560 still reads inside the first row. The pixel
    // there holds 6560 mod 256 = 0xA0.
    const Bytes block = Counting(8192, 2);
    const struct {
        uint32_t phase;
        int32_t amplitude;
        int64_t shift;
    } cases[] = {
        {2048 + 8, 10, 1},  // entry 1000
        {2, 10000, 0},      // bytes 00 00 00 00
        {2046, 1, 6560},    // bytes FF FF E8 03: 0x03E8FFFF / 10000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        Guarded out(4);
        // One row and step 0 keep the starting phase as the sole table offset used.
        DrawRawWave(out.area(), block.data(), 4, 0, 0, 4, 1, c.amplitude, 0, c.phase);
        EXPECT_TRUE(SameBytes(
            {uint8_t(c.shift), uint8_t(c.shift + 1), uint8_t(c.shift + 2), uint8_t(c.shift + 3)}, out.areaBytes()));
    }
}

// ---- Random calls against a model -----------------------------------------------------

// The row shift by the rule itself, computed in floating point: cosine
// entries for offsets 8i, sine entries for 8i + 4.
int64_t ModelShift(uint32_t h, int32_t amplitude) {
    // h must be a multiple of 4 below 2048. The integer division gives the pair, so offsets 8i and
    // 8i + 4 share one angle.
    const double angle = 2 * std::numbers::pi * (h / 8) / 256;
    const int32_t entry = h % 8 == 0 ? Nearest(1000 * std::cos(angle)) : Nearest(1000 * std::sin(angle));
    // The division cuts toward zero, as the copy does: -924 * 40 / 10000 is -3.
    return int64_t(entry) * amplitude / 10000;
}

// Each round works out independently whether the call is valid, requires CheckRawWave to agree,
// and draws when it is. Invalid calls are not drawn, since they would read outside the pixels.
TEST(DrawRawWave, RandomCallsMatchTheRowModel) {
    std::mt19937 rng = TestRng();
    int compared = 0;
    for (int round = 0; round < 300; ++round) {
        const uint32_t W = 4 * (1 + rng() % 16), H = 1 + rng() % 24;
        Image image{W, H, Bytes(size_t(W) * H)};
        for (auto& p : image.pixels) p = uint8_t(rng() % 200);
        const Bytes block = EncodeRaw(image);
        // From -60 to 60, so a row moves by at most 6 pixels either way.
        const int32_t amplitude = int32_t(rng() % 121) - 60;
        // Multiples of 4 from -2200 to 2196, more than a whole table in both directions, so the
        // phase wraps. The cast comes before the subtraction to keep it signed.
        const int32_t phaseStep = 4 * (int32_t(rng() % 1100) - 550);
        const uint32_t phase = 4 * (rng() % 512);
        const uint32_t width = rng() % (W + 1);
        const uint32_t height = 1 + rng() % H;
        const uint32_t y = rng() % (H - height + 1);
        // The unshifted columns always fit the picture's width, so it is the shift that can carry
        // a row outside the pixels.
        const uint32_t x = rng() % (W - 4 * (width / 4) + 1);
        // Keep every shifted row inside the pixel bytes, as a valid call does.
        bool inside = true;
        // A negative step converted to unsigned still wraps correctly, because 2048 divides 2^32:
        // 4 - 8 becomes 2044.
        for (uint32_t r = 0, h = phase; r < height; ++r, h = (h + uint32_t(phaseStep)) & 2047) {
            const int64_t from = int64_t(y + r) * W + x + ModelShift(h, amplitude);
            // A width below 4 copies no pixels, so its rows cannot be outside. The limits are
            // those of the whole pixel block, not of one row.
            inside = inside && (width < 4 || (from >= 0 && from + 4 * (width / 4) <= int64_t(W) * H));
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const PictureInfo info{W, H, W / 4, block.size(), 0};
        ASSERT_EQ(CheckRawWave(&info, x, y, width, height, amplitude, phaseStep, phase),
                  inside ? PICTURE_OK : PICTURE_ERROR_RECT_OUTSIDE);
        if (!inside) continue;

        // Up to two spare bytes follow each row, which the copy must leave alone.
        const uint32_t rowBytes = 4 * (width / 4) + rng() % 3;
        Guarded out(size_t(rowBytes) * height);
        DrawRawWave(out.area(), block.data(), int32_t(rowBytes), x, y, width, height, amplitude, phaseStep, phase);

        Bytes want(size_t(rowBytes) * height, Guarded::kFill);
        // The width test also keeps the model from forming an iterator outside the pixels when
        // nothing is to be copied.
        for (uint32_t r = 0, h = phase; width >= 4 && r < height; ++r, h = (h + uint32_t(phaseStep)) & 2047) {
            const int64_t from = int64_t(y + r) * W + x + ModelShift(h, amplitude);
            std::copy_n(image.pixels.begin() + from, 4 * (width / 4), want.begin() + long(size_t(r) * rowBytes));
        }
        ASSERT_TRUE(SameBytes(want, out.areaBytes()));
        ASSERT_TRUE(out.GuardsIntact());
        ++compared;
    }
    // Guards against a test that passes because nearly every round was skipped.
    EXPECT_GT(compared, 100);  // most random calls are valid ones
}

// With amplitude 0 each product is 0 whatever the entry, so random steps and phases must not
// change the picture. DrawRawRect serves as the reference.
TEST(DrawRawWave, AmplitudeZeroIsDrawRawRect) {
    std::mt19937 rng = TestRng();
    for (int round = 0; round < 100; ++round) {
        const uint32_t W = 4 * (1 + rng() % 12), H = 1 + rng() % 12;
        Image image{W, H, Bytes(size_t(W) * H)};
        for (auto& p : image.pixels) p = uint8_t(rng());
        const Bytes block = EncodeRaw(image);
        const uint32_t width = rng() % (W + 1), height = 1 + rng() % H;
        const uint32_t x = rng() % (W - 4 * (width / 4) + 1), y = rng() % (H - height + 1);
        const int32_t stride = int32_t(4 * (width / 4) + rng() % 3);
        SCOPED_TRACE("round " + std::to_string(round));
        Guarded wave(size_t(stride) * height), rect(size_t(stride) * height);
        DrawRawWave(wave.area(), block.data(), stride, x, y, width, height, 0, 4 * int32_t(rng() % 512), 4 * (rng() % 512));
        DrawRawRect(rect.area(), block.data(), stride, x, y, width, height);
        ASSERT_TRUE(SameBytes(rect.areaBytes(), wave.areaBytes()));
    }
}

// ---- Checked calls ------------------------------------------------------------------

TEST(DrawRawWave, CheckRawWaveLimits) {
    // The picture has 64 pixel bytes, and that is the limit the shifted rows meet. At amplitude 40
    // the last row from column 8 starts at 48 + 8 + 4 = 60 and would end at 68, so it is refused;
    // from column 4 it ends at 64 and passes.
    const PictureInfo info{16, 4, 4, 4 + 64, 0};
    const struct {
        const char* name;
        uint32_t x, y, width, height;
        int32_t amplitude, phaseStep;
        uint32_t phase;
        PictureError expected;
    } cases[] = {
        {"the worked example", 4, 0, 8, 4, 40, 128, 0, PICTURE_OK},
        {"phase 2044, the last one", 4, 0, 8, 4, 40, 128, 2044, PICTURE_OK},
        {"height 0", 4, 0, 8, 0, 40, 128, 0, PICTURE_ERROR_RECT_EMPTY},
        {"phase not a multiple of 4", 4, 0, 8, 4, 40, 128, 2, PICTURE_ERROR_WAVE_PHASE},
        {"phase 2048", 4, 0, 8, 4, 40, 128, 2048, PICTURE_ERROR_WAVE_PHASE},
        {"step not a multiple of 4", 4, 0, 8, 4, 40, 130, 0, PICTURE_ERROR_WAVE_PHASE},
        {"negative step, multiple of 4", 4, 0, 8, 4, 40, -132, 0, PICTURE_OK},
        {"first row shifted before the first pixel", 0, 0, 8, 1, -40, 0, 0, PICTURE_ERROR_RECT_OUTSIDE},
        {"first row shifted to the very first pixel", 4, 0, 8, 1, -40, 0, 0, PICTURE_OK},
        {"last row shifted past the last pixel", 8, 3, 8, 1, 40, 0, 0, PICTURE_ERROR_RECT_OUTSIDE},
        {"last row ending on the last pixel", 4, 3, 8, 1, 40, 0, 0, PICTURE_OK},
        {"rows running across the side edges", 12, 0, 8, 3, 40, 0, 0, PICTURE_OK},
        {"more rows than the picture", 0, 0, 16, 5, 0, 0, 0, PICTURE_ERROR_RECT_OUTSIDE},
        {"width below 4 reads nothing", 4000, 9, 3, 2, 40, 0, 0, PICTURE_OK},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckRawWave(&info, c.x, c.y, c.width, c.height, c.amplitude, c.phaseStep, c.phase), c.expected)
            << c.name;
    }
    EXPECT_EQ(CheckRawWave(nullptr, 0, 0, 4, 1, 0, 0, 0), PICTURE_ERROR_NULL_ARGUMENT);
}

// Four rows of stride 8 need exactly 32 bytes. Upwards, the last row starts at origin - 24, so
// origin 24 just fits and 23 would begin one byte before the buffer.
TEST(DrawRawWave, CheckedCallsDrawOnlyWhenEveryLimitHolds) {
    const Bytes block = Counting(16, 4);
    const struct {
        const char* name;
        size_t length, bufferSize, origin;
        int32_t stride;
        uint32_t phase;
        PictureError expected;
    } cases[] = {
        {"valid", block.size(), 32, 0, 8, 0, PICTURE_OK},
        {"valid upwards", block.size(), 32, 24, -8, 0, PICTURE_OK},
        {"block one byte short", block.size() - 1, 32, 0, 8, 0, PICTURE_ERROR_RAW_TRUNCATED},
        {"odd phase", block.size(), 32, 0, 8, 6, PICTURE_ERROR_WAVE_PHASE},
        {"buffer one byte short", block.size(), 31, 0, 8, 0, PICTURE_ERROR_DEST_OUTSIDE},
        {"upwards from too low an origin", block.size(), 32, 23, -8, 0, PICTURE_ERROR_DEST_OUTSIDE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Guarded out(c.bufferSize);
        const PictureTarget target{out.area(), c.bufferSize, c.origin, c.stride};
        EXPECT_EQ(DrawRawWaveChecked(&target, block.data(), c.length, 4, 0, 8, 4, 40, 128, c.phase), c.expected);
        EXPECT_TRUE(out.GuardsIntact());
        // A refusal must come before the first write, so the whole buffer still holds its fill.
        if (c.expected != PICTURE_OK) {
            EXPECT_TRUE(SameBytes(Bytes(c.bufferSize, Guarded::kFill), out.areaBytes())) << "wrote although refused";
            continue;
        }
        // An accepted call must draw what the unchecked one does when given the origin as a
        // pointer.
        Guarded plain(c.bufferSize);
        DrawRawWave(plain.area() + c.origin, block.data(), c.stride, 4, 0, 8, 4, 40, 128, c.phase);
        EXPECT_TRUE(SameBytes(plain.areaBytes(), out.areaBytes()));
    }
    EXPECT_EQ(DrawRawWaveChecked(nullptr, block.data(), block.size(), 4, 0, 8, 4, 40, 128, 0),
              PICTURE_ERROR_NULL_ARGUMENT);
}

}  // namespace
