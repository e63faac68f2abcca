// lz_file.h - whole files through the LZ compressor and the checked decoder.
//
// The stream format has no length and no end mark, so a file holds the
// stream alone and is decoded until its last byte: the decoded size is found
// first by walking the stream's items (DecodedSize), then the stream is
// decoded into a buffer of exactly that size with the output bounds set.
#ifndef M42_TOOLS_LZ_FILE_H
#define M42_TOOLS_LZ_FILE_H

#include <cstdint>
#include <optional>
#include <vector>

#include "image.h"
#include "picture.h"
#include "progress.h"

namespace pictool {

// The stream of `data` at LZ_LEVEL_FAST or LZ_LEVEL_BEST. Throws Error when
// the compressor refuses (input too large, out of memory).
std::vector<uint8_t> CompressBytes(const std::vector<uint8_t>& data, int32_t level, const ProgressFn& progress = {});

// The number of bytes the stream decodes to: its literals and the lengths of
// its complete back-references. Reads nothing but `stream`.
size_t DecodedSize(const std::vector<uint8_t>& stream);

// The most any stream of `streamBytes` bytes can decode to: a flag byte
// announcing eight back-references of 16 bytes each, 17 bytes for 128, and
// in the rest of the stream a flag byte, as many 2-byte references as fit
// and a literal in an odd byte left over.
uint64_t MaxDecodedSize(uint64_t streamBytes);

// Decodes a whole stream with the checked decoder, in chunks of 64 KiB.
// With `expectedSize` the output must come to exactly that many bytes (an
// expected size beyond MaxDecodedSize is refused before anything is
// allocated); without, it is DecodedSize(stream). Throws Error naming the
// output offset
// for a back-reference that reaches before the start, a stream that ends
// inside a back-reference, or one that does not match `expectedSize`.
std::vector<uint8_t> DecompressBytes(const std::vector<uint8_t>& stream, std::optional<size_t> expectedSize = {},
                                     const ProgressFn& progress = {});

}  // namespace pictool

#endif
