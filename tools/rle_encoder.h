// rle_encoder.h - writing column-RLE picture blocks (through the library's
// EncodeRleBlock, which picture.h describes), raw picture blocks and the
// BACKCG resource.
#ifndef M42_TOOLS_RLE_ENCODER_H
#define M42_TOOLS_RLE_ENCODER_H

#include <cstdint>
#include <vector>

#include "image.h"

namespace pictool {

// Layout of the background picture resource.
constexpr uint32_t kPaletteBytes = 768;        // 256 x (blue, green, red)
constexpr uint32_t kDirectoryOffset = 768;     // u32 number of picture entries
constexpr uint32_t kOffsetListOffset = 772;    // u32 offsets, counted from here
constexpr uint32_t kFirstEntryOffset = 776;    // picture entry 0: two reserved u16
constexpr uint32_t kPictureBlockOffset = 780;  // its picture block

// Throws Error unless a picture of this size can be a picture block: width
// 4..65535 and a multiple of 4, height 1..65535.
void CheckBlockSize(uint32_t width, uint32_t height);

// The picture block of an indexed picture (its palette is not used), by
// EncodeRleBlock.
std::vector<uint8_t> EncodeBlock(const IndexedImage& image);

// The raw picture block of an indexed picture: width, height, then the rows
// top to bottom (its palette is not used). Same size limits as a block.
std::vector<uint8_t> EncodeRawBlock(const IndexedImage& image);

// The background picture resource: the BGR palette, a directory of one
// entry at offset 4, the entry's two zero reserved fields, the block.
std::vector<uint8_t> EncodeResource(const IndexedImage& image);

}  // namespace pictool

#endif
