// gif_writer.cpp - animated GIFs through giflib's encoder, into memory.
#include "gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <string>

namespace pictool {
namespace {

constexpr int kColourBits = 8;  // a colour table of 256 entries

// The frame area to write: the whole frame, or the pixels that changed.
struct Box {
    uint32_t left = 0, top = 0, width = 0, height = 0;
};

int AppendBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

[[noreturn]] void Fail(int error) {
    throw Error(std::string("cannot encode the GIF: ") + (GifErrorString(error) ? GifErrorString(error) : "unknown error"));
}

void Check(GifFileType* gif, int result) {
    if (result != GIF_OK) Fail(gif->Error);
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

GifWriter::GifWriter(uint32_t width_, uint32_t height_, const Palette& palette, uint8_t spareIndex_)
    : width(width_), height(height_), spareIndex(spareIndex_) {
    if (width == 0 || height == 0 || width > 65535 || height > 65535)
        throw Error("cannot write a GIF of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    int error = 0;
    gif = EGifOpen(&bytes, AppendBytes, &error);
    if (!gif) Fail(error);
    EGifSetGifVersion(gif, true);

    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {palette[size_t(i)].r, palette[size_t(i)].g, palette[size_t(i)].b};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    if (!map) throw Error("out of memory");
    const int result = EGifPutScreenDesc(gif, int(width), int(height), kColourBits, 0, map);  // copies the map
    GifFreeMapObject(map);
    Check(gif, result);
    PutLoopForever(gif);
}

GifWriter::~GifWriter() {
    if (gif) EGifCloseFile(gif, nullptr);
}

void GifWriter::AddFrame(const std::vector<uint8_t>& pixels, uint16_t delay) {
    if (!gif) throw Error("the GIF is already finished");
    if (pixels.size() != size_t(width) * height) throw Error("a frame of the wrong size");
    const bool first = previous.empty();
    const Box box = first ? Box{0, 0, width, height} : ChangedBox(previous, pixels, width, height);
    const bool transparent = !first && !BoxHolds(pixels, width, box, spareIndex);

    PutControl(gif, delay, transparent ? spareIndex : NO_TRANSPARENT_COLOR);
    Check(gif, EGifPutImageDesc(gif, int(box.left), int(box.top), int(box.width), int(box.height), false, nullptr));
    std::vector<GifPixelType> line(box.width);
    for (uint32_t y = box.top; y < box.top + box.height; ++y) {
        const size_t row = size_t(y) * width + box.left;
        for (uint32_t x = 0; x < box.width; ++x)
            line[x] = transparent && pixels[row + x] == previous[row + x] ? spareIndex : pixels[row + x];
        Check(gif, EGifPutLine(gif, line.data(), int(box.width)));
    }
    previous = pixels;
}

std::vector<uint8_t> GifWriter::Finish() {
    if (!gif) throw Error("the GIF is already finished");
    int error = 0;
    const int result = EGifCloseFile(gif, &error);  // frees the encoder whatever it returns
    gif = nullptr;
    if (result != GIF_OK) Fail(error);
    return std::move(bytes);
}

}  // namespace pictool
