// picture_info.h - what `pictool info` and `pictool check` say about a file.
#ifndef M42_TOOLS_PICTURE_INFO_H
#define M42_TOOLS_PICTURE_INFO_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"
#include "picture_reader.h"

namespace pictool {

// How a column-RLE picture block codes its cells, and the colour indices
// its cells hold.
struct RunStatistics {
    uint64_t cells = 0;          // (width >> 2) x height
    uint64_t literalCells = 0;   // cells written out, a run's first cell included
    uint64_t runs = 0;           // literal + marker + count
    uint64_t countOneRuns = 0;   // runs with count byte 1 (two equal cells)
    uint64_t twoByteCounts = 0;  // runs with count byte 0 and a second byte
    uint32_t longestRun = 0;     // cells of the longest run (1 + its count), 0 without runs
    std::array<bool, 256> colours{};  // the indices its pixels use
};

// Walks the columns of a block that CheckRleBlock accepted as `info`: one
// pass over its bytes, nothing drawn.
RunStatistics CountRuns(const uint8_t* block, const PictureInfo& info);

// The report of `pictool info`: kind, size, columns, colour indices used,
// run statistics (column-RLE blocks) and bytes, for every entry of a
// resource (entries that share one are named once). Nothing is drawn: the
// work and memory grow with the file. Throws Error as CheckPicture and
// CheckPictureFile do.
std::string DescribePictureFile(const std::vector<uint8_t>& data, PictureKind kind);

// The one-line verdict of `pictool check` for valid data (every entry of a
// resource is checked); throws Error naming the fault otherwise.
std::string CheckPictureFile(const std::vector<uint8_t>& data, PictureKind kind);

}  // namespace pictool

#endif
