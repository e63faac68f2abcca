// gif_writer.h - animated GIFs of 8-bit frames that share one palette,
// written through giflib into a byte sink frame by frame.
//
// The palette goes into the file once, as the global colour table of 256
// entries, so every frame keeps its palette indices exactly. The first frame
// is written whole; each later one only as the rectangle of pixels that
// changed, with the unchanged pixels inside it written in a transparent index
// that the frames never use, and left in place for the next frame. A viewer
// that composes the frames so shows exactly the frames given. The GIF loops
// for ever.
//
// The bytes go to the sink as they are made: the header when the writer is
// made, each frame once it is added (and, for a large frame, every
// kGifSinkChunk bytes on the way), the trailer at Finish. The writer holds
// the last frame and at most one chunk of bytes, however many frames there
// are. An exception from the sink never passes through giflib's C frames:
// the writer stops writing and throws it again from the call that was
// writing, and never calls the sink after that.
#ifndef M42_TOOLS_GIF_WRITER_H
#define M42_TOOLS_GIF_WRITER_H

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "image.h"

struct GifFileType;

namespace pictool {

using GifSink = std::function<void(std::span<const uint8_t>)>;

constexpr size_t kGifSinkChunk = 64 * 1024;

// What giflib's output function needs: the sink, the bytes not yet handed
// to it, and the first failure.
struct GifStream {
    GifSink sink;
    std::vector<uint8_t> pending;
    std::exception_ptr failure;
    bool discard = false;  // an abandoned file: its trailer goes nowhere
};

// Closes an encoder that was not finished, sending nothing more to the sink.
struct GifAbandon {
    void operator()(GifFileType* gif) const;
};

struct GifWriter {
    // Starts a GIF of frames `width` x `height` (1..65535 each) and hands
    // its header to `sink`. Unchanged pixels are written in `spareIndex`; a
    // frame whose changed rectangle holds that index itself is written
    // without transparency. Throws Error, or what the sink threw.
    GifWriter(uint32_t width, uint32_t height, const Palette& palette, uint8_t spareIndex, GifSink sink);
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Adds a frame of width * height palette indices, row-major, top row
    // first, shown for `delay` hundredths of a second, and hands its bytes
    // to the sink.
    void AddFrame(const std::vector<uint8_t>& pixels, uint16_t delay);

    // Ends the file; the writer takes no more frames.
    void Finish();

    uint32_t width, height;
    uint8_t spareIndex;
    std::vector<uint8_t> previous;  // the last frame added
    GifStream stream;               // before the encoder, which writes into it until it is closed
    std::unique_ptr<GifFileType, GifAbandon> gif;
};

}  // namespace pictool

#endif
