// quantize.h - fitting a picture into the background picture's colours.
//
// The launcher hands palette entries 0..9 and 246..255 to the system's static
// colours, so a background picture's pixels may use only indices 10..245:
// at most 236 colours. The other twenty entries are left black. Why this is
// written here rather than taken from a library (libimagequant), and how the
// two compare: colour-fitting.md.
#ifndef M42_TOOLS_QUANTIZE_H
#define M42_TOOLS_QUANTIZE_H

#include <cstdint>

#include "image.h"
#include "progress.h"

namespace pictool {

constexpr uint32_t kFirstPictureColour = 10;
constexpr uint32_t kLastPictureColour = 245;
constexpr uint32_t kPictureColours = kLastPictureColour - kFirstPictureColour + 1;  // 236

// A decoded PNG as a picture in indices 10..245. A palette PNG whose pixels
// use at most 236 indices keeps its colours exactly: its indices stay as they
// are when they already lie in 10..245, else the used ones are renumbered
// from 10 upwards in their order. Anything else is quantised.
IndexedImage ToPictureColours(const PngPicture& png, const ProgressFn& progress = {});

// Reduces an RGB picture to at most 236 colours in indices 10..245. A picture
// with no more distinct colours than that keeps them exactly; otherwise the
// palette comes from a variance-minimising median cut refined by a few
// k-means passes, and every pixel takes its nearest palette colour (no
// dithering, which would break the vertical runs the picture format folds).
// `progress` hears of each stage, in hundredths of the whole.
IndexedImage QuantizeRgb(const RgbImage& image, const ProgressFn& progress = {});

}  // namespace pictool

#endif
