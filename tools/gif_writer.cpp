// gif_writer.cpp - animated GIFs through giflib's encoder, into a byte sink.
#include "gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <new>
#include <string>

namespace pictool {
namespace {

constexpr int kColourBits = 8;  // a colour table of 256 entries

// The frame area to write: the whole frame, or the pixels that changed.
struct Box {
    uint32_t left = 0, top = 0, width = 0, height = 0;
};

GifStream& StreamOf(GifFileType* gif) { return *static_cast<GifStream*>(gif->UserData); }

void HandOver(GifStream& stream) {
    stream.sink(stream.pending);
    stream.pending.clear();
}

// giflib's output function, called from inside giflib: it keeps the bytes
// and hands them to the sink a chunk at a time. Nothing may be thrown
// through giflib's C frames, so a failure (of the sink, or out of memory)
// is kept for the writer and giflib gets a short count, which fails the
// giflib call it came from.
int Collect(GifFileType* gif, const GifByteType* data, int length) {
    GifStream& stream = StreamOf(gif);
    if (stream.discard) return length;
    if (stream.failure) return 0;
    try {
        stream.pending.insert(stream.pending.end(), data, data + length);
        if (stream.pending.size() >= kGifSinkChunk) HandOver(stream);
    } catch (...) {
        stream.failure = std::current_exception();
        return 0;
    }
    return length;
}

[[noreturn]] void Fail(int error) {
    throw Error(std::string("cannot encode the GIF: ") + (GifErrorString(error) ? GifErrorString(error) : "unknown error"));
}

// The sink's failure first: it is why giflib failed, and says why.
void ThrowKeptFailure(const GifStream& stream) {
    if (stream.failure) std::rethrow_exception(stream.failure);
}

void Check(GifFileType* gif, int result) {
    ThrowKeptFailure(StreamOf(gif));
    if (result != GIF_OK) Fail(gif->Error);
}

// Hands the bytes made so far to the sink, from outside giflib; a failure
// is kept too, so that the sink is not called again.
void Flush(GifStream& stream) {
    ThrowKeptFailure(stream);
    if (stream.pending.empty()) return;
    try {
        HandOver(stream);
    } catch (...) {
        stream.failure = std::current_exception();
        throw;
    }
}

// The application extension that makes viewers loop the frames for ever.
void PutLoopForever(GifFileType* gif) {
    static const char kApplication[] = "NETSCAPE2.0";
    static const GifByteType kLoopCount[] = {1, 0, 0};  // sub-block 1: loop count 0, for ever
    Check(gif, EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
    Check(gif, EGifPutExtensionBlock(gif, 11, kApplication));
    Check(gif, EGifPutExtensionBlock(gif, sizeof kLoopCount, kLoopCount));
    Check(gif, EGifPutExtensionTrailer(gif));
}

// The smallest rectangle holding every pixel of `now` that differs from
// `before`; a 1 x 1 box at the top-left corner when none does (a GIF frame
// cannot be empty).
Box ChangedBox(const std::vector<uint8_t>& before, const std::vector<uint8_t>& now, uint32_t width, uint32_t height) {
    auto rowDiffers = [&](uint32_t y) {
        const size_t start = size_t(y) * width;
        return !std::equal(now.begin() + ptrdiff_t(start), now.begin() + ptrdiff_t(start + width),
                           before.begin() + ptrdiff_t(start));
    };
    uint32_t top = 0;
    while (top < height && !rowDiffers(top)) ++top;
    if (top == height) return {0, 0, 1, 1};
    uint32_t bottom = height;
    while (!rowDiffers(bottom - 1)) --bottom;
    uint32_t left = width, right = 0;
    for (uint32_t y = top; y < bottom; ++y) {
        const size_t row = size_t(y) * width;
        for (uint32_t x = 0; x < left; ++x)
            if (now[row + x] != before[row + x]) left = x;
        for (uint32_t x = width; x > right; --x)
            if (now[row + x - 1] != before[row + x - 1]) right = x;
    }
    return {left, top, right - left, bottom - top};
}

bool BoxHolds(const std::vector<uint8_t>& pixels, uint32_t width, const Box& box, uint8_t index) {
    for (uint32_t y = box.top; y < box.top + box.height; ++y) {
        const auto row = pixels.begin() + ptrdiff_t(size_t(y) * width + box.left);
        if (std::find(row, row + box.width, index) != row + box.width) return true;
    }
    return false;
}

void PutControl(GifFileType* gif, uint16_t delay, int transparentIndex) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;  // each frame stays under the next
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = transparentIndex;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    Check(gif, EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension));
}

}  // namespace

void GifAbandon::operator()(GifFileType* gif) const {
    StreamOf(gif).discard = true;
    EGifCloseFile(gif, nullptr);
}

GifWriter::GifWriter(uint32_t width_, uint32_t height_, const Palette& palette, uint8_t spareIndex_, GifSink sink)
    : width(width_), height(height_), spareIndex(spareIndex_), stream{std::move(sink), {}, {}, false} {
    if (width == 0 || height == 0 || width > 65535 || height > 65535)
        throw Error("cannot write a GIF of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    int error = 0;
    gif.reset(EGifOpen(&stream, Collect, &error));
    if (!gif) Fail(error);
    EGifSetGifVersion(gif.get(), true);

    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {palette[size_t(i)].r, palette[size_t(i)].g, palette[size_t(i)].b};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    if (!map) throw std::bad_alloc();
    const int result = EGifPutScreenDesc(gif.get(), int(width), int(height), kColourBits, 0, map);  // copies the map
    GifFreeMapObject(map);
    Check(gif.get(), result);
    PutLoopForever(gif.get());
    Flush(stream);
}

void GifWriter::AddFrame(const std::vector<uint8_t>& pixels, uint16_t delay) {
    ThrowKeptFailure(stream);
    if (!gif) throw Error("the GIF is already finished");
    if (pixels.size() != size_t(width) * height) throw Error("a frame of the wrong size");
    const bool first = previous.empty();
    const Box box = first ? Box{0, 0, width, height} : ChangedBox(previous, pixels, width, height);
    const bool transparent = !first && !BoxHolds(pixels, width, box, spareIndex);

    PutControl(gif.get(), delay, transparent ? spareIndex : NO_TRANSPARENT_COLOR);
    Check(gif.get(), EGifPutImageDesc(gif.get(), int(box.left), int(box.top), int(box.width), int(box.height), false, nullptr));
    std::vector<GifPixelType> line(box.width);
    for (uint32_t y = box.top; y < box.top + box.height; ++y) {
        const size_t row = size_t(y) * width + box.left;
        for (uint32_t x = 0; x < box.width; ++x)
            line[x] = transparent && pixels[row + x] == previous[row + x] ? spareIndex : pixels[row + x];
        Check(gif.get(), EGifPutLine(gif.get(), line.data(), int(box.width)));
    }
    previous = pixels;
    Flush(stream);
}

void GifWriter::Finish() {
    ThrowKeptFailure(stream);
    if (!gif) throw Error("the GIF is already finished");
    int error = 0;
    const int result = EGifCloseFile(gif.release(), &error);  // frees the encoder whatever it returns
    ThrowKeptFailure(stream);  // giflib does not check the trailer's write itself
    if (result != GIF_OK) Fail(error);
    Flush(stream);
}

}  // namespace pictool
