// png_io.cpp - PNG reading and writing through libpng.
//
// libpng reports errors by longjmp. Every libpng call that may fail runs in
// Guarded(), whose frame, like the callbacks below, holds nothing that needs
// a destructor, so the jump skips no C++ clean-up; the buffers libpng fills
// belong to the callers.
#include "png_io.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace pictool {
namespace {

constexpr uint32_t kMaxSide = 65535;  // a picture block's sides are 16-bit

struct Failure {
    char message[256] = "";
};

void OnError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (count > reader->size - reader->position) png_error(png, "the file ends too early");
    std::memcpy(out, reader->data + reader->position, count);
    reader->position += count;
}

void AppendToVector(png_structp png, png_bytep data, size_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

void FlushNothing(png_structp) {}

// Runs `step` with libpng's error jump aimed here; false when libpng failed.
template <typename Step>
bool Guarded(png_structp png, Step&& step) {
    if (setjmp(png_jmpbuf(png))) return false;
    step();
    return true;
}

struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ReadStructs(const ReadStructs&) = delete;
    ReadStructs& operator=(const ReadStructs&) = delete;
    explicit ReadStructs(Failure& failure) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning);
        if (png) info = png_create_info_struct(png);
        if (!png || !info) throw Error("out of memory");
    }
    ~ReadStructs() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct WriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    WriteStructs(const WriteStructs&) = delete;
    WriteStructs& operator=(const WriteStructs&) = delete;
    explicit WriteStructs(Failure& failure) {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning);
        if (png) info = png_create_info_struct(png);
        if (!png || !info) throw Error("out of memory");
    }
    ~WriteStructs() { png_destroy_write_struct(&png, &info); }
};

[[noreturn]] void FailReading(const Failure& failure) {
    throw Error(std::string("damaged PNG: ") + failure.message);
}

// Asks libpng for 8-bit RGBA rows from any non-palette PNG.
void RequestRgba(png_structp png, int colourType, int bitDepth, bool hasTransparency) {
    if (bitDepth == 16) png_set_scale_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (hasTransparency) png_set_tRNS_to_alpha(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && !hasTransparency) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
}

uint8_t OverBlack(uint8_t value, uint8_t alpha) { return uint8_t((value * alpha + 127) / 255); }

uint32_t ReadBigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Judges the picture's size from the header chunk (which always comes first)
// before libpng does, so that a size the picture format cannot hold gets
// this tool's message rather than a libpng complaint.
void CheckSize(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) throw Error("the picture is empty (zero width or height)");
    if (width > kMaxSide || height > kMaxSide)
        throw Error("the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels; width and height may be at most 65535");
}

}  // namespace

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot open " + path + " for reading");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Error("cannot read " + path);
    return bytes;
}

PngPicture DecodePng(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) throw Error("not a PNG file");
    if (bytes.size() >= 24 && std::memcmp(&bytes[12], "IHDR", 4) == 0)
        CheckSize(ReadBigEndian32(&bytes[16]), ReadBigEndian32(&bytes[20]));

    Failure failure;
    ReadStructs s(failure);
    MemoryReader reader{bytes.data(), bytes.size(), 0};
    png_set_read_fn(s.png, &reader, ReadFromMemory);
    png_set_user_limits(s.png, 0x7FFFFFFF, 0x7FFFFFFF);  // sizes are judged below, with a clearer message
    if (!Guarded(s.png, [&] { png_read_info(s.png, s.info); })) FailReading(failure);

    const uint32_t width = png_get_image_width(s.png, s.info);
    const uint32_t height = png_get_image_height(s.png, s.info);
    const int colourType = png_get_color_type(s.png, s.info);
    const int bitDepth = png_get_bit_depth(s.png, s.info);
    CheckSize(width, height);

    PngPicture picture;
    picture.indexed = colourType == PNG_COLOR_TYPE_PALETTE;
    const bool hasTransparency = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
    if (picture.indexed) {
        if (bitDepth < 8) png_set_packing(s.png);
    } else {
        RequestRgba(s.png, colourType, bitDepth, hasTransparency);
    }
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);

    const size_t bytesPerPixel = picture.indexed ? 1 : 4;
    if (png_get_rowbytes(s.png, s.info) != width * bytesPerPixel) throw Error("unsupported PNG layout");
    std::vector<uint8_t> pixels(size_t(width) * height * bytesPerPixel);
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) rows[y] = pixels.data() + size_t(y) * width * bytesPerPixel;
    if (!Guarded(s.png, [&] {
            png_read_image(s.png, rows.data());
            png_read_end(s.png, nullptr);
        }))
        FailReading(failure);

    if (picture.indexed) {
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(s.png, s.info, &entries, &count);
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        if (hasTransparency) png_get_tRNS(s.png, s.info, &alphas, &alphaCount, nullptr);
        IndexedImage& image = picture.palettized;
        for (int i = 0; i < count && i < 256; ++i) {
            const uint8_t alpha = i < alphaCount ? alphas[i] : 0xFF;
            image.palette[i] = {OverBlack(entries[i].red, alpha), OverBlack(entries[i].green, alpha),
                                OverBlack(entries[i].blue, alpha)};
        }
        picture.paletteSize = uint32_t(count);
        image.width = width;
        image.height = height;
        image.pixels = std::move(pixels);
    } else {
        RgbImage& image = picture.rgb;
        image.width = width;
        image.height = height;
        image.rgb.resize(size_t(width) * height * 3);
        for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
            const uint8_t* p = &pixels[4 * i];
            image.rgb[3 * i + 0] = OverBlack(p[0], p[3]);
            image.rgb[3 * i + 1] = OverBlack(p[1], p[3]);
            image.rgb[3 * i + 2] = OverBlack(p[2], p[3]);
        }
    }
    return picture;
}

namespace {

std::vector<uint8_t> EncodeRows(uint32_t width, uint32_t height, int colourType, const uint8_t* pixels,
                                size_t rowBytes, const png_color* palette, int compressionLevel) {
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        throw Error("cannot write a PNG of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    Failure failure;
    WriteStructs s(failure);
    std::vector<uint8_t> out;
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y) rows[y] = const_cast<uint8_t*>(pixels) + size_t(y) * rowBytes;
    const bool written = Guarded(s.png, [&] {
        png_set_write_fn(s.png, &out, AppendToVector, FlushNothing);
        if (compressionLevel >= 0) png_set_compression_level(s.png, compressionLevel);
        png_set_IHDR(s.png, s.info, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (palette) png_set_PLTE(s.png, s.info, palette, 256);
        png_write_info(s.png, s.info);
        png_write_image(s.png, rows.data());
        png_write_end(s.png, nullptr);
    });
    if (!written) throw Error(std::string("cannot encode the PNG: ") + failure.message);
    return out;
}

}  // namespace

std::vector<uint8_t> EncodePalettePng(const IndexedImage& image, int compressionLevel) {
    png_color palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = {image.palette[i].r, image.palette[i].g, image.palette[i].b};
    return EncodeRows(image.width, image.height, PNG_COLOR_TYPE_PALETTE, image.pixels.data(), image.width, palette,
                      compressionLevel);
}

std::vector<uint8_t> EncodeRgbPng(const RgbImage& image) {
    return EncodeRows(image.width, image.height, PNG_COLOR_TYPE_RGB, image.rgb.data(), size_t(image.width) * 3,
                      nullptr, -1);
}

}  // namespace pictool
