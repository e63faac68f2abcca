// png_io.cpp - PNG reading and writing through libpng.
//
// libpng reports errors by longjmp. Every libpng call after the structures
// are made runs in Guarded(), whose frame, like the functions it runs and the
// callbacks below, holds nothing that needs a destructor, so the jump skips
// no C++ clean-up; the buffers libpng fills belong to the callers. A C++
// exception (out of memory while storing a row) leaves a Guarded step
// between libpng calls, never from inside one.
#include "png_io.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace pictool {
namespace {

constexpr uint32_t kMaxSide = 65535;  // a picture block's sides are 16-bit
constexpr size_t kReadChunk = 65536;  // a pipe's capacity

// Closes a file descriptor when it goes out of scope; -1 closes nothing.
struct ClosedAtEnd {
    int fd;
    ~ClosedAtEnd() {
        if (fd >= 0) close(fd);
    }
};

// Some bytes of a file, 0 at its end; throws Error naming the file.
size_t ReadSome(int fd, uint8_t* into, size_t most, const std::string& name) {
    while (true) {
        const ssize_t got = read(fd, into, most);
        if (got >= 0) return size_t(got);
        if (errno != EINTR) throw Error("cannot read " + name + ": " + std::strerror(errno));
    }
}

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

// No C++ exception may pass through libpng's frames: running out of memory
// becomes a libpng error, raised once the exception is done with.
void AppendToVector(png_structp png, png_bytep data, size_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bool full = false;
    try {
        out->insert(out->end(), data, data + count);
    } catch (const std::bad_alloc&) {
        full = true;
    }
    if (full) png_error(png, "out of memory");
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
// this tool's message rather than a libpng complaint, and a picture larger
// than the limit is refused before anything is allocated for it (a
// megabyte of PNG can hold 20000 x 20000 pixels).
void CheckSize(uint32_t width, uint32_t height, bool indexed, uint64_t maxPixels) {
    if (width == 0 || height == 0) throw Error("the picture is empty (zero width or height)");
    if (width > kMaxSide || height > kMaxSide)
        throw Error("the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels; width and height may be at most 65535");
    CheckPixelLimit("the picture", width, height, maxPixels, "reading", indexed ? 1 : 3);
}

// What the header says, and the transformations asked for.
struct Header {
    uint32_t width = 0, height = 0;
    int colourType = 0, bitDepth = 0, channels = 0;  // as stored
    bool interlaced = false, hasTransparency = false, indexed = false;
    size_t rowBytes = 0;  // of a transformed full-width row: 1 or 4 bytes a pixel
};

// Reads the chunks up to the image data and sets up 8-bit rows: indices for
// a palette PNG, RGBA for the rest. Interlaced pictures arrive pass by pass.
void ReadHeader(png_structp png, png_infop info, MemoryReader& reader, Header& h) {
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);  // sizes are judged by CheckSize, with a clearer message
    png_read_info(png, info);
    h.width = png_get_image_width(png, info);
    h.height = png_get_image_height(png, info);
    h.colourType = png_get_color_type(png, info);
    h.bitDepth = png_get_bit_depth(png, info);
    h.channels = png_get_channels(png, info);
    h.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    h.hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    h.indexed = h.colourType == PNG_COLOR_TYPE_PALETTE;
    if (h.indexed) {
        if (h.bitDepth < 8) png_set_packing(png);
    } else {
        RequestRgba(png, h.colourType, h.bitDepth, h.hasTransparency);
    }
    png_read_update_info(png, info);
    h.rowBytes = png_get_rowbytes(png, info);
}

// Deflate spends at least two bits on a match of 258 bytes: a byte of
// compressed data stands for at most 1032 bytes.
constexpr uint64_t kMostInflatedPerByte = 1032;

// The bytes of compressed image data in the file, by its IDAT chunks'
// lengths (libpng checks the chunks themselves as it reads them).
uint64_t ImageDataBytes(const std::vector<uint8_t>& bytes) {
    uint64_t total = 0;
    for (size_t at = 8; bytes.size() - at >= 12;) {
        const uint32_t length = ReadBigEndian32(&bytes[at]);
        if (std::memcmp(&bytes[at + 4], "IDAT", 4) == 0) total += length;
        if (length > bytes.size() - at - 12) break;
        at += 12 + size_t(length);
    }
    return total;
}

// An interlaced picture is allocated whole before its rows are read, so a
// header that claims far more pixels than the data could ever inflate to
// is refused first: memory stays bounded by the file, as it is for a plain
// picture, whose rows are kept only as they arrive.
void CheckDataCanHoldPixels(const std::vector<uint8_t>& bytes, const Header& h) {
    const uint64_t leastBits = uint64_t(h.width) * h.height * uint64_t(h.bitDepth * h.channels);
    const uint64_t most = ImageDataBytes(bytes) * kMostInflatedPerByte;
    if (leastBits / 8 > most)
        throw Error("damaged PNG: its image data inflates to at most " + std::to_string(most) + " bytes, fewer than its " +
                    std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels take");
}

// Where decoded rows go, as indices or as RGB composited over black. Rows
// of a plain picture are appended as they arrive, so memory grows only with
// rows that the data really holds and a damaged file stops at its first
// missing row; the vector grows geometrically up to the size the header
// promised, never beyond. The picture of an interlaced file is allocated
// whole (its size has passed the limit) and each pass's pixels go straight
// to their places: each pass is a smaller picture of its own, spread over
// all of it.
struct RowSink {
    bool indexed, interlaced;
    uint32_t width;
    size_t finalBytes;  // of all rows, by the header
    std::vector<uint8_t>& out;

    size_t StoredBytes() const { return indexed ? 1 : 3; }

    // One pixel as kept: its index, or its colour over black.
    void Store(const uint8_t* from, uint8_t* to) const {
        if (indexed) {
            *to = *from;
            return;
        }
        for (int c = 0; c < 3; ++c) to[c] = OverBlack(from[c], from[3]);
    }

    void Start() {
        if (interlaced) out.assign(finalBytes, 0);
    }

    void Add(const uint8_t* row, uint32_t columns, int pass, uint32_t passRow) {
        const size_t inBytes = indexed ? 1 : 4;
        if (interlaced) {
            const size_t y = PNG_ROW_FROM_PASS_ROW(passRow, pass);
            for (uint32_t x = 0; x < columns; ++x, row += inBytes)
                Store(row, &out[(y * width + PNG_COL_FROM_PASS_COL(x, pass)) * StoredBytes()]);
            return;
        }
        const size_t bytes = size_t(columns) * StoredBytes();
        if (out.size() + bytes > out.capacity())
            out.reserve(std::min(finalBytes, std::max(2 * out.capacity(), out.size() + bytes)));
        const size_t at = out.size();
        out.resize(at + bytes);
        for (uint32_t x = 0; x < columns; ++x, row += inBytes) Store(row, &out[at + x * StoredBytes()]);
    }
};

// Reads every row (every pass's rows of an interlaced picture, empty passes
// left out as libpng leaves them out) into `sink`, then the chunks after
// the image data.
void ReadRows(png_structp png, const Header& h, uint8_t* row, RowSink& sink) {
    const int passes = h.interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const uint32_t columns = h.interlaced ? PNG_PASS_COLS(h.width, pass) : h.width;
        const uint32_t rows = h.interlaced ? PNG_PASS_ROWS(h.height, pass) : h.height;
        if (columns == 0) continue;
        for (uint32_t y = 0; y < rows; ++y) {
            png_read_row(png, row, nullptr);
            sink.Add(row, columns, pass, y);
        }
    }
    png_read_end(png, nullptr);
}

// libpng lets indices beyond the palette through without a word (1.6: not
// at 8 bits, and not reported at lower depths either), and they would be
// drawn in black; the picture is refused instead.
void CheckIndices(const std::vector<uint8_t>& pixels, uint32_t paletteSize) {
    uint8_t highest = 0;
    for (uint8_t p : pixels) highest = std::max(highest, p);
    if (!pixels.empty() && highest >= paletteSize)
        throw Error("damaged PNG: its pixels use palette index " + std::to_string(highest) + ", but its palette has " +
                    (paletteSize == 0 ? std::string("no entries") : "only " + std::to_string(paletteSize) +
                                                                         (paletteSize == 1 ? " entry" : " entries")));
}

// The palette as stored, transparent entries composited over black.
uint32_t ReadPalette(png_structp png, png_infop info, bool hasTransparency, Palette& palette) {
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &entries, &count);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    if (hasTransparency) png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
    for (int i = 0; i < count && i < 256; ++i) {
        const uint8_t alpha = i < alphaCount ? alphas[i] : 0xFF;
        palette[size_t(i)] = {OverBlack(entries[i].red, alpha), OverBlack(entries[i].green, alpha),
                              OverBlack(entries[i].blue, alpha)};
    }
    return uint32_t(count);
}

}  // namespace

std::vector<uint8_t> ReadFile(const std::string& path) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : "'" + path + "'";
    const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw Error("cannot open " + name + ": " + std::strerror(errno));
    const ClosedAtEnd closer{standardInput ? -1 : fd};

    // A file's size: one allocation, no growing. Past it (a file that grew,
    // a pipe, a device) the bytes come in chunks through `more`.
    struct stat info {};
    std::vector<uint8_t> bytes(fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? size_t(info.st_size) : 0);
    size_t used = 0;
    std::vector<uint8_t> more;
    while (true) {
        if (used < bytes.size()) {
            const size_t got = ReadSome(fd, bytes.data() + used, bytes.size() - used, name);
            if (got == 0) break;
            used += got;
            continue;
        }
        more.resize(kReadChunk);
        const size_t got = ReadSome(fd, more.data(), more.size(), name);
        if (got == 0) break;
        bytes.insert(bytes.end(), more.begin(), more.begin() + ptrdiff_t(got));
        used += got;
    }
    bytes.resize(used);  // a file that shrank
    return bytes;
}

void CheckReadable(const std::string& path) {
    if (path == "-") return;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw Error("cannot open '" + path + "': " + std::strerror(errno));
    close(fd);
}

bool IsPng(const std::vector<uint8_t>& bytes) { return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0; }

PngPicture DecodePng(const std::vector<uint8_t>& bytes, uint64_t maxPixels) {
    if (!IsPng(bytes)) throw Error("not a PNG file");
    if (bytes.size() >= 26 && std::memcmp(&bytes[12], "IHDR", 4) == 0)
        CheckSize(ReadBigEndian32(&bytes[16]), ReadBigEndian32(&bytes[20]), bytes[25] == PNG_COLOR_TYPE_PALETTE,
                  maxPixels);

    Failure failure;
    ReadStructs s(failure);
    MemoryReader reader{bytes.data(), bytes.size(), 0};
    Header h;
    if (!Guarded(s.png, [&] { ReadHeader(s.png, s.info, reader, h); })) FailReading(failure);
    CheckSize(h.width, h.height, h.indexed, maxPixels);
    const size_t pixelBytes = h.indexed ? 1 : 4;
    if (h.rowBytes != h.width * pixelBytes) throw Error("unsupported PNG layout");

    PngPicture picture;
    picture.indexed = h.indexed;
    std::vector<uint8_t>& pixels = h.indexed ? picture.palettized.pixels : picture.rgb.rgb;
    const size_t storedBytes = h.indexed ? 1 : 3;
    if (h.interlaced) CheckDataCanHoldPixels(bytes, h);
    RowSink sink{h.indexed, h.interlaced, h.width, size_t(h.width) * h.height * storedBytes, pixels};
    sink.Start();
    std::vector<uint8_t> row(h.rowBytes);
    if (!Guarded(s.png, [&] { ReadRows(s.png, h, row.data(), sink); })) FailReading(failure);

    if (h.indexed) {
        IndexedImage& image = picture.palettized;
        if (!Guarded(s.png, [&] { picture.paletteSize = ReadPalette(s.png, s.info, h.hasTransparency, image.palette); }))
            FailReading(failure);
        CheckIndices(image.pixels, picture.paletteSize);
        image.width = h.width;
        image.height = h.height;
    } else {
        picture.rgb.width = h.width;
        picture.rgb.height = h.height;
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
