// rle_encoder.h - writing column-RLE picture blocks, raw picture blocks and
// the BACKCG resource.
//
// The encoder folds every stretch of equal cells down a column into runs:
//
//   1 cell            literal                          4 bytes
//   2..256 cells      literal, marker, count n-1       9 bytes
//   257..512 cells    literal, marker, 0, n-257        10 bytes
//   more              a run of 512, then the rest anew with a literal
//
// Two equal cells are never written as two literals: after a literal, equal
// bytes are always read as a run marker.
#ifndef M42_TOOLS_RLE_ENCODER_H
#define M42_TOOLS_RLE_ENCODER_H

#include <cstdint>
#include <vector>

#include "image.h"

namespace pictool {

constexpr uint32_t kLongestRun = 512;  // cells of one run: literal + 511 repeats

// Layout of the background picture resource.
constexpr uint32_t kPaletteBytes = 768;        // 256 x (blue, green, red)
constexpr uint32_t kDirectoryOffset = 768;     // u32 number of picture entries
constexpr uint32_t kOffsetListOffset = 772;    // u32 offsets, counted from here
constexpr uint32_t kFirstEntryOffset = 776;    // picture entry 0: two reserved u16
constexpr uint32_t kPictureBlockOffset = 780;  // its picture block

// Throws Error unless a picture of this size can be a picture block: width
// 4..65535 and a multiple of 4, height 1..65535.
void CheckBlockSize(uint32_t width, uint32_t height);

// The picture block of an indexed picture (its palette is not used).
std::vector<uint8_t> EncodeBlock(const IndexedImage& image);

// The raw picture block of an indexed picture: width, height, then the rows
// top to bottom (its palette is not used). Same size limits as a block.
std::vector<uint8_t> EncodeRawBlock(const IndexedImage& image);

// The background picture resource: the BGR palette, a directory of one
// entry at offset 4, the entry's two zero reserved fields, the block.
std::vector<uint8_t> EncodeResource(const IndexedImage& image);

}  // namespace pictool

#endif
