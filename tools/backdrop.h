// backdrop.h - the launcher's background picture, drawn procedurally.
#ifndef M42_TOOLS_BACKDROP_H
#define M42_TOOLS_BACKDROP_H

#include <cstdint>

#include "image.h"

namespace backdrop {

constexpr uint32_t kWidth = 580;   // the launcher's picture
constexpr uint32_t kHeight = 440;

// A moonlit lake at dusk: banded twilight sky with stars, the moon and its
// halo, layered mountain ranges, pine-covered shores and the reflection of it
// all in the water. The layout scales with the size (any size from 16 x 16);
// `samples` is the anti-aliasing grid per pixel side (1 = none).
pictool::RgbImage Draw(uint32_t width, uint32_t height, int samples = 3);

}  // namespace backdrop

#endif
