// `pictool animate`: every frame of the GIFs it writes, read back with giflib
// and composed as a viewer shows them, against what the picture library
// draws for that frame here; the contact sheet; fitting pictures into one
// palette; the command line's options and errors.
#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "animate.h"
#include "gif_writer.h"
#include "picture.h"
#include "picture_testing.h"
#include "png_io.h"
#include "rle_encoder.h"
#include "run_tool.h"
#include "scratch_folder.h"

namespace {

using picture_testing::Bytes;
using picture_testing::Contains;
using picture_testing::SameBytes;

// ---- Reading GIFs back ----------------------------------------------------------------

// A GIF as a viewer shows it: each frame composed over the one before.
struct ShownGif {
    uint32_t width = 0, height = 0;
    pictool::Palette palette{};
    std::vector<Bytes> frames;
    std::vector<int> delays;
    bool loops = false;
};

struct MemoryInput {
    const Bytes* bytes;
    size_t position;
};

int ReadMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    const size_t n = std::min(size_t(length), in->bytes->size() - in->position);
    std::memcpy(out, in->bytes->data() + in->position, n);
    in->position += n;
    return int(n);
}

bool LoopsForEver(const SavedImage& first) {
    for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
        const ExtensionBlock& app = first.ExtensionBlocks[i];
        const ExtensionBlock& data = first.ExtensionBlocks[i + 1];
        if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
            std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0 && data.ByteCount == 3 && data.Bytes[0] == 1 &&
            data.Bytes[1] == 0 && data.Bytes[2] == 0)
            return true;
    }
    return false;
}

ShownGif ReadGif(const Bytes& file) {
    ShownGif out;
    MemoryInput input{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, ReadMemory, &error);
    if (!gif) {
        ADD_FAILURE() << "giflib cannot open the GIF: " << GifErrorString(error);
        return out;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << "giflib cannot read the GIF: " << GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return out;
    }
    out.width = uint32_t(gif->SWidth);
    out.height = uint32_t(gif->SHeight);
    EXPECT_TRUE(gif->SColorMap && gif->SColorMap->ColorCount == 256) << "the GIF needs one table of 256 colours";
    for (int i = 0; gif->SColorMap && i < gif->SColorMap->ColorCount; ++i) {
        const GifColorType c = gif->SColorMap->Colors[i];
        out.palette[size_t(i)] = {c.Red, c.Green, c.Blue};
    }
    out.loops = gif->ImageCount > 0 && LoopsForEver(gif->SavedImages[0]);
    Bytes canvas(size_t(out.width) * out.height, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif, i, &control);
        EXPECT_EQ(d.ColorMap, nullptr) << "frame " << i << " brings a palette of its own";
        EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT) << "frame " << i;
        EXPECT_TRUE(i > 0 || (d.Left == 0 && d.Top == 0 && d.Width == gif->SWidth && d.Height == gif->SHeight))
            << "the first frame must cover the screen";
        EXPECT_LE(d.Left + d.Width, gif->SWidth);
        EXPECT_LE(d.Top + d.Height, gif->SHeight);
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const uint8_t v = image.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
                if (v != control.TransparentColor) canvas[size_t(d.Top + y) * out.width + size_t(d.Left + x)] = v;
            }
        out.frames.push_back(canvas);
        out.delays.push_back(control.DelayTime);
    }
    DGifCloseFile(gif, &error);
    return out;
}

// ---- Pictures for the tests -------------------------------------------------------------

// A palette whose entries 10..245 are all different and the rest black, as
// colour fitting leaves it: palette pictures with it keep their indices.
pictool::Palette TestPalette() {
    pictool::Palette palette{};
    for (uint32_t i = 10; i <= 245; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    return palette;
}

pictool::IndexedImage Picture(const picture_testing::Image& image) {
    return {image.width, image.height, image.pixels, TestPalette()};
}

// Random pixels in 10..245, every pixel on its own.
picture_testing::Image Noise(std::mt19937& rng, uint32_t width, uint32_t height) {
    picture_testing::Image image{width, height, Bytes(size_t(width) * height)};
    std::uniform_int_distribution<int> colour(10, 245);
    for (uint8_t& p : image.pixels) p = uint8_t(colour(rng));
    return image;
}

// What the library draws into a `width` x `height` frame, with the frame
// as the destination and stride `width`.
struct Frame {
    uint32_t width, height;
    Bytes pixels;
    Frame(uint32_t w, uint32_t h) : width(w), height(h), pixels(size_t(w) * h, 0xEE) {}
    uint8_t* dest() { return pixels.data(); }
    int32_t stride() const { return int32_t(width); }
};

class PictoolAnimate : public picture_testing::ToolFolder {
protected:
    // Runs `pictool animate ARGS`; keeps stdout and stderr, returns the exit status.
    int Animate(const std::string& args) { return Run("animate " + args); }

    void PutPicture(const std::string& name, const pictool::IndexedImage& image) const {
        Put(name, pictool::EncodePalettePng(image));
    }

    ShownGif Gif(const std::string& name) const { return ReadGif(pictool::ReadFile(Path(name))); }

    // Files in the folder other than the test's own inputs and the runs' logs.
    std::vector<std::string> Leftovers(const std::vector<std::string>& inputs) const {
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with("tool-") && std::find(inputs.begin(), inputs.end(), name) == inputs.end())
                left.push_back(name);
        }
        return left;
    }
};

TEST(PictoolGifWriter, FramesComeBackAsGivenWhateverChangedBetweenThem) {
    // Frames that hold the spare index themselves (written without
    // transparency), a frame equal to the one before (a 1 x 1 box), changes
    // in one corner only, and one pixel that goes back to what it was.
    std::mt19937 rng = picture_testing::TestRng();
    constexpr uint32_t kWidth = 9, kHeight = 7;
    Bytes first(kWidth * kHeight);
    for (uint8_t& p : first) p = uint8_t(rng() % 4);  // 0, the spare index, among them
    first[kWidth * kHeight - 1] = 3;                    // to become 0 in frame 2
    std::vector<Bytes> frames = {first, first, first, first, first};
    frames[2][kWidth * kHeight - 1] = 0;
    frames[2][kWidth * kHeight - 2] = 77;
    frames[3] = frames[2];
    frames[3][3 * kWidth + 4] = 200;
    frames[4] = frames[3];
    frames[4][kWidth * kHeight - 2] = first[kWidth * kHeight - 2];
    pictool::Palette palette = TestPalette();
    palette[0] = {1, 2, 3};

    Bytes file;
    pictool::GifWriter writer(kWidth, kHeight, palette, 0,
                              [&](std::span<const uint8_t> bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); });
    for (size_t f = 0; f < frames.size(); ++f) writer.AddFrame(frames[f], uint16_t(10 + f));
    writer.Finish();
    const ShownGif gif = ReadGif(file);
    EXPECT_EQ(gif.palette, palette);
    EXPECT_TRUE(gif.loops);
    ASSERT_EQ(gif.frames.size(), frames.size());
    for (size_t f = 0; f < frames.size(); ++f) {
        EXPECT_TRUE(SameBytes(frames[f], gif.frames[f])) << "frame " << f;
        EXPECT_EQ(gif.delays[f], int(10 + f));
    }
    EXPECT_THROW(writer.AddFrame(first, 1), pictool::Error);
    EXPECT_THROW(pictool::GifWriter(0, 5, palette, 0, [](std::span<const uint8_t>) {}), pictool::Error);
}

// A sink that fails on its Nth call (the first, one in the middle, the
// last): the writer stops with the sink's own error, then as now refuses
// more frames with that error without calling the sink again, and leaks
// nothing (the sanitizer build checks). The frames are noise, so that each
// frame's bytes outgrow a chunk and most calls come from inside giflib,
// where an exception must not pass; the first call comes from the
// constructor, the last from Finish.
TEST(PictoolGifWriter, ASinkThatFailsStopsTheWriterWithItsOwnError) {
    std::mt19937 rng = picture_testing::TestRng();
    std::vector<Bytes> frames;
    for (int f = 0; f < 3; ++f) frames.push_back(Noise(rng, 320, 240).pixels);
    constexpr const char* kFull = "cannot write out.gif (No space left on device)";
    struct Run {
        size_t calls = 0;
        Bytes file;
        std::optional<pictool::GifWriter> writer;
    };
    // What the step threw, or "".
    auto failure = [](const std::function<void()>& step) -> std::string {
        try {
            step();
        } catch (const pictool::Error& e) {
            return e.what();
        }
        return "";
    };
    auto write = [&](size_t failAt, Run& run) {
        run.writer.emplace(320, 240, TestPalette(), 0, [&run, failAt](std::span<const uint8_t> bytes) {
            if (++run.calls == failAt) throw pictool::Error(kFull);
            run.file.insert(run.file.end(), bytes.begin(), bytes.end());
        });
        for (const Bytes& frame : frames) run.writer->AddFrame(frame, 5);
        run.writer->Finish();
    };
    Run whole;
    write(0, whole);
    ASSERT_EQ(ReadGif(whole.file).frames.size(), 3u);
    ASSERT_GT(whole.calls, 3 * frames[0].size() / pictool::kGifSinkChunk) << "the frames did not fill whole chunks";

    for (const size_t failAt : {size_t(1), whole.calls / 2, whole.calls}) {
        SCOPED_TRACE("failing at call " + std::to_string(failAt) + " of " + std::to_string(whole.calls));
        Run run;
        EXPECT_EQ(failure([&] { write(failAt, run); }), kFull);
        if (failAt > 1) {
            ASSERT_TRUE(run.writer);
            EXPECT_EQ(failure([&] { run.writer->AddFrame(frames[0], 5); }), kFull);
        }
        EXPECT_EQ(run.calls, failAt) << "the sink was called after it failed";
        EXPECT_LT(run.file.size(), whole.file.size());
    }
}

// ---- Every frame as the library draws it --------------------------------------------------

TEST_F(PictoolAnimate, TransitionFramesAreDrawRleThenDrawRleMasked) {
    std::mt19937 rng = picture_testing::TestRng();
    // An odd height, where every second 8-pixel stripe takes the tile's rows
    // the other way round; B in runs, so that masked runs are drawn too.
    const picture_testing::Image a = Noise(rng, 24, 7);
    const picture_testing::Image b = picture_testing::RandomImage(rng, 24, 7, 30, 10);
    PutPicture("a.png", Picture(a));
    PutPicture("b.png", Picture(b));
    // The test's own blocks, runs split at random: other bytes, the same pictures.
    const Bytes blockA = picture_testing::EncodeRle(a, {false, 1});
    const Bytes blockB = picture_testing::EncodeRle(b, {false, 2});

    struct Case {
        std::string options;
        uint32_t mode;
        uint32_t pattern;
        size_t frames;
    };
    const Case cases[] = {
        {"", 1, 0x0000, 9},
        {"--mode hide", 2, 0xFFFF, 9},
        {"--pattern 0x8008", 1, 0x8008, 8},
        {"--mode=reveal --pattern 4660", 1, 0x1234, 9},
        {"--mode hide --pattern 0x0FF0", 2, 0x0FF0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("options: " + c.options);
        ASSERT_EQ(Animate("transition --delay 5 --hold 70 " + c.options + " " + Path("a.png") + " " + Path("b.png") +
                          " " + Path("t.gif")),
                  0)
            << errors;
        const ShownGif gif = Gif("t.gif");
        EXPECT_EQ(gif.palette, TestPalette());
        EXPECT_TRUE(gif.loops);
        ASSERT_EQ(gif.frames.size(), c.frames);
        const bool hide = c.mode == 2;
        SetMaskEffect(c.mode, c.pattern, 8);
        for (size_t f = 0; f < c.frames; ++f) {
            Frame frame(24, 7);
            DrawRle(frame.dest(), (hide ? blockB : blockA).data(), frame.stride());
            DrawRleMasked(frame.dest(), (hide ? blockA : blockB).data(), frame.stride());
            EXPECT_TRUE(SameBytes(frame.pixels, gif.frames[f])) << "frame " << f;
            EXPECT_EQ(gif.delays[f], f == 0 || f + 1 == c.frames ? 70 : 5) << "frame " << f;
        }
        // From A to B: the last frame is B whole, the first A whole.
        EXPECT_TRUE(SameBytes(b.pixels, gif.frames.back()));
        if (c.pattern == (hide ? 0xFFFF : 0)) EXPECT_TRUE(SameBytes(a.pixels, gif.frames.front()));
    }
}

TEST_F(PictoolAnimate, WaveFramesAreDrawRawWaveOverOneTurn) {
    std::mt19937 rng = picture_testing::TestRng();
    const picture_testing::Image picture = Noise(rng, 40, 30);
    PutPicture("p.png", Picture(picture));
    const Bytes raw = picture_testing::EncodeRaw(picture);

    // Amplitude 40 moves rows up to 4 pixels each way: the widest window is
    // 40 - 2 * 4 = 32 pixels, at x = 4.
    struct Case {
        std::string options;
        uint32_t x, y, width, height;
        int32_t amplitude, phaseStep;
        uint32_t frames;
    };
    const Case cases[] = {
        {"--amplitude 40 --phase-step 64 --frames 8", 4, 0, 32, 30, 40, 64, 8},
        {"--amplitude -40 --phase-step 12 --frames 3 --size 16x10", 12, 10, 16, 10, -40, 12, 3},
        {"--amplitude 25 --phase-step -8 --frames 5", 2, 0, 36, 30, 25, -8, 5},
        {"", 8, 0, 24, 30, 80, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("options: " + c.options);
        ASSERT_EQ(Animate("wave --delay 3 " + c.options + " " + Path("p.png") + " " + Path("w.gif")), 0) << errors;
        const ShownGif gif = Gif("w.gif");
        EXPECT_EQ(gif.palette, TestPalette());
        ASSERT_EQ(gif.width, c.width);
        ASSERT_EQ(gif.height, c.height);
        ASSERT_EQ(gif.frames.size(), c.frames);
        for (uint32_t f = 0; f < c.frames; ++f) {
            Frame frame(c.width, c.height);
            DrawRawWave(frame.dest(), raw.data(), frame.stride(), c.x, c.y, c.width, c.height, c.amplitude,
                        c.phaseStep, pictool::WavePhase(f, c.frames));
            EXPECT_TRUE(SameBytes(frame.pixels, gif.frames[f])) << "frame " << f;
            EXPECT_EQ(gif.delays[f], 3);
        }
    }
}

TEST(PictoolAnimatePlan, WavePhasesTurnOnceInWholeTablePairs) {
    EXPECT_EQ(pictool::WavePhase(0, 8), 0u);
    EXPECT_EQ(pictool::WavePhase(3, 8), 768u);
    EXPECT_EQ(pictool::WavePhase(1, 3), 680u);  // 8 * 85
    EXPECT_EQ(pictool::WavePhase(2, 3), 1360u);
    for (uint32_t frames : {1u, 7u, 256u, 1000u}) {
        uint32_t before = 0;
        for (uint32_t f = 0; f < frames; ++f) {
            const uint32_t phase = pictool::WavePhase(f, frames);
            EXPECT_EQ(phase % 8, 0u);
            EXPECT_LT(phase, 2048u);
            EXPECT_GE(phase, before);
            before = phase;
        }
    }
}

TEST_F(PictoolAnimate, SpriteFramesAreTheBackgroundThenTheKeyedSpriteClippedAtTheEdges) {
    std::mt19937 rng = picture_testing::TestRng();
    const picture_testing::Image background = Noise(rng, 32, 20);
    // A sprite keyed by index 200 at its top-left, in runs and literals.
    picture_testing::Image sprite = picture_testing::RandomImage(rng, 12, 6, 5, 30);
    for (size_t i = 0; i < sprite.pixels.size(); i += 3) sprite.pixels[i] = 200;
    PutPicture("bg.png", Picture(background));
    PutPicture("sprite.png", Picture(sprite));
    const Bytes backgroundBlock = picture_testing::EncodeRle(background);
    const Bytes spriteBlock = picture_testing::EncodeRle(sprite, {false, 3});

    ASSERT_EQ(Animate("sprite --frames 13 " + Path("bg.png") + " " + Path("sprite.png") + " " + Path("s.gif")), 0)
        << errors;
    const ShownGif gif = Gif("s.gif");
    EXPECT_EQ(gif.palette, TestPalette());
    ASSERT_EQ(gif.frames.size(), 13u);
    ASSERT_EQ(gif.width, 32u);

    // The expected frame, without the clipped routine: the background in the
    // middle of a canvas wide enough for the whole sprite on every side, the
    // sprite drawn whole with DrawRleKeyed, the background's part cut out.
    constexpr uint32_t kMargin = 12;
    size_t partly = 0;
    for (uint32_t f = 0; f < 13; ++f) {
        const pictool::SpritePlace at = pictool::SpritePath(f, 13, {32, 20}, {12, 6});
        SCOPED_TRACE(testing::Message() << "frame " << f << " at " << at.x << ", " << at.y);
        ASSERT_EQ(at.x % 4, 0);
        ASSERT_TRUE(at.x >= -12 && at.x <= 32 && at.y >= 0 && at.y <= 14);
        Frame canvas(32 + 2 * kMargin, 20 + 2 * kMargin);
        uint8_t* origin = canvas.dest() + kMargin * canvas.width + kMargin;
        DrawRle(origin, backgroundBlock.data(), canvas.stride());
        DrawRleKeyed(200u << 24, origin + at.y * canvas.stride() + at.x, spriteBlock.data(), canvas.stride());
        Bytes expected;
        for (uint32_t y = 0; y < 20; ++y)
            expected.insert(expected.end(), origin + y * canvas.width, origin + y * canvas.width + 32);
        EXPECT_TRUE(SameBytes(expected, gif.frames[f]));
        EXPECT_EQ(gif.delays[f], 8) << "the default delay";
        if (at.x < 0 || at.x + 12 > 32) partly += at.x > -12 && at.x < 32;
    }
    EXPECT_GE(partly, 2u) << "no frame shows the sprite cut at an edge";
    // The sprite starts just off the left edge and moves right.
    EXPECT_EQ(pictool::SpritePath(0, 13, {32, 20}, {12, 6}).x, -12);
    EXPECT_TRUE(SameBytes(picture_testing::DecodeRle(backgroundBlock).pixels, gif.frames[0]));
}

TEST_F(PictoolAnimate, ScrollOfTheBuiltBackgroundKeepsItsPaletteAndWrapsRound) {
    const Bytes resource = pictool::ReadFile(M42_BACKCG_PATH);
    PictureResource parsed{};
    ASSERT_EQ(ParsePictureResource(resource.data(), resource.size(), 0, &parsed), PICTURE_OK);
    ASSERT_EQ(parsed.picture.width, 580u);

    ASSERT_EQ(Animate("scroll --size 100x60 --frames 10 --delay 20 " + std::string(M42_BACKCG_PATH) + " " +
                      Path("r.gif")),
              0)
        << errors;
    const ShownGif gif = Gif("r.gif");
    for (size_t i = 0; i < 256; ++i) {
        const uint8_t* bgr = parsed.palette + 3 * i;
        EXPECT_EQ(gif.palette[i], (pictool::Rgb{bgr[2], bgr[1], bgr[0]})) << "palette entry " << i;
    }
    ASSERT_EQ(gif.frames.size(), 10u);
    ASSERT_EQ(gif.width, 100u);
    // One turn of 145 columns over 10 frames: frame f starts at column
    // floor(14.5 f); the last window wraps round past the right edge.
    const uint32_t kWindowX[10] = {0, 56, 116, 172, 232, 288, 348, 404, 464, 520};
    for (uint32_t f = 0; f < 10; ++f) {
        Frame frame(100, 60);
        DrawRleClipped(frame.dest(), parsed.block, frame.stride(), kWindowX[f], (440 - 60) / 2, 100, 60);
        EXPECT_TRUE(SameBytes(frame.pixels, gif.frames[f])) << "frame " << f << " at x = " << kWindowX[f];
    }
}

TEST_F(PictoolAnimate, SheetHoldsTheGifsFramesInReadingOrder) {
    std::mt19937 rng = picture_testing::TestRng();
    PutPicture("a.png", Picture(Noise(rng, 12, 5)));
    PutPicture("b.png", Picture(Noise(rng, 12, 5)));
    const std::string inputs = Path("a.png") + " " + Path("b.png");
    ASSERT_EQ(Animate("transition " + inputs + " " + Path("t.gif")), 0) << errors;
    const ShownGif gif = Gif("t.gif");
    ASSERT_EQ(gif.frames.size(), 9u);

    struct Case {
        std::string options;
        uint32_t columns;
    };
    for (const Case& c : {Case{"", 3}, Case{"--columns 4", 4}, Case{"--columns 20", 9}}) {
        SCOPED_TRACE("options: " + c.options);
        // --sheet as a flag, before the effect or after it.
        ASSERT_EQ(Animate("--sheet " + c.options + " transition " + inputs + " " + Path("sheet.png")), 0) << errors;
        const pictool::PngPicture sheet = pictool::DecodePng(pictool::ReadFile(Path("sheet.png")));
        ASSERT_TRUE(sheet.indexed);
        EXPECT_EQ(sheet.palettized.palette, gif.palette);
        const uint32_t rows = (9 + c.columns - 1) / c.columns;
        ASSERT_EQ(sheet.palettized.width, c.columns * 12 + (c.columns - 1) * 4);
        ASSERT_EQ(sheet.palettized.height, rows * 5 + (rows - 1) * 4);
        // Every pixel: a frame's, or the gutter's index 0.
        Bytes expected(sheet.palettized.pixels.size(), 0);
        for (uint32_t f = 0; f < 9; ++f)
            for (uint32_t y = 0; y < 5; ++y)
                std::copy_n(gif.frames[f].begin() + y * 12, 12,
                            expected.begin() + ((f / c.columns) * 9 + y) * sheet.palettized.width + (f % c.columns) * 16);
        EXPECT_TRUE(SameBytes(expected, sheet.palettized.pixels));
    }
    ASSERT_EQ(Animate("transition " + inputs + " --sheet " + Path("after.png")), 0) << errors;
    ASSERT_EQ(Animate("--sheet transition " + inputs + " " + Path("before.png")), 0) << errors;
    EXPECT_TRUE(SameBytes(pictool::ReadFile(Path("before.png")), pictool::ReadFile(Path("after.png"))));
}

// ---- One palette for the pictures of an animation ---------------------------------------

pictool::PngPicture Rgb(uint32_t width, uint32_t height, const std::function<pictool::Rgb(uint32_t)>& colour) {
    pictool::PngPicture png;
    png.rgb = {width, height, {}};
    for (uint32_t i = 0; i < width * height; ++i) {
        const pictool::Rgb c = colour(i);
        png.rgb.rgb.insert(png.rgb.rgb.end(), {c.r, c.g, c.b});
    }
    return png;
}

pictool::Rgb ColourOf(const pictool::PngPicture& png, size_t i) {
    const uint8_t* p = &png.rgb.rgb[3 * i];
    return {p[0], p[1], p[2]};
}

double RmsError(const pictool::PngPicture& png, const pictool::IndexedImage& fitted) {
    double sum = 0;
    for (size_t i = 0; i < fitted.pixels.size(); ++i) {
        const pictool::Rgb want = ColourOf(png, i), got = fitted.palette[fitted.pixels[i]];
        const double d[3] = {double(want.r) - got.r, double(want.g) - got.g, double(want.b) - got.b};
        sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }
    return std::sqrt(sum / double(fitted.pixels.size()));
}

bool InPictureColours(const pictool::IndexedImage& image) {
    return std::all_of(image.pixels.begin(), image.pixels.end(), [](uint8_t p) { return p >= 10 && p <= 245; });
}

TEST(PictoolAnimateFit, PicturesOfAnAnimationShareOnePalette) {
    // 100 reds and 100 blues, in pictures of different widths: exact.
    const auto reds = Rgb(20, 5, [](uint32_t i) { return pictool::Rgb{uint8_t(100 + i), 0, 0}; });
    const auto blues = Rgb(8, 13, [](uint32_t i) { return pictool::Rgb{0, 0, uint8_t(50 + i)}; });
    const auto fitted = pictool::FitTogether({reds, blues});
    ASSERT_EQ(fitted.size(), 2u);
    EXPECT_EQ(fitted[0].width, 20u);
    EXPECT_EQ(fitted[1].height, 13u);
    EXPECT_EQ(fitted[0].palette, fitted[1].palette);
    EXPECT_EQ(RmsError(reds, fitted[0]), 0.0);
    EXPECT_EQ(RmsError(blues, fitted[1]), 0.0);

    // 256 greys and 256 greens: more than 236 together, quantised together.
    const auto greys = Rgb(16, 16, [](uint32_t i) { return pictool::Rgb{uint8_t(i), uint8_t(i), uint8_t(i)}; });
    const auto greens = Rgb(16, 16, [](uint32_t i) { return pictool::Rgb{0, uint8_t(i), 0}; });
    const auto shared = pictool::FitTogether({greys, greens});
    EXPECT_EQ(shared[0].palette, shared[1].palette);
    EXPECT_TRUE(InPictureColours(shared[0]) && InPictureColours(shared[1]));
    EXPECT_LT(RmsError(greys, shared[0]), 4.0);
    EXPECT_LT(RmsError(greens, shared[1]), 4.0);

    // Palette pictures with one palette keep their indices.
    pictool::PngPicture indexed;
    indexed.indexed = true;
    indexed.palettized = {4, 2, {10, 20, 30, 245, 11, 11, 11, 11}, TestPalette()};
    pictool::PngPicture other = indexed;
    other.palettized.pixels = {200, 201, 202, 203, 12, 12, 12, 12};
    const auto kept = pictool::FitTogether({indexed, other});
    EXPECT_EQ(kept[0].pixels, indexed.palettized.pixels);
    EXPECT_EQ(kept[1].pixels, other.palettized.pixels);
    EXPECT_EQ(kept[0].palette, TestPalette());
}

TEST(PictoolAnimateFit, TheSpritesKeyPixelsGetTheSpareIndexAndNoPaletteEntry) {
    const auto background = Rgb(8, 2, [](uint32_t i) { return pictool::Rgb{uint8_t(10 * i), 40, 40}; });
    // Magenta at the top-left and in every fourth pixel; the rest 3 colours.
    const pictool::Rgb magenta{255, 0, 255};
    const auto sprite = Rgb(4, 3, [&](uint32_t i) { return i % 4 == 0 ? magenta : pictool::Rgb{0, uint8_t(i), 9}; });

    struct Case {
        const char* name;
        std::optional<pictool::KeyColour> key;
        size_t keyed;
    };
    const Case cases[] = {
        {"the top-left pixel", std::nullopt, 3},
        {"magenta named", pictool::KeyColour{magenta, std::nullopt}, 3},
        {"another colour named", pictool::KeyColour{pictool::Rgb{0, 5, 9}, std::nullopt}, 1},
    };
    for (const Case& c : cases) {
        const auto fitted = pictool::FitSpriteScene(background, sprite, c.key);
        EXPECT_EQ(RmsError(background, fitted[0]), 0.0) << c.name;
        size_t keyed = 0;
        for (size_t i = 0; i < 12; ++i) {
            if (fitted[1].pixels[i] == pictool::kSpareIndex) {
                ++keyed;
            } else {
                EXPECT_EQ(fitted[1].palette[fitted[1].pixels[i]], ColourOf(sprite, i)) << c.name << ", pixel " << i;
            }
        }
        EXPECT_EQ(keyed, c.keyed) << c.name;
        if (!c.key) EXPECT_EQ(std::count(fitted[1].palette.begin(), fitted[1].palette.end(), magenta), 0)
            << "the key colour took a palette entry";
    }

    // A palette sprite keyed by index: a colour elsewhere in the palette
    // equal to the key's stays drawn.
    pictool::PngPicture indexed;
    indexed.indexed = true;
    indexed.palettized = {4, 1, {12, 13, 12, 14}, TestPalette()};
    indexed.palettized.palette[14] = indexed.palettized.palette[12];
    const auto byIndex = pictool::FitSpriteScene(background, indexed, std::nullopt);
    EXPECT_EQ(byIndex[1].pixels[0], pictool::kSpareIndex);
    EXPECT_EQ(byIndex[1].pixels[2], pictool::kSpareIndex);
    EXPECT_NE(byIndex[1].pixels[3], pictool::kSpareIndex);
}

// ---- The command line -------------------------------------------------------------------

TEST_F(PictoolAnimate, OptionsAndErrors) {
    std::mt19937 rng = picture_testing::TestRng();
    PutPicture("a.png", Picture(Noise(rng, 16, 8)));
    PutPicture("b.png", Picture(Noise(rng, 16, 8)));
    Put("a.blk", pictool::EncodeBlock(Picture(Noise(rng, 16, 8))));
    PutPicture("wide.png", Picture(Noise(rng, 20, 8)));
    PutPicture("small.png", Picture(Noise(rng, 8, 4)));
    picture_testing::Image flat{8, 4, Bytes(32, 33)};
    PutPicture("flat.png", Picture(flat));  // every pixel the key
    pictool::IndexedImage odd = Picture(Noise(rng, 8, 4));
    odd.width = 6, odd.height = 5, odd.pixels.resize(30);
    PutPicture("odd.png", odd);
    Put("text.png", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
    Put("keep.gif", Bytes{'o', 'l', 'd'});
    std::filesystem::create_directory(Path("folder.gif"));
    const std::string a = Path("a.png"), b = Path("b.png"), out = Path("out.gif");

    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"", 2, "'animate' takes EFFECT PICTURE... OUT"},
        {"tumble " + a + " " + out, 2, "unknown effect 'tumble'"},
        {"transition " + a + " " + out, 2, "takes two pictures and the output file"},
        {"wave " + a + " " + b + " " + out, 2, "takes one picture and the output file"},
        {"wave --sideways " + a + " " + out, 2, "unknown option --sideways"},
        {"wave " + a + " " + out + " --delay", 2, "--delay needs a value"},
        {"wave --delay 0 " + a + " " + out, 2, "--delay 0 is out of range: 1..65535"},
        {"wave --delay 8cs " + a + " " + out, 2, "--delay takes hundredths of a second, not '8cs'"},
        {"wave --frames 99999999999999999999 " + a + " " + out, 2,
         "--frames 99999999999999999999 is out of range: 1..10000"},
        {"wave --frames -3 " + a + " " + out, 2, "--frames takes a number of frames, not '-3'"},
        {"wave --amplitude 1e3 " + a + " " + out, 2, "--amplitude takes tenths of a pixel, not '1e3'"},
        {"wave --amplitude -1000001 " + a + " " + out, 2, "--amplitude -1000001 is out of range: -1000000..1000000"},
        {"wave --phase-step 6 " + a + " " + out, 2, "--phase-step takes a multiple of 4"},
        {"wave --size 10x8 " + a + " " + out, 2, "--size takes WIDTHxHEIGHT"},
        {"wave --size 8 " + a + " " + out, 2, "--size takes WIDTHxHEIGHT"},
        {"wave --size 8x0 " + a + " " + out, 2, "--size takes WIDTHxHEIGHT"},
        {"transition --size 8x8 " + a + " " + b + " " + out, 2, "--size does not apply to transition"},
        {"transition --frames 3 " + a + " " + b + " " + out, 2, "--frames does not apply to transition"},
        {"scroll --key 3 " + a + " " + out, 2, "--key does not apply to scroll"},
        {"sprite --amplitude 3 " + a + " " + b + " " + out, 2, "--amplitude does not apply to sprite"},
        {"wave --columns 3 " + a + " " + out, 2, "--columns applies only with --sheet"},
        {"transition --mode fade " + a + " " + b + " " + out, 2, "--mode takes reveal or hide"},
        {"transition --pattern 0x10000 " + a + " " + b + " " + out, 2, "--pattern 0x10000 is out of range: at most 0xFFFF"},
        {"transition --pattern 0xFG " + a + " " + b + " " + out, 2, "--pattern takes a 16-bit pattern"},
        {"sprite --key 256 " + a + " " + b + " " + out, 2, "--key 256 is out of range: at most 255"},
        {"sprite --key '#12345' " + a + " " + b + " " + out, 2, "--key takes a colour"},
        // Inputs that do not fit.
        {"transition " + a + " " + Path("wide.png") + " " + out, 1, "one size; these are 16 x 8 and 20 x 8"},
        {"sprite " + Path("small.png") + " " + a + " " + out, 1, "the sprite (16 x 8) is larger than the background (8 x 4)"},
        {"scroll --size 20x4 " + a + " " + out, 1, "a window of 20 x 4 does not fit in this 16 x 8 picture"},
        {"wave --size 16x8 --amplitude 20 " + a + " " + out, 1, "a window of 16 x 8 does not fit: the wave leaves at most 12 x 8"},
        {"wave --size 8x9 --amplitude 20 " + a + " " + out, 1, "the wave leaves at most 12 x 8"},
        {"wave --amplitude -80 " + a + " " + out, 1, "moves rows up to 8 pixels each way"},
        {"sprite --key '#123456' " + a + " " + b + " " + out, 1, "the key colour #123456 does not occur in the sprite"},
        {"sprite --key 9 " + a + " " + b + " " + out, 1, "the key palette index 9 does not occur in the sprite"},
        {"sprite " + a + " " + Path("flat.png") + " " + out, 1, "every pixel of the sprite has the key"},
        {"--sheet --columns 1 --frames 10000 scroll " + a + " " + out, 1, "the contact sheet would be 16 x 119996"},
        {"--sheet --max-pixels 2000000 --frames 10000 scroll " + a + " " + out, 1,
         "the contact sheet is 1996 x 1196 pixels: drawing it takes 3 MiB, more than the limit of 2000000 pixels "
         "(--max-pixels raises it)"},
        {"wave " + Path("odd.png") + " " + out, 1, "not a multiple of 4"},
        {"wave " + Path("text.png") + " " + out, 1, "neither a PNG nor a picture file"},
        {"wave " + Path("missing.png") + " " + out, 1, "cannot open '" + Path("missing.png") + "': No such file or directory"},
        {"wave --max-pixels 127 " + Path("a.blk") + " " + out, 1,
         "more than the limit of 127 pixels (--max-pixels raises it)"},
        // Outputs that cannot be written, found once there is a GIF to write.
        {"wave --amplitude 20 --frames 4 " + a + " " + Path("no/such/folder/out.gif"), 1,
         "cannot open '" + Path("no/such/folder/out.gif") + "': No such file or directory"},
        {"wave --amplitude 20 --frames 4 " + a + " " + Path("folder.gif"), 1,
         "cannot open '" + Path("folder.gif") + "': Is a directory"},
        // A failure leaves the file that was there.
        {"transition " + a + " " + Path("wide.png") + " " + Path("keep.gif"), 1, "one size"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Animate(c.args), c.status) << "pictool animate " << c.args << "\n" << errors;
        EXPECT_TRUE(Contains(errors, c.says)) << "pictool animate " << c.args << "\nsaid: " << errors;
        if (c.status == 2) EXPECT_TRUE(Contains(errors, "usage: pictool animate [OPTIONS] EFFECT PICTURE... OUT")) << errors;
    }
    EXPECT_TRUE(Contains(errors, "pictool: ")) << errors;
    EXPECT_EQ(Leftovers({"a.png", "b.png", "a.blk", "wide.png", "small.png", "flat.png", "odd.png", "text.png", "keep.gif",
                         "folder.gif"}),
              std::vector<std::string>{})
        << "a failed run left a file";
    EXPECT_TRUE(SameBytes(Bytes{'o', 'l', 'd'}, pictool::ReadFile(Path("keep.gif"))));

    // What works: --help, options after the files, a picture file within
    // --max-pixels, a finished file replacing the one there, and the progress
    // bar.
    EXPECT_EQ(Animate("--help"), 0);  // its width is checked with every command's help
    EXPECT_TRUE(Contains(output, "--phase-step")) << output;
    ASSERT_EQ(Animate("--progress wave " + a + " " + Path("keep.gif") + " --amplitude=20 --frames 4"), 0) << errors;
    EXPECT_EQ(Gif("keep.gif").frames.size(), 4u);
    EXPECT_TRUE(Contains(errors, "render [##############################] 100%")) << errors;
    ASSERT_EQ(Animate("wave --max-pixels 128 --amplitude 0 " + Path("a.blk") + " " + out), 0) << errors;
    // A new output gets the mode a created file gets under this umask (as
    // a file made here shows), not a temporary file's 0600.
    ASSERT_EQ(Animate("-- scroll " + a + " " + Path("new.gif")), 0) << errors;
    const int made = open(Path("made-here").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(made, 0);
    close(made);
    EXPECT_EQ(std::filesystem::status(Path("new.gif")).permissions(), std::filesystem::status(Path("made-here")).permissions());
}

// A filesystem too small for the GIF: the write fails when the bytes do not
// fit, and neither the GIF nor its temporary file stays behind. Needs root
// to mount a tmpfs; skipped otherwise.
TEST_F(PictoolAnimate, AFullDiskLeavesNoFile) {
    if (const std::string whyNot = MountSmallDisk("small", "16k"); !whyNot.empty()) GTEST_SKIP() << whyNot;
    const std::string small = Path("small");

    std::mt19937 rng = picture_testing::TestRng();
    PutPicture("a.png", Picture(Noise(rng, 64, 64)));
    pictool::WriteFile(small + "/kept.gif", Bytes(100, 'k'));
    EXPECT_EQ(Animate("scroll --frames 16 " + Path("a.png") + " " + small + "/out.gif"), 1);
    EXPECT_TRUE(Contains(errors, "cannot write '" + small + "/out.gif': No space left on device")) << errors;
    EXPECT_EQ(Animate("scroll --frames 16 " + Path("a.png") + " " + small + "/kept.gif"), 1);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(small)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"kept.gif"});
    EXPECT_TRUE(SameBytes(Bytes(100, 'k'), pictool::ReadFile(small + "/kept.gif")));
}

}  // namespace
