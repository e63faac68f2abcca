// animate.cpp - fitting the pictures of an effect into one palette, planning
// its frames and drawing them through the picture library.
#include "animate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "picture.h"
#include "picture_reader.h"
#include "png_io.h"
#include "quantize.h"
#include "rle_encoder.h"

namespace pictool {
namespace {

// Turns one or two input pictures into a series of indexed frames for one of four effects.
// Pictures are read from PNG or picture files, fitted to a common palette, measured by a plan that
// fixes frame size, frame count and window position, and then drawn frame by frame into one reused
// buffer that goes to the caller's sink. The renderers rely on the size checks made while
// planning, so the plan must come from the same settings and pictures. The transition also works
// through the picture library's global mask state, which both planning and rendering set. A last
// group of functions lays finished frames out on a contact sheet.
constexpr uint32_t kMaskSteps = 8;        // enough to take any pattern to full in either mode
constexpr uint32_t kFullReveal = 0xFFFF;  // the pattern that draws every pixel
constexpr uint32_t kPatternBits = 0xFFFF;
constexpr uint32_t kPhaseTurn = 2048;     // the wave's phase offsets per turn
constexpr uint32_t kTablePairs = 256;     // cosine and sine pairs in CosSinTable

std::string SizeText(uint32_t width, uint32_t height) { return std::to_string(width) + " x " + std::to_string(height); }
std::string SizeText(const IndexedImage& image) { return SizeText(image.width, image.height); }

// i counts pixels row by row from the top left, not bytes; an RGB picture holds three bytes for
// each.
Rgb ColourAt(const PngPicture& picture, size_t i) {
    if (picture.indexed) return picture.palettized.palette[picture.palettized.pixels[i]];
    const uint8_t* p = &picture.rgb.rgb[3 * i];
    return {p[0], p[1], p[2]};
}

uint32_t WidthOf(const PngPicture& p) { return p.indexed ? p.palettized.width : p.rgb.width; }
uint32_t HeightOf(const PngPicture& p) { return p.indexed ? p.palettized.height : p.rgb.height; }

// All pictures indexed with one palette: they can be stacked as indices.
bool SharePalette(const std::vector<PngPicture>& pictures) {
    // The first picture is tested first, so if it has no palette the answer is false before any
    // palettes are compared.
    return std::all_of(pictures.begin(), pictures.end(), [&](const PngPicture& p) {
        return p.indexed && p.palettized.palette == pictures[0].palettized.palette;
    });
}

// The pictures one below the other, each row padded to the widest by
// repeating its last pixel (which brings no new colour), as one picture.
PngPicture Stack(const std::vector<PngPicture>& pictures) {
    PngPicture out;
    out.indexed = SharePalette(pictures);
    uint32_t width = 0, height = 0;
    // The stack is as wide as the widest picture and as high as all of them together.
    for (const PngPicture& p : pictures) width = std::max(width, WidthOf(p)), height += HeightOf(p);
    if (out.indexed) {
        out.palettized = {width, height, {}, pictures[0].palettized.palette};
        out.paletteSize = 256;
        for (const PngPicture& p : pictures)
            for (uint32_t y = 0; y < HeightOf(p); ++y) {
                const auto row = p.palettized.pixels.begin() + ptrdiff_t(size_t(y) * WidthOf(p));
                out.palettized.pixels.insert(out.palettized.pixels.end(), row, row + WidthOf(p));
                // A row of 8 pixels in a stack 12 wide gets 4 copies of its last index. The row
                // iterator points into the input picture, so growing the output does not
                // invalidate it.
                out.palettized.pixels.insert(out.palettized.pixels.end(), width - WidthOf(p), row[WidthOf(p) - 1]);
            }
        return out;
    }
    out.rgb = {width, height, {}};
    out.rgb.rgb.reserve(size_t(width) * height * 3);
    for (const PngPicture& p : pictures)
        for (uint32_t y = 0; y < HeightOf(p); ++y)
            for (uint32_t x = 0; x < width; ++x) {
                // Clamping x to the last pixel gives the same padding as above. Going through
                // ColourAt lets palette and RGB pictures mix in this branch.
                const Rgb c = ColourAt(p, size_t(y) * WidthOf(p) + std::min(x, WidthOf(p) - 1));
                out.rgb.rgb.insert(out.rgb.rgb.end(), {c.r, c.g, c.b});
            }
    return out;
}

std::string KeyText(const KeyColour& key) {
    // The index wins if it is set; otherwise the colour must be, since it is read unchecked.
    if (key.index) return "palette index " + std::to_string(*key.index);
    // Room for '#', six hex digits and the terminating zero.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", key.colour->r, key.colour->g, key.colour->b);
    return std::string("colour ") + text;
}

// The key as given, or the sprite's top-left pixel: by index for a palette
// sprite, by colour otherwise.
KeyColour ResolveKey(const PngPicture& sprite, const std::optional<KeyColour>& key) {
    // A colour is accepted for a palette sprite as well; an index makes no sense without a palette
    // and is refused.
    if (key) {
        if (key->index && !sprite.indexed)
            throw Error("the key names palette index " + std::to_string(*key->index) +
                        ", but the sprite has no palette: name its colour as #RRGGBB");
        return *key;
    }
    // Keying by index leaves other palette entries of the same colour drawn.
    if (sprite.indexed) return {std::nullopt, sprite.palettized.pixels[0]};
    return {ColourAt(sprite, 0), std::nullopt};
}

[[noreturn]] void LibraryRefused(const char* what, PictureError error) {
    throw Error(std::string("the picture library refused ") + what + ": " + PictureErrorText(error));
}

// The library call has already run as this function's argument; what happens here is turning a
// failure into an Error that names the part being drawn.
void Draw(const char* what, PictureError error) {
    if (error != PICTURE_OK) LibraryRefused(what, error);
}

// How many frames a transition takes: the first draws the starting pattern,
// each one after it the pattern one StepMask further, the last the full one.
uint32_t TransitionFrames(uint32_t mode, uint32_t pattern) {
    const uint32_t full = mode == kMaskReveal ? kFullReveal : 0;
    // This overwrites the library's global MaskPattern and MaskSteps, and the loop leaves them at
    // their end values. RenderTransition therefore sets the effect again before drawing.
    SetMaskEffect(mode, pattern, kMaskSteps);
    uint32_t frames = 1;
    // Ends at the full pattern for the mode, 0xFFFF for reveal and 0 for hide, or when the steps
    // run out. A start on the full pattern gives a single frame.
    while ((MaskPattern & kPatternBits) != full && MaskSteps != 0) {
        StepMask();
        ++frames;
    }
    return frames;
}

uint32_t StartPattern(const AnimateSettings& settings) {
    // Without a given pattern, a reveal starts from nothing and a hide from everything.
    return settings.pattern.value_or(settings.maskMode == kMaskReveal ? 0 : kFullReveal);
}

// The widest window a wave leaves inside a picture `width` wide: its rows
// move up to `margin` pixels each way and must stay inside their own row.
uint32_t WaveMargin(int32_t amplitude) { return uint32_t(std::llabs(int64_t(amplitude)) / 10); }

AnimationPlan PlanWave(const AnimateSettings& settings, const IndexedImage& picture) {
    const uint64_t margin = WaveMargin(settings.amplitude);
    // Amplitude 50 gives a margin of 5, so a picture 100 wide leaves 90, cut to 88 as a multiple
    // of 4. The comparison comes first because the unsigned subtraction must not go below zero.
    const uint32_t widest = picture.width > 2 * margin ? uint32_t(picture.width - 2 * margin) & ~3u : 0;
    if (widest < 4)
        throw Error("a wave of amplitude " + std::to_string(settings.amplitude) + " moves rows up to " +
                    std::to_string(margin) + " pixels each way, which leaves no window in a picture " +
                    std::to_string(picture.width) + " pixels wide");
    const FrameSize window = settings.size.value_or(FrameSize{widest, picture.height});
    if (window.width > widest || window.height > picture.height)
        throw Error("a window of " + SizeText(window.width, window.height) + " does not fit: the wave leaves at most " +
                    SizeText(widest, picture.height) + " of this " + SizeText(picture) + " picture");
    // Centring keeps the margin on both sides: 88 of 100 starts at x 6, and rows move up to 5. The
    // check above guarantees this for a chosen size too.
    return {window, settings.frames.value_or(kDefaultWaveFrames), (picture.width - window.width) / 2,
            (picture.height - window.height) / 2};
}

// Two columns (8 pixels) a frame, rounded up: the default pace of the sprite
// and the scroll.
uint32_t FramesForColumns(uint32_t columns) { return std::max<uint32_t>(1, (columns + 1) / 2); }

void RenderTransition(const AnimateSettings& settings, const std::vector<IndexedImage>& pictures,
                      const AnimationPlan& plan, const PictureTarget& target, const std::function<void(uint32_t, uint16_t)>& deliver) {
    // Both modes lead from the first picture to the second. A reveal brings the second in over the
    // first; a hide takes the first away from over the second.
    const bool hide = settings.maskMode == kMaskHide;
    const std::vector<uint8_t> under = EncodeBlock(pictures[hide ? 1 : 0]);
    const std::vector<uint8_t> over = EncodeBlock(pictures[hide ? 0 : 1]);
    SetMaskEffect(settings.maskMode, StartPattern(settings), kMaskSteps);
    for (uint32_t f = 0; f < plan.frames; ++f) {
        // The lower picture is redrawn in each frame because the buffer still holds the last one,
        // whose masked pixels would otherwise remain where the mask leaves gaps.
        Draw("the picture under the mask", DrawRleChecked(&target, under.data(), under.size()));
        Draw("the masked picture", DrawRleMaskedChecked(&target, over.data(), over.size()));
        // The first and last frames, which show the ends of the transition, get the hold time and
        // those between them the normal delay.
        deliver(f, f == 0 || f + 1 == plan.frames ? settings.hold : settings.delay);
    }
}

void RenderWave(const AnimateSettings& settings, const IndexedImage& picture, const AnimationPlan& plan,
                const PictureTarget& target, const std::function<void(uint32_t, uint16_t)>& deliver) {
    // The wave drawing takes an unpacked block, unlike the other effects, which draw run-length
    // blocks. It is built once because only the phase changes between frames.
    const std::vector<uint8_t> raw = EncodeRawBlock(picture);
    for (uint32_t f = 0; f < plan.frames; ++f) {
        Draw("the wave", DrawRawWaveChecked(&target, raw.data(), raw.size(), plan.windowX, plan.windowY,
                                            plan.frame.width, plan.frame.height, settings.amplitude,
                                            settings.phaseStep, WavePhase(f, plan.frames)));
        deliver(f, settings.delay);
    }
}

void RenderSprite(const AnimateSettings& settings, const std::vector<IndexedImage>& pictures,
                  const AnimationPlan& plan, const PictureTarget& target, const std::function<void(uint32_t, uint16_t)>& deliver) {
    const IndexedImage& background = pictures[0];
    const IndexedImage& sprite = pictures[1];
    const std::vector<uint8_t> backgroundBlock = EncodeBlock(background);
    const std::vector<uint8_t> spriteBlock = EncodeBlock(sprite);
    // Signed 64-bit, because the sprite's position can be negative and is compared with these.
    const auto width = int64_t(background.width), height = int64_t(background.height);
    for (uint32_t f = 0; f < plan.frames; ++f) {
        Draw("the background", DrawRleChecked(&target, backgroundBlock.data(), backgroundBlock.size()));
        const SpritePlace at = SpritePath(f, plan.frames, plan.frame, {sprite.width, sprite.height});
        // The part of the sprite on the background, in whole columns (x is
        // a multiple of 4, as are both widths).
        const int64_t left = std::max<int64_t>(at.x, 0), right = std::min<int64_t>(at.x + sprite.width, width);
        const int64_t top = std::max<int64_t>(at.y, 0), bottom = std::min<int64_t>(at.y + sprite.height, height);
        // At frame 0 a sprite 32 wide stands at x -32, so left and right are both 0 and there is
        // nothing to draw.
        if (left < right && top < bottom) {
            PictureTarget place = target;
            // The offset of the visible part's top-left pixel. The plan makes the frame as large
            // as the background, so the background's width is also the buffer's row length.
            place.origin = size_t(top * width + left);
            // The key index travels in the top byte. The clip is given in the sprite's own
            // coordinates: at x -8 it starts 8 pixels in and is 8 narrower.
            Draw("the sprite", DrawRleKeyedClippedChecked(uint32_t(kSpareIndex) << 24, &place, spriteBlock.data(),
                                                          spriteBlock.size(), uint32_t(left - at.x),
                                                          uint32_t(top - at.y), uint32_t(right - left),
                                                          uint32_t(bottom - top)));
        }
        deliver(f, settings.delay);
    }
}

void RenderScroll(const AnimateSettings& settings, const IndexedImage& picture, const AnimationPlan& plan,
                  const PictureTarget& target, const std::function<void(uint32_t, uint16_t)>& deliver) {
    const std::vector<uint8_t> block = EncodeBlock(picture);
    for (uint32_t f = 0; f < plan.frames; ++f) {
        // Only the window's x changes from frame to frame; its y stays as planned.
        Draw("the window", DrawRleClippedChecked(&target, block.data(), block.size(),
                                                 ScrollX(f, plan.frames, picture.width), plan.windowY,
                                                 plan.frame.width, plan.frame.height));
        deliver(f, settings.delay);
    }
}

}  // namespace

std::optional<Effect> EffectNamed(const std::string& name) {
    // Names are compared through EffectName, so the two functions cannot disagree. A new effect
    // must be added to this list as well as to the switch.
    for (Effect e : {Effect::Transition, Effect::Wave, Effect::Sprite, Effect::Scroll})
        if (name == EffectName(e)) return e;
    return std::nullopt;
}

const char* EffectName(Effect effect) {
    switch (effect) {
    case Effect::Transition:
        return "transition";
    case Effect::Wave:
        return "wave";
    case Effect::Sprite:
        return "sprite";
    case Effect::Scroll:
        return "scroll";
    }
    return "?";
}

uint32_t EffectInputs(Effect effect) { return effect == Effect::Transition || effect == Effect::Sprite ? 2 : 1; }

// The data's signature decides the format, not a file name. Either way the pixel limit applies,
// and the result is a PngPicture, so later steps need not know the source.
PngPicture ReadInputPicture(const std::vector<uint8_t>& data, uint64_t maxPixels) {
    PngPicture out;
    if (IsPng(data)) {
        out = DecodePng(data, maxPixels);
    } else {
        CheckedPicture checked;
        try {
            checked = CheckPicture(data, PictureKind::Detect);
        } catch (const Error& e) {
            // The data was not a PNG either, so the checker's reason is wrapped in a message that
            // covers both formats.
            throw Error(std::string("neither a PNG nor a picture file: ") + e.what());
        }
        // A valid picture file; drawing it may still pass the limit.
        out.indexed = true;
        out.palettized = DrawPicture(checked, maxPixels).image;
        out.paletteSize = 256;
    }
    // Checked for both formats, since the renderers later encode the pictures as blocks.
    CheckBlockSize(WidthOf(out), HeightOf(out));
    return out;
}

// Several pictures are stacked and fitted in one go, so that an index means the same colour in
// each of them; frames that mix two pictures depend on this. A single picture needs no stacking.
std::vector<IndexedImage> FitTogether(const std::vector<PngPicture>& pictures, const ProgressFn& progress) {
    if (pictures.size() == 1) return {ToPictureColours(pictures[0], progress)};
    const IndexedImage fitted = ToPictureColours(Stack(pictures), progress);
    std::vector<IndexedImage> out;
    uint32_t top = 0;
    for (const PngPicture& p : pictures) {
        IndexedImage part{WidthOf(p), HeightOf(p), {}, fitted.palette};
        part.pixels.reserve(size_t(part.width) * part.height);
        for (uint32_t y = 0; y < part.height; ++y) {
            // Rows lie fitted.width apart in the stack, but only the part's own width is copied,
            // which drops the padding Stack added.
            const auto row = fitted.pixels.begin() + ptrdiff_t(size_t(top + y) * fitted.width);
            part.pixels.insert(part.pixels.end(), row, row + part.width);
        }
        top += part.height;
        out.push_back(std::move(part));
    }
    return out;
}

// Works in three steps: mark the key pixels on the original sprite, fit both pictures with those
// pixels disguised, then write the spare index over them.
std::vector<IndexedImage> FitSpriteScene(const PngPicture& background, const PngPicture& sprite,
                                         const std::optional<KeyColour>& key, const ProgressFn& progress) {
    const KeyColour k = ResolveKey(sprite, key);
    const size_t pixels = size_t(WidthOf(sprite)) * HeightOf(sprite);
    std::vector<bool> keyed(pixels);
    for (size_t i = 0; i < pixels; ++i)
        keyed[i] = k.index ? sprite.palettized.pixels[i] == *k.index : ColourAt(sprite, i) == *k.colour;

    // The first pixel that is not keyed; its value stands in for the key pixels during the fit.
    const auto firstSeen = std::find(keyed.begin(), keyed.end(), false);
    // A key that matches nothing or everything is reported as an error here, before the fitting
    // work starts.
    if (std::find(keyed.begin(), keyed.end(), true) == keyed.end())
        throw Error("the key " + KeyText(k) + " does not occur in the sprite");
    if (firstSeen == keyed.end())
        throw Error("every pixel of the sprite has the key " + KeyText(k) + ": nothing of it would be drawn");

    // The key pixels take the colour of a pixel that is drawn, so that they
    // claim no palette entry of their own.
    PngPicture drawn = sprite;
    const size_t stand = size_t(firstSeen - keyed.begin());
    for (size_t i = 0; i < pixels; ++i) {
        if (!keyed[i]) continue;
        if (drawn.indexed) {
            drawn.palettized.pixels[i] = sprite.palettized.pixels[stand];
        } else {
            std::copy_n(sprite.rgb.rgb.begin() + ptrdiff_t(3 * stand), 3, drawn.rgb.rgb.begin() + ptrdiff_t(3 * i));
        }
    }
    std::vector<IndexedImage> fitted = FitTogether({background, drawn}, progress);
    // This must follow the fit, which assigns the indices. FitTogether returns the sprite in its
    // own size, so i still names the same pixel, and RenderSprite passes kSpareIndex as the key to
    // leave out.
    for (size_t i = 0; i < pixels; ++i)
        if (keyed[i]) fitted[1].pixels[i] = kSpareIndex;
    return fitted;
}

AnimationPlan PlanAnimation(const AnimateSettings& settings, const std::vector<IndexedImage>& pictures) {
    // at() throws when too few pictures are given, instead of reading past the vector.
    const IndexedImage& first = pictures.at(0);
    switch (settings.effect) {
    case Effect::Transition: {
        const IndexedImage& second = pictures.at(1);
        if (first.width != second.width || first.height != second.height)
            throw Error("a transition needs two pictures of one size; these are " + SizeText(first) + " and " +
                        SizeText(second));
        // The frame count follows from the mask pattern alone; settings.frames is not used for a
        // transition.
        return {{first.width, first.height}, TransitionFrames(settings.maskMode, StartPattern(settings))};
    }
    case Effect::Wave:
        return PlanWave(settings, first);
    case Effect::Sprite: {
        const IndexedImage& sprite = pictures.at(1);
        if (sprite.width > first.width || sprite.height > first.height)
            throw Error("the sprite (" + SizeText(sprite) + ") is larger than the background (" + SizeText(first) + ")");
        // The path is as long as both widths together: a background of 320 and a sprite of 32 make
        // 88 columns, so 44 frames by default.
        return {{first.width, first.height},
                settings.frames.value_or(FramesForColumns((first.width + sprite.width) / 4))};
    }
    case Effect::Scroll: {
        const FrameSize window = settings.size.value_or(FrameSize{first.width, first.height});
        if (window.width > first.width || window.height > first.height)
            throw Error("a window of " + SizeText(window.width, window.height) + " does not fit in this " +
                        SizeText(first) + " picture");
        // The planned x is 0 because ScrollX supplies it for each frame. A picture 320 wide has 80
        // columns and gets 40 frames by default.
        return {window, settings.frames.value_or(FramesForColumns(first.width / 4)), 0,
                (first.height - window.height) / 2};
    }
    }
    throw Error("unknown effect");
}

// With 32 frames the phase rises by 64 a frame and ends at 1984. The full turn of 2048 would
// repeat frame 0, so a looped animation runs on evenly. frames must not be 0.
uint32_t WavePhase(uint32_t frame, uint32_t frames) {
    // Whole table pairs, so that every row of every frame reads a cosine
    // entry when the phase step is a multiple of 8.
    return 8 * uint32_t(uint64_t(kTablePairs) * frame / frames);
}

// Steps in whole columns of 4 pixels: for width 320 and 40 frames, frame 1 starts at 8 and frame
// 39 at 312. The 64-bit product cannot overflow before the division.
uint32_t ScrollX(uint32_t frame, uint32_t frames, uint32_t pictureWidth) {
    return 4 * uint32_t(uint64_t(pictureWidth / 4) * frame / frames);
}

SpritePlace SpritePath(uint32_t frame, uint32_t frames, FrameSize background, FrameSize sprite) {
    // From just off the left edge to just off the right, in whole columns,
    // rising and falling by a third of the free height on one turn of the
    // library's sine.
    const int64_t travel = (int64_t(background.width) + sprite.width) / 4;
    // For widths 320 and 32 over 44 frames, x runs from -32 at frame 0 to 312 at frame 43.
    // Position 320, fully off the right edge, is not reached.
    const int64_t x = 4 * (travel * frame / frames) - sprite.width;
    const int64_t pair = int64_t(kTablePairs) * frame / frames;
    const int64_t room = int64_t(background.height) - sprite.height;
    // The odd entries of the table are the sines, scaled by 1000. With a free height of 90 the
    // middle is 45, and an entry of 1000 gives 45 - 30 = 15, so a positive sine moves the sprite
    // up.
    const int64_t y = room / 2 - room / 3 * CosSinTable[2 * pair + 1] / 1000;
    return {int32_t(x), int32_t(y)};
}

void RenderAnimation(const AnimateSettings& settings, const std::vector<IndexedImage>& pictures,
                     const AnimationPlan& plan, const FrameSink& sink, const ProgressFn& progress) {
    // One buffer serves the whole animation, and the target points straight into it, so it must
    // not be resized while drawing.
    std::vector<uint8_t> frame(size_t(plan.frame.width) * plan.frame.height);
    const PictureTarget target{frame.data(), frame.size(), 0, int32_t(plan.frame.width)};
    const std::function<void(uint32_t, uint16_t)> deliver = [&](uint32_t f, uint16_t delay) {
        // The sink gets the shared buffer itself, which the next frame overwrites; a sink that
        // keeps frames must copy them. Progress is reported after the sink returns, and its
        // callback may be empty.
        sink(frame, delay);
        if (progress) progress(f + 1, plan.frames);
    };
    switch (settings.effect) {
    case Effect::Transition:
        return RenderTransition(settings, pictures, plan, target, deliver);
    case Effect::Wave:
        return RenderWave(settings, pictures.at(0), plan, target, deliver);
    case Effect::Sprite:
        return RenderSprite(settings, pictures, plan, target, deliver);
    case Effect::Scroll:
        return RenderScroll(settings, pictures.at(0), plan, target, deliver);
    }
}

// Ten frames in 4 columns take 3 rows, with gutters between cells but none at the outer edges.
// Both columns and plan.frames must be at least 1, as across is a divisor.
FrameSize SheetSize(const AnimationPlan& plan, uint32_t columns) {
    const uint64_t across = std::min(columns, plan.frames);
    const uint64_t down = (plan.frames + across - 1) / across;
    const uint64_t width = across * plan.frame.width + (across - 1) * kSheetGutter;
    const uint64_t height = down * plan.frame.height + (down - 1) * kSheetGutter;
    // The sizes are held in 64 bits up to this check, so a large sheet is refused rather than
    // wrapped to a small number.
    if (width > 65535 || height > 65535)
        throw Error("the contact sheet would be " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels, more than a PNG here may hold (65535 a side): choose fewer --frames or other --columns");
    return {uint32_t(width), uint32_t(height)};
}

uint32_t DefaultSheetColumns(uint32_t frames) {
    // Rounding the square root up makes the grid about as wide as it is high in cells: 10 frames
    // give 4 columns. The lower bound keeps 0 frames from giving 0 columns.
    return std::max<uint32_t>(1, uint32_t(std::ceil(std::sqrt(double(frames)))));
}

void PasteFrame(IndexedImage& sheet, const AnimationPlan& plan, uint32_t columns, uint32_t index,
                const std::vector<uint8_t>& pixels) {
    // The same clamp as in SheetSize, so the cells land where that size allows for them. With 4
    // across, index 5 goes to the second column of the second row.
    const uint32_t across = std::min(columns, plan.frames);
    const size_t left = size_t(index % across) * (plan.frame.width + kSheetGutter);
    const size_t top = size_t(index / across) * (plan.frame.height + kSheetGutter);
    // The sheet's pixels must already have their full size, as rows are copied over existing ones.
    // Gutters and unused cells keep whatever the caller filled them with.
    for (uint32_t y = 0; y < plan.frame.height; ++y)
        std::copy_n(pixels.begin() + ptrdiff_t(size_t(y) * plan.frame.width), plan.frame.width,
                    sheet.pixels.begin() + ptrdiff_t((top + y) * sheet.width + left));
}

}  // namespace pictool
