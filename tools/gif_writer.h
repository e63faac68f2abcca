// gif_writer.h - animated GIFs of 8-bit frames that share one palette, built
// in memory through giflib.
//
// The palette goes into the file once, as the global colour table of 256
// entries, so every frame keeps its palette indices exactly. The first frame
// is written whole; each later one only as the rectangle of pixels that
// changed, with the unchanged pixels inside it written in a transparent index
// that the frames never use, and left in place for the next frame. A viewer
// that composes the frames so shows exactly the frames given. The GIF loops
// for ever.
#ifndef M42_TOOLS_GIF_WRITER_H
#define M42_TOOLS_GIF_WRITER_H

#include <cstdint>
#include <vector>

#include "image.h"

struct GifFileType;

namespace pictool {

struct GifWriter {
    // Starts a GIF of frames `width` x `height` (1..65535 each). Unchanged
    // pixels are written in `spareIndex`; a frame whose changed rectangle
    // holds that index itself is written without transparency.
    GifWriter(uint32_t width, uint32_t height, const Palette& palette, uint8_t spareIndex);
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Adds a frame of width * height palette indices, row-major, top row
    // first, shown for `delay` hundredths of a second.
    void AddFrame(const std::vector<uint8_t>& pixels, uint16_t delay);

    // Ends the file and returns its bytes; the writer takes no more frames.
    std::vector<uint8_t> Finish();

    uint32_t width, height;
    uint8_t spareIndex;
    std::vector<uint8_t> bytes;     // the file so far
    std::vector<uint8_t> previous;  // the last frame added
    GifFileType* gif = nullptr;
};

}  // namespace pictool

#endif
