// animate.h - the picture library's effects rendered frame by frame, for
// `pictool animate`.
//
// Every frame is drawn by the library's own entry points, as an engine would
// draw it, into a buffer of the frame's size:
//
//   transition  A, then B through the stipple mask (DrawRle, then
//               DrawRleMaskedChecked, which steps the mask); in hide mode B,
//               then A through the shrinking mask. Frames run until one has
//               been drawn with the full pattern (0xFFFF revealing, 0
//               hiding): at most nine.
//   wave        a window of the picture as a raw block, each row shifted by
//               the library's cosine table (DrawRawWaveChecked); one full turn
//               of phases over the frames.
//   sprite      the background (DrawRleChecked), then the sprite with its key
//               colour left out (DrawRleKeyedClippedChecked), clipped at the
//               background's edges; it enters at the left edge, crosses on
//               an arc and leaves at the right edge.
//   scroll      a window moving right across the picture by whole columns,
//               wrapping past its right edge (DrawRleClippedChecked); one
//               full turn over the frames.
//
// The pictures come from PNGs or the project's picture files and are fitted
// together into one palette, with the colour fitting of `pictool resource`:
// every pixel of every picture lands in indices 10..245, so the other indices
// are free for the sprite's key colour, the GIF's transparent index and the
// contact sheet's gutter.
#ifndef M42_TOOLS_ANIMATE_H
#define M42_TOOLS_ANIMATE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image.h"
#include "progress.h"

namespace pictool {

enum class Effect { Transition, Wave, Sprite, Scroll };

// The effect named on the command line, or nullopt.
std::optional<Effect> EffectNamed(const std::string& name);
const char* EffectName(Effect effect);
// How many input pictures the effect takes: 2 for transition and sprite.
uint32_t EffectInputs(Effect effect);

// An index that no fitted pixel uses (fitting fills only 10..245): the
// sprite's key pixels get it, and the GIF writes unchanged pixels in it.
constexpr uint8_t kSpareIndex = 0;

constexpr uint32_t kMaskReveal = 1;
constexpr uint32_t kMaskHide = 2;

// The sprite's key colour: a colour, or an index of the sprite's own palette.
struct KeyColour {
    std::optional<Rgb> colour;
    std::optional<uint8_t> index;
};

struct FrameSize {
    uint32_t width = 0, height = 0;
};

// Everything the command line can set; each effect reads its own part.
struct AnimateSettings {
    Effect effect = Effect::Transition;
    uint16_t delay = 8;                // hundredths of a second per frame
    std::optional<uint32_t> frames;    // wave, sprite, scroll
    std::optional<FrameSize> size;     // wave and scroll: the window
    uint16_t hold = 100;               // transition: its first and last frames
    uint32_t maskMode = kMaskReveal;   // transition
    std::optional<uint16_t> pattern;   // transition: 0x0000 revealing, 0xFFFF hiding
    int32_t amplitude = 80;            // wave: tenths of a pixel
    int32_t phaseStep = 32;            // wave: table offset added per row
    std::optional<KeyColour> key;      // sprite: the top-left pixel's colour
};

constexpr uint32_t kDefaultWaveFrames = 32;
constexpr uint32_t kMaxFrames = 10000;

// A PNG (by its signature) or a picture file of the project (a resource or
// a column-RLE block), as a PngPicture: picture files arrive indexed with
// their palette (a bare block with a grey ramp). Either is refused above
// `maxPixels` pixels before it is read into memory, as `pictool png` and
// `pictool resource` refuse them. A picture of a size no picture block can
// have is refused too (CheckBlockSize). Throws Error.
PngPicture ReadInputPicture(const std::vector<uint8_t>& data, uint64_t maxPixels);

// Fits the pictures into one palette: palette pictures that share a palette
// keep it when their pixels already lie in 10..245 (else they are
// renumbered), anything else is quantised together, so the palette serves
// all of them at once. Returns them in the same order.
std::vector<IndexedImage> FitTogether(const std::vector<PngPicture>& pictures, const ProgressFn& progress = {});

// Fits the background and the sprite together, the sprite's key pixels set
// aside first: they take no palette entry and come back as kSpareIndex.
// The key defaults to the sprite's top-left pixel (its index for a palette
// sprite, its colour otherwise). Throws Error when the key does not occur in
// the sprite, names an index of a sprite without a palette, or covers the
// whole sprite.
std::vector<IndexedImage> FitSpriteScene(const PngPicture& background, const PngPicture& sprite,
                                         const std::optional<KeyColour>& key, const ProgressFn& progress = {});

// What an animation will be: its frame size and count.
struct AnimationPlan {
    FrameSize frame;
    uint32_t frames = 0;
    // wave and scroll: the window's top-left corner in the picture
    uint32_t windowX = 0, windowY = 0;
};

// Checks the fitted pictures against the settings and plans the frames.
// Throws Error for sizes that do not fit (a transition's pictures of
// different sizes, a sprite larger than its background, a window larger
// than the picture or than the wave's amplitude leaves).
AnimationPlan PlanAnimation(const AnimateSettings& settings, const std::vector<IndexedImage>& pictures);

// Where each frame takes its pictures.
uint32_t WavePhase(uint32_t frame, uint32_t frames);                         // a multiple of 8 below 2048
uint32_t ScrollX(uint32_t frame, uint32_t frames, uint32_t pictureWidth);  // a multiple of 4
struct SpritePlace {
    int32_t x = 0, y = 0;  // the sprite's top-left pixel on the background; x a multiple of 4
};
SpritePlace SpritePath(uint32_t frame, uint32_t frames, FrameSize background, FrameSize sprite);

// Draws the frames in order and hands each to `sink` with its delay.
using FrameSink = std::function<void(const std::vector<uint8_t>& pixels, uint16_t delay)>;
void RenderAnimation(const AnimateSettings& settings, const std::vector<IndexedImage>& pictures,
                     const AnimationPlan& plan, const FrameSink& sink, const ProgressFn& progress = {});

// The contact sheet: frames left to right, top to bottom, `columns` to a
// row, kSheetGutter pixels of kSpareIndex between them.
constexpr uint32_t kSheetGutter = 4;
FrameSize SheetSize(const AnimationPlan& plan, uint32_t columns);  // throws Error above 65535 a side
uint32_t DefaultSheetColumns(uint32_t frames);                     // about a square of frames
// Copies frame number `index` into its place on a sheet of SheetSize.
void PasteFrame(IndexedImage& sheet, const AnimationPlan& plan, uint32_t columns, uint32_t index,
                const std::vector<uint8_t>& pixels);

}  // namespace pictool

#endif
