// picture_reader.h - turning a BACKCG resource or a bare picture block back
// into an indexed picture, after the picture library has checked it.
#ifndef M42_TOOLS_PICTURE_READER_H
#define M42_TOOLS_PICTURE_READER_H

#include <cstdint>
#include <vector>

#include "image.h"

namespace pictool {

enum class PictureKind { Detect, Resource, Block };

struct DecodedPicture {
    PictureKind kind = PictureKind::Detect;  // what the data turned out to be
    IndexedImage image;
    size_t unusedBytes = 0;  // bytes after the picture block's last column
};

// Checks the data as the given kind (Detect: a resource if it parses as one,
// else a bare block) and draws it with DrawRle. A resource brings its
// palette; a bare block gets a grey ramp (index i = grey level i). Pixels of
// a width that is not a multiple of 4 that no column covers stay index 0.
// Throws Error with the checker's reason when the data is not a valid picture.
DecodedPicture DecodePicture(const std::vector<uint8_t>& data, PictureKind kind);

}  // namespace pictool

#endif
