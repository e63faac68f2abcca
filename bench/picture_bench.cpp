// picture_bench - how fast the picture library turns its formats into bytes,
// beside memcpy, libpng, zlib and lz4 on the same data, all in one run.
// Throughput is in bytes of output (for the clipped draw: bytes written).
//
// Pictures: the BACKCG resource made by the build (580 x 440); a realistic
// 580 x 440 picture (the background scene with a fine film grain, about a
// third of its runs of count 1); the same scene with a coarser grain
// ("photo": short runs, many single cells, like a photograph), at 580 x 440
// and at 4000 x 2800; a noisy photograph, the scene with a grain of two
// pixels (over 90 % of its cells literals, its runs mostly of count 1); and
// a flat-colour 4096 x 4096 poster (a power-of-two width). The grained ones
// are fitted into 236 colours by the picture tool.
// For each: memcpy of the output size, libpng decoding the same picture
// stored as a palette PNG, DrawRle top-down and bottom-up, DrawRleKeyed with
// the picture's least-used colour as the key, and DrawRleClipped and
// DrawRleKeyedClipped of the centred half-size rectangle, each beside the
// plain decoder of the same routine (plain_draw.h), and the plain decoder's
// reading alone; and in paired rows, each routine and its plain decoder
// (and the keyed and the opaque draw) called in turn, for their speed
// ratio, both ways round: the plain decoder first (rows *_over_plain) and
// the library first (rows *_over_plain_library_first). DrawRle is paired
// with the plain decoder also drawing into a screen whose stride is a power
// of two of at least 1024 bytes (rows DrawRle_screen_*: the 580 x 440
// pictures at 1024, the 4000 x 2800 one at 4096), where the library writes
// in column groups, and with other branches run before each draw (rows
// DrawRle_cold_*: see Before).
//
// LZ corpora, from files Debian packages ship (nothing is downloaded): the
// word list /usr/share/dict/words (wamerican, when installed); the Debian
// change logs under /usr/share/doc; the cmake executable (cmake); and the
// decoded pixels of BACKCG (painted), of the photo and of the flat poster.
// Each is compressed with LzCompress at LZ_LEVEL_BEST, zlib at level 9 and
// lz4 HC; measured: memcpy, lz4 decompression, zlib inflate, a
// straightforward byte-at-a-time decoder of the LZ format (the baseline,
// below), and the decoder fed the whole stream and fed 4 KiB chunks, apart
// and in turn (the latter for their ratio), through each of its two ways in:
// DecodeLz itself, as an engine calls it (rows DecodeLz_*), and the checked
// stream LzBeginStream + DecodeLzChunk (rows DecodeLzChunk_*).
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lz4hc.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "backdrop.h"
#include "picture.h"
#include "plain_draw.h"
#include "png_io.h"
#include "quantize.h"
#include "rle_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kLargeWidth = 4000, kLargeHeight = 2800;
constexpr double kGrainAmplitude = 5;  // colour levels, peak to peak
constexpr double kGrainSize = 6;       // pixels between the grain's lattice points
constexpr uint32_t kRealisticWidth = 580, kRealisticHeight = 440;
constexpr double kRealisticGrainAmplitude = 2.5;
constexpr double kRealisticGrainSize = 6;
constexpr double kNoisyGrainAmplitude = 8;
constexpr double kNoisyGrainSize = 2;
constexpr uint32_t kFlatSide = 4096;
constexpr size_t kCorpusLimit = size_t(4) << 20;  // bytes of each LZ corpus
constexpr uint32_t kChunk = 4096;

struct Subject {
    std::string name;
    uint32_t width = 0, height = 0;
    Bytes block;  // column-RLE picture block
    Bytes png;    // the same pixels and palette as a palette PNG
    Bytes pixels; // the decoded picture, width bytes per row
    uint8_t key = 0;  // the least-used colour: the keyed draw's key
};

// Runs and literals of a block, to show what kind of picture it is. Its
// literal cells are printed as a share of the cells coded: literals and
// run markers.
struct BlockStats {
    uint64_t literals = 0, runs = 0, runsOfOne = 0, twoByteCounts = 0;
};

BlockStats Measure(const Bytes& block) {
    BlockStats s;
    const uint32_t width = block[0] | block[1] << 8, height = block[2] | block[3] << 8;
    size_t p = 4;
    for (uint32_t c = 0; c < width / 4; ++c) {
        uint32_t rows = 0;
        while (rows < height) {
            const uint8_t* literal = &block[p];
            p += 4;
            ++rows;
            ++s.literals;
            if (rows == height || std::memcmp(literal, &block[p], 4) != 0) continue;
            p += 4;
            uint32_t n = block[p++];
            if (n == 0) n = 256 + block[p++], ++s.twoByteCounts;
            if (n == 1) ++s.runsOfOne;
            ++s.runs;
            rows += n;  // after a run, always a literal: the loop reads it
        }
    }
    return s;
}

// The colour fewest pixels of the picture use (of those it uses at all).
uint8_t LeastUsedColour(const Bytes& pixels) {
    uint64_t counts[256] = {};
    for (const uint8_t v : pixels) ++counts[v];
    int best = -1;
    for (int v = 0; v < 256; ++v)
        if (counts[v] != 0 && (best < 0 || counts[v] < counts[best])) best = v;
    return uint8_t(best < 0 ? 0 : best);
}

Subject FromIndexed(const std::string& name, const pictool::IndexedImage& image) {
    Subject s{name, image.width, image.height, pictool::EncodeBlock(image), pictool::EncodePalettePng(image), {}, 0};
    s.pixels.resize(size_t(s.width) * s.height);
    DrawRle(s.pixels.data(), s.block.data(), int32_t(s.width));
    if (s.pixels != image.pixels) throw pictool::Error(name + ": the block does not decode to the picture");
    s.key = LeastUsedColour(s.pixels);
    return s;
}

Subject FromResource(const std::string& path) {
    const Bytes resource = pictool::ReadFile(path);
    PictureResource parsed{};
    const PictureError e = ParsePictureResource(resource.data(), resource.size(), 0, &parsed);
    if (e != PICTURE_OK) throw pictool::Error(path + ": " + PictureErrorText(e));
    Subject s{"backcg", parsed.picture.width, parsed.picture.height,
              Bytes(parsed.block, parsed.block + parsed.picture.size), {}, {}, 0};
    pictool::IndexedImage image{s.width, s.height, Bytes(size_t(s.width) * s.height)};
    DrawRle(image.pixels.data(), parsed.block, int32_t(s.width));
    for (size_t i = 0; i < 256; ++i) image.palette[i] = {resource[3 * i + 2], resource[3 * i + 1], resource[3 * i]};
    s.png = pictool::EncodePalettePng(image);
    s.pixels = image.pixels;
    s.key = LeastUsedColour(s.pixels);
    return s;
}

Subject FromImage(const std::string& name, const pictool::RgbImage& rgb) {
    return FromIndexed(name, pictool::QuantizeRgb(rgb));
}

// A flat-colour poster: horizontal bands of a few colours crossed by
// discs, with a sprinkle of small squares in a colour nothing else uses.
pictool::IndexedImage FlatPoster(uint32_t side) {
    pictool::IndexedImage image{side, side, Bytes(size_t(side) * side), {}};
    for (int i = 0; i < 256; ++i) image.palette[i] = {uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11)};
    struct Disc {
        double x, y, r;
        uint8_t colour;
    };
    const Disc discs[] = {{0.3, 0.3, 0.2, 20}, {0.7, 0.4, 0.25, 21}, {0.5, 0.75, 0.18, 22},
                          {0.15, 0.8, 0.1, 23}, {0.85, 0.85, 0.12, 24}};
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            uint8_t colour = uint8_t(1 + y * 6 / side);
            for (const Disc& d : discs) {
                const double dx = x - d.x * side, dy = y - d.y * side;
                if (dx * dx + dy * dy < d.r * d.r * side * side) colour = d.colour;
            }
            image.pixels[size_t(y) * side + x] = colour;
        }
    }
    for (uint32_t i = 0; i < 64; ++i) {
        const uint32_t x0 = 37 + (i * 997) % (side - 80), y0 = 53 + (i * 1777) % (side - 80);
        for (uint32_t y = y0; y < y0 + 6; ++y)
            for (uint32_t x = x0; x < x0 + 6; ++x) image.pixels[size_t(y) * side + x] = 200;
    }
    return image;
}

uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Film grain and texture, as a photograph has: smooth value noise of a few
// pixels' grain added to every channel, so that flat areas break into short
// runs and single cells.
pictool::RgbImage WithGrain(pictool::RgbImage image, double amplitude, double grain) {
    auto lattice = [](int64_t i, int64_t j) { return Hash(uint32_t(i) * 0x9E3779B9u ^ Hash(uint32_t(j))) / 4294967296.0 - 0.5; };
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const double fx = x / grain, fy = y / grain;
            const auto i = int64_t(fx), j = int64_t(fy);
            const double tx = fx - double(i), ty = fy - double(j);
            const double top = lattice(i, j) * (1 - tx) + lattice(i + 1, j) * tx;
            const double bottom = lattice(i, j + 1) * (1 - tx) + lattice(i + 1, j + 1) * tx;
            const double offset = amplitude * (top * (1 - ty) + bottom * ty);
            uint8_t* p = &image.rgb[(size_t(y) * image.width + x) * 3];
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(std::lround(p[c] + offset), 0L, 255L));
        }
    }
    return image;
}

// ---- libpng, decoding into a buffer made beforehand ---------------------------

struct PngSource {
    const Bytes* bytes;
    size_t position;
};

void ReadPngBytes(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->bytes->size() - source->position) png_error(png, "truncated");
    std::memcpy(out, source->bytes->data() + source->position, count);
    source->position += count;
}

bool DecodePngInto(const Bytes& png, png_bytep* rows) {
    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    PngSource source{&png, 0};
    bool ok = false;
    if (!setjmp(png_jmpbuf(reader))) {
        png_set_read_fn(reader, &source, ReadPngBytes);
        png_read_info(reader, info);
        png_read_image(reader, rows);
        png_read_end(reader, nullptr);
        ok = true;
    }
    png_destroy_read_struct(&reader, &info, nullptr);
    return ok;
}

// ---- Pictures ---------------------------------------------------------------------

void SetThroughput(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

size_t PictureBytes(const Subject& s) { return size_t(s.width) * s.height; }

using DrawFunction = void (*)(uint8_t* dest, const uint8_t* block, int32_t stride);

// A whole draw into a top-down buffer, or bottom-up as the launcher draws
// (negative stride); checked against the picture's pixels afterwards.
void DrawWhole(benchmark::State& state, const Subject* s, DrawFunction draw, bool bottomUp) {
    Bytes out(PictureBytes(*s));
    uint8_t* dest = bottomUp ? out.data() + size_t(s->height - 1) * s->width : out.data();
    const int32_t stride = bottomUp ? -int32_t(s->width) : int32_t(s->width);
    for (auto _ : state) {
        draw(dest, s->block.data(), stride);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    for (uint32_t r = 0; r < s->height; ++r)
        if (std::memcmp(dest + ptrdiff_t(r) * stride, &s->pixels[size_t(r) * s->width], s->width & ~3u) != 0) {
            state.SkipWithError("the draw drew other pixels");
            break;
        }
    SetThroughput(state, PictureBytes(*s));
}

void DrawRleTopDown(benchmark::State& state, const Subject* s) { DrawWhole(state, s, DrawRle, false); }
void DrawRleBottomUp(benchmark::State& state, const Subject* s) { DrawWhole(state, s, DrawRle, true); }
void PlainTopDown(benchmark::State& state, const Subject* s) { DrawWhole(state, s, plain::DrawRle, false); }
void PlainBottomUp(benchmark::State& state, const Subject* s) { DrawWhole(state, s, plain::DrawRle, true); }

// The plain decoder's reading alone: every column walked, nothing stored.
void PlainReadThrough(benchmark::State& state, const Subject* s) {
    const uint32_t columns = s->width >> 2;
    const uint8_t* end = nullptr;
    for (auto _ : state) {
        const uint8_t* in = s->block.data() + 4;
        for (uint32_t c = 0; c < columns; ++c) in = plain::Column(in, s->height, [](uint32_t, uint32_t) {});
        end = in;
        benchmark::DoNotOptimize(end);
    }
    if (end != s->block.data() + s->block.size()) state.SkipWithError("the columns did not end at the block's end");
    SetThroughput(state, PictureBytes(*s));
}

using KeyedFunction = void (*)(uint32_t key, uint8_t* dest, const uint8_t* block, int32_t stride);

void DrawKeyed(benchmark::State& state, const Subject* s, KeyedFunction draw) {
    Bytes out(PictureBytes(*s));
    for (auto _ : state) {
        draw(uint32_t(s->key) << 24, out.data(), s->block.data(), int32_t(s->width));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetThroughput(state, PictureBytes(*s));
}

void DrawRleKeyedBench(benchmark::State& state, const Subject* s) { DrawKeyed(state, s, DrawRleKeyed); }
void PlainKeyed(benchmark::State& state, const Subject* s) { DrawKeyed(state, s, plain::DrawRleKeyed); }

using ClippedFunction = void (*)(uint8_t* dest, const uint8_t* block, int32_t stride, uint32_t x, uint32_t y,
                                 uint32_t width, uint32_t height);

// The source rectangle of the clipped draws: the centred rectangle of half
// the picture's width (in whole columns) and height.
struct Rectangle {
    uint32_t x, y, width, height;
};

Rectangle CentredHalf(const Subject& s) {
    const uint32_t width = s.width / 8 * 4, height = s.height / 2;
    return {(s.width / 4 - width / 4) / 2 * 4, (s.height - height) / 2, width, height};
}

void DrawClipped(benchmark::State& state, const Subject* s, ClippedFunction draw) {
    const auto [x, y, width, height] = CentredHalf(*s);
    Bytes out(size_t(width) * height);
    for (auto _ : state) {
        draw(out.data(), s->block.data(), int32_t(width), x, y, width, height);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    for (uint32_t r = 0; r < height; ++r)
        if (std::memcmp(&out[size_t(r) * width], &s->pixels[size_t(y + r) * s->width + x], width) != 0) {
            state.SkipWithError("the clipped draw drew other pixels");
            break;
        }
    SetThroughput(state, out.size());
}

void DrawRleClippedBench(benchmark::State& state, const Subject* s) { DrawClipped(state, s, DrawRleClipped); }
void PlainClipped(benchmark::State& state, const Subject* s) { DrawClipped(state, s, plain::DrawRleClipped); }

using KeyedClippedFunction = void (*)(uint32_t key, uint8_t* dest, const uint8_t* block, int32_t stride, uint32_t x,
                                      uint32_t y, uint32_t width, uint32_t height);

// The same rectangle drawn keyed, with the picture's least-used colour as the key.
void DrawKeyedClipped(benchmark::State& state, const Subject* s, KeyedClippedFunction draw) {
    const auto [x, y, width, height] = CentredHalf(*s);
    Bytes out(size_t(width) * height);
    for (auto _ : state) {
        draw(uint32_t(s->key) << 24, out.data(), s->block.data(), int32_t(width), x, y, width, height);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetThroughput(state, out.size());
}

void DrawRleKeyedClippedBench(benchmark::State& state, const Subject* s) {
    DrawKeyedClipped(state, s, DrawRleKeyedClipped);
}
void PlainKeyedClipped(benchmark::State& state, const Subject* s) {
    DrawKeyedClipped(state, s, plain::DrawRleKeyedClipped);
}

// This thread's processor time, for the paired rows.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Which of a pair is called first in every iteration.
enum class Order { kPlainFirst, kLibraryFirst };

// What runs before each timed draw of a pair: nothing, or other branches.
// Drawn over and over with nothing between, a picture's whole sequence of
// branches comes to be predicted, as far as the predictor can hold it: the
// plain decoder alone drew BACKCG in 25 us, and in 111 to 124 us when other
// branches had run before each draw. Which of a pair keeps more of its
// sequence in a shared predictor then turns on where its branches lie in
// memory, not on how much work it does (two copies of the same loop ran 30 %
// apart that way). A program draws a picture among other work; the rows
// DrawRle_cold_* let other branches run first, as they do there.
enum class Before { kNothing, kOtherBranches };

// About 80,000 branches, taken or not at random, over 22 KB of data: enough
// to replace much of what the predictor learnt, though not all (sixteen
// times as many made both draws slower still: the plain loop drew the noisy
// photograph in 65 to 88 us against 35 to 39), and too little to move the
// picture or its destination out of the caches.
[[gnu::noinline]] void RunOtherBranches() {
    static const Bytes random = [] {
        Bytes bytes(20000);
        uint32_t state = 12345;
        for (uint8_t& b : bytes) {
            state = state * 1103515245u + 12345u;
            b = uint8_t(state >> 16);
        }
        return bytes;
    }();
    static uint32_t taken[256], notTaken[256];
    for (size_t i = 0; i < random.size(); ++i) {
        const uint8_t bits = random[i];
        if (bits & 1) taken[i & 255] += 1; else notTaken[i & 255] -= 1;
        if (bits & 2) taken[(i + 7) & 255] += 3; else notTaken[(i + 3) & 255] ^= 5;
        if (bits & 4) taken[(i + 9) & 255] -= 2; else notTaken[(i + 5) & 255] += 9;
        if (bits & 8) taken[(i + 11) & 255] ^= 1; else notTaken[(i + 13) & 255] -= 7;
    }
    benchmark::DoNotOptimize(taken);
    benchmark::DoNotOptimize(notTaken);
}

// Two draws of the same picture called in turn in every iteration: counter
// `speed_ratio` is the median of the pairs' ratios, the time of `slower`
// (the plain decoder, or the keyed draw) over the time of `faster` (the
// library's draw); above 1, the library's draw is faster. Taken microseconds
// apart, both see the same load, which separate rows on a shared machine
// cannot promise. `order` says which is called first, so that a lead taken
// from the other's leftovers in the caches shows as a difference between the
// two orders. `before` runs, untimed, before each draw.
template <class Slower, class Faster>
void Paired(benchmark::State& state, const Subject* s, Order order, const Slower& slower, const Faster& faster,
            Before before = Before::kNothing) {
    std::vector<double> ratios;
    auto timed = [before](const auto& draw) {
        if (before == Before::kOtherBranches) RunOtherBranches();
        const double begin = CpuSeconds();
        draw();
        benchmark::ClobberMemory();
        return CpuSeconds() - begin;
    };
    for (auto _ : state) {
        double slowerTime = 0, fasterTime = 0;
        if (order == Order::kPlainFirst) {
            slowerTime = timed(slower);
            fasterTime = timed(faster);
        } else {
            fasterTime = timed(faster);
            slowerTime = timed(slower);
        }
        ratios.push_back(slowerTime / fasterTime);
    }
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty()) state.counters["speed_ratio"] = ratios[ratios.size() / 2];
    SetThroughput(state, 2 * PictureBytes(*s));
}

// Each routine against its plain decoder, and the keyed draw against the
// opaque one (the ratio is then DrawRle's speed over DrawRleKeyed's).
void PairedRle(benchmark::State& state, const Subject* s, Order order, bool bottomUp,
               Before before = Before::kNothing) {
    Bytes out(PictureBytes(*s));
    uint8_t* dest = bottomUp ? out.data() + size_t(s->height - 1) * s->width : out.data();
    const int32_t stride = bottomUp ? -int32_t(s->width) : int32_t(s->width);
    Paired(state, s, order, [&] { plain::DrawRle(dest, s->block.data(), stride); },
           [&] { DrawRle(dest, s->block.data(), stride); }, before);
}

// A screen's stride for the picture: the smallest power of two of at least
// 1024 bytes that holds its rows. The library writes in column groups there.
uint32_t ScreenStride(const Subject& s) {
    uint32_t stride = 1024;
    while (stride < s.width) stride *= 2;
    return stride;
}

void PairedScreen(benchmark::State& state, const Subject* s, Order order) {
    const int32_t stride = int32_t(ScreenStride(*s));
    Bytes out(size_t(stride) * s->height);
    Paired(state, s, order, [&] { plain::DrawRle(out.data(), s->block.data(), stride); },
           [&] { DrawRle(out.data(), s->block.data(), stride); });
}

void PairedTopDown(benchmark::State& state, const Subject* s, Order order) { PairedRle(state, s, order, false); }
void PairedBottomUp(benchmark::State& state, const Subject* s, Order order) { PairedRle(state, s, order, true); }
void PairedCold(benchmark::State& state, const Subject* s, Order order) {
    PairedRle(state, s, order, false, Before::kOtherBranches);
}

void PairedKeyed(benchmark::State& state, const Subject* s, Order order) {
    Bytes out(PictureBytes(*s));
    const uint32_t key = uint32_t(s->key) << 24;
    Paired(state, s, order, [&] { plain::DrawRleKeyed(key, out.data(), s->block.data(), int32_t(s->width)); },
           [&] { DrawRleKeyed(key, out.data(), s->block.data(), int32_t(s->width)); });
}

void PairedKeyedOverOpaque(benchmark::State& state, const Subject* s) {
    Bytes out(PictureBytes(*s));
    const uint32_t key = uint32_t(s->key) << 24;
    Paired(state, s, Order::kPlainFirst, [&] { DrawRleKeyed(key, out.data(), s->block.data(), int32_t(s->width)); },
           [&] { DrawRle(out.data(), s->block.data(), int32_t(s->width)); });
}

void PairedClipped(benchmark::State& state, const Subject* s, Order order) {
    const Rectangle r = CentredHalf(*s);
    Bytes out(size_t(r.width) * r.height);
    const int32_t stride = int32_t(r.width);
    Paired(state, s, order,
           [&] { plain::DrawRleClipped(out.data(), s->block.data(), stride, r.x, r.y, r.width, r.height); },
           [&] { DrawRleClipped(out.data(), s->block.data(), stride, r.x, r.y, r.width, r.height); });
}

void PairedKeyedClipped(benchmark::State& state, const Subject* s, Order order) {
    const Rectangle r = CentredHalf(*s);
    const uint32_t key = uint32_t(s->key) << 24;
    Bytes out(size_t(r.width) * r.height);
    const int32_t stride = int32_t(r.width);
    Paired(state, s, order,
           [&] { plain::DrawRleKeyedClipped(key, out.data(), s->block.data(), stride, r.x, r.y, r.width, r.height); },
           [&] { DrawRleKeyedClipped(key, out.data(), s->block.data(), stride, r.x, r.y, r.width, r.height); });
}

void MemcpyBytes(benchmark::State& state, size_t size) {
    const Bytes in(size, 0x5A);
    Bytes out(size);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetThroughput(state, size);
}

void Memcpy(benchmark::State& state, const Subject* s) { MemcpyBytes(state, PictureBytes(*s)); }

void LibpngDecode(benchmark::State& state, const Subject* s) {
    Bytes out(PictureBytes(*s));
    std::vector<png_bytep> rows(s->height);
    for (uint32_t y = 0; y < s->height; ++y) rows[y] = out.data() + size_t(y) * s->width;
    for (auto _ : state) {
        if (!DecodePngInto(s->png, rows.data())) {
            state.SkipWithError("libpng failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetThroughput(state, PictureBytes(*s));
}

void Register(const Subject& s) {
    const BlockStats stats = Measure(s.block);
    const size_t keyPixels = size_t(std::count(s.pixels.begin(), s.pixels.end(), s.key));
    std::printf("%s: %u x %u, block %zu bytes (%.1f%% of the pixels), png %zu bytes; %llu literals, %llu runs "
                "(%.1f%% literal cells), %.1f%% of runs of count 1, %llu two-byte counts; key colour %u (%.3f%% of the "
                "pixels)\n",
                s.name.c_str(), s.width, s.height, s.block.size(), 100.0 * double(s.block.size()) / double(PictureBytes(s)),
                s.png.size(), (unsigned long long)stats.literals, (unsigned long long)stats.runs,
                100.0 * double(stats.literals) / double(stats.literals + stats.runs),
                stats.runs ? 100.0 * double(stats.runsOfOne) / double(stats.runs) : 0.0,
                (unsigned long long)stats.twoByteCounts, unsigned(s.key), 100.0 * double(keyPixels) / double(PictureBytes(s)));
    benchmark::RegisterBenchmark(("memcpy/" + s.name).c_str(), Memcpy, &s);
    benchmark::RegisterBenchmark(("libpng_decode/" + s.name).c_str(), LibpngDecode, &s);
    benchmark::RegisterBenchmark(("plain_read_through/" + s.name).c_str(), PlainReadThrough, &s);
    benchmark::RegisterBenchmark(("plain_DrawRle/" + s.name).c_str(), PlainTopDown, &s);
    benchmark::RegisterBenchmark(("DrawRle/" + s.name).c_str(), DrawRleTopDown, &s);
    benchmark::RegisterBenchmark(("plain_DrawRle_bottom_up/" + s.name).c_str(), PlainBottomUp, &s);
    benchmark::RegisterBenchmark(("DrawRle_bottom_up/" + s.name).c_str(), DrawRleBottomUp, &s);
    benchmark::RegisterBenchmark(("plain_DrawRleKeyed/" + s.name).c_str(), PlainKeyed, &s);
    benchmark::RegisterBenchmark(("DrawRleKeyed/" + s.name).c_str(), DrawRleKeyedBench, &s);
    benchmark::RegisterBenchmark(("plain_DrawRleClipped/" + s.name).c_str(), PlainClipped, &s);
    benchmark::RegisterBenchmark(("DrawRleClipped/" + s.name).c_str(), DrawRleClippedBench, &s);
    benchmark::RegisterBenchmark(("plain_DrawRleKeyedClipped/" + s.name).c_str(), PlainKeyedClipped, &s);
    benchmark::RegisterBenchmark(("DrawRleKeyedClipped/" + s.name).c_str(), DrawRleKeyedClippedBench, &s);
    for (const Order order : {Order::kPlainFirst, Order::kLibraryFirst}) {
        const std::string suffix = order == Order::kPlainFirst ? "_over_plain/" : "_over_plain_library_first/";
        benchmark::RegisterBenchmark(("DrawRle" + suffix + s.name).c_str(), PairedTopDown, &s, order);
        benchmark::RegisterBenchmark(("DrawRle_bottom_up" + suffix + s.name).c_str(), PairedBottomUp, &s, order);
        benchmark::RegisterBenchmark(("DrawRle_cold" + suffix + s.name).c_str(), PairedCold, &s, order);
        if (ScreenStride(s) != s.width)
            benchmark::RegisterBenchmark(("DrawRle_screen" + suffix + s.name).c_str(), PairedScreen, &s, order);
        benchmark::RegisterBenchmark(("DrawRleKeyed" + suffix + s.name).c_str(), PairedKeyed, &s, order);
        benchmark::RegisterBenchmark(("DrawRleClipped" + suffix + s.name).c_str(), PairedClipped, &s, order);
        benchmark::RegisterBenchmark(("DrawRleKeyedClipped" + suffix + s.name).c_str(), PairedKeyedClipped, &s,
                                     order);
    }
    benchmark::RegisterBenchmark(("DrawRle_over_DrawRleKeyed/" + s.name).c_str(), PairedKeyedOverOpaque, &s);
}

// ---- LZ ---------------------------------------------------------------------------

struct Corpus {
    std::string name;
    Bytes data;
    Bytes lz, zlib, lz4;  // the data compressed by each
};

// The byte-at-a-time decoder the fast one is measured against: one item at a
// time, one byte at a time, every read and write checked.
bool BaselineDecodeLz(const Bytes& stream, uint8_t* output, size_t capacity, size_t& produced) {
    const uint8_t* in = stream.data();
    const uint8_t* const inEnd = in + stream.size();
    size_t out = 0;
    while (in != inEnd) {
        uint8_t flags = *in++;
        for (int i = 0; i < 8 && in != inEnd; ++i, flags = uint8_t(flags << 1)) {
            if ((flags & 0x80) == 0) {
                if (out == capacity) return false;
                output[out++] = *in++;
                continue;
            }
            if (inEnd - in < 2) return false;
            const uint32_t code = uint32_t(in[0]) | uint32_t(in[1]) << 8;
            in += 2;
            const size_t distance = code & 0xFFF, length = (code >> 12) + 1;
            if (distance > out || length > capacity - out) return false;
            for (size_t k = 0; k < length; ++k, ++out) output[out] = output[out - distance];
        }
    }
    produced = out;
    return true;
}

void CorpusThroughput(benchmark::State& state, const Corpus& c) { SetThroughput(state, c.data.size()); }

void CorpusMemcpy(benchmark::State& state, const Corpus* c) { MemcpyBytes(state, c->data.size()); }

void Lz4Decompress(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    for (auto _ : state) {
        const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(c->lz4.data()), reinterpret_cast<char*>(out.data()),
                                          int(c->lz4.size()), int(out.size()));
        if (n != int(out.size())) {
            state.SkipWithError("lz4 failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CorpusThroughput(state, *c);
}

void ZlibInflate(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    for (auto _ : state) {
        uLongf size = uLongf(out.size());
        if (uncompress(out.data(), &size, c->zlib.data(), uLong(c->zlib.size())) != Z_OK || size != out.size()) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CorpusThroughput(state, *c);
}

void LzBaseline(benchmark::State& state, const Corpus* c) {
    Bytes out(c->data.size());
    for (auto _ : state) {
        size_t produced = 0;
        if (!BaselineDecodeLz(c->lz, out.data(), out.size(), produced) || produced != out.size()) {
            state.SkipWithError("baseline decoder failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != c->data) state.SkipWithError("baseline decoded other bytes");
    CorpusThroughput(state, *c);
}

// The two ways to call the decoder, as callers do: the engine's own entry
// point (a zeroed LzState, the output pointer, then per chunk the input
// pointer and count and DecodeLz(); no bounds) and the checked stream
// (LzBeginStream with the buffer's size, then DecodeLzChunk per chunk).
enum class LzCall { EntryPoint, CheckedStream };

// Decodes the corpus's stream into `out` in pieces of `chunk` bytes (the
// whole at once when 0); false when it fails.
bool DecodeLzInPieces(const Corpus& c, Bytes& out, LzCall call, uint32_t chunk) {
    const size_t size = c.lz.size();
    const size_t piece = chunk == 0 ? size : chunk;
    if (call == LzCall::EntryPoint) {
        LzState = {};
        LzState.output = out.data();
        for (size_t at = 0; at < size; at += piece) {
            LzState.input = c.lz.data() + at;
            LzState.inputCount = uint32_t(std::min(piece, size - at));
            DecodeLz();
        }
    } else {
        LzBeginStream(out.data(), out.size());
        for (size_t at = 0; at < size; at += piece) DecodeLzChunk(c.lz.data() + at, uint32_t(std::min(piece, size - at)));
    }
    return LzState.error == LZ_OK && LzState.output == out.data() + out.size();
}

// The decoder fed the stream in pieces of `chunk` bytes (the whole at once when 0).
void DecodeLzBench(benchmark::State& state, const Corpus* c, LzCall call, uint32_t chunk) {
    Bytes out(c->data.size());
    for (auto _ : state) {
        if (!DecodeLzInPieces(*c, out, call, chunk)) {
            state.SkipWithError("DecodeLz failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != c->data) state.SkipWithError("DecodeLz decoded other bytes");
    CorpusThroughput(state, *c);
}

// The 4 KiB chunks against the whole stream, decoded in turn in every
// iteration: counter chunks_over_whole is the median of the pairs' speed
// ratios. Taken milliseconds apart, both sides of a pair see the same load,
// which the two separate rows cannot promise on a shared machine.
void DecodeLzChunksOverWhole(benchmark::State& state, const Corpus* c, LzCall call) {
    Bytes out(c->data.size());
    std::vector<double> ratios;
    for (auto _ : state) {
        const double begin = CpuSeconds();
        const bool wholeDecoded = DecodeLzInPieces(*c, out, call, 0);
        benchmark::ClobberMemory();
        const double middle = CpuSeconds();
        const bool chunksDecoded = DecodeLzInPieces(*c, out, call, kChunk);
        benchmark::ClobberMemory();
        const double finish = CpuSeconds();
        if (!wholeDecoded || !chunksDecoded) {
            state.SkipWithError("DecodeLz failed");
            break;
        }
        ratios.push_back((middle - begin) / (finish - middle));
    }
    if (out != c->data) state.SkipWithError("DecodeLz decoded other bytes");
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty()) state.counters["chunks_over_whole"] = ratios[ratios.size() / 2];
    SetThroughput(state, 2 * c->data.size());
}

Bytes Gunzip(const std::string& path) {
    Bytes out;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buffer[65536];
    for (int n; (n = gzread(f, buffer, sizeof buffer)) > 0;) out.insert(out.end(), buffer, buffer + n);
    gzclose(f);
    return out;
}

// The word list, when wamerican is installed (an empty corpus otherwise).
Corpus WordsCorpus() {
    const std::string words = "/usr/share/dict/words";
    Bytes data;
    if (std::filesystem::exists(words)) data = pictool::ReadFile(words);
    if (data.size() > kCorpusLimit) data.resize(kCorpusLimit);
    return {"text_words", data, {}, {}, {}};
}

// The Debian change logs under /usr/share/doc in name order, up to the
// corpus limit.
Corpus ChangelogCorpus() {
    std::vector<std::string> logs;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/doc")) {
        const auto log = entry.path() / "changelog.Debian.gz";
        if (std::filesystem::exists(log)) logs.push_back(log.string());
    }
    std::sort(logs.begin(), logs.end());
    Bytes data;
    for (const std::string& log : logs) {
        if (data.size() >= kCorpusLimit) break;
        const Bytes text = Gunzip(log);
        data.insert(data.end(), text.begin(), text.end());
    }
    if (data.size() > kCorpusLimit) data.resize(kCorpusLimit);
    return {"text_changelogs", data, {}, {}, {}};
}

Corpus FileCorpus(const std::string& name, const std::string& path) {
    Bytes data = pictool::ReadFile(path);
    if (data.size() > kCorpusLimit) data.resize(kCorpusLimit);
    return {name, data, {}, {}, {}};
}

Corpus PixelCorpus(const std::string& name, const Subject& s) {
    Bytes data(s.pixels.begin(), s.pixels.begin() + std::min(s.pixels.size(), kCorpusLimit));
    return {name, data, {}, {}, {}};
}

void Compress(Corpus& c) {
    c.lz.resize(LzCompressBound(c.data.size()));
    const int32_t n = LzCompress(c.data.data(), c.data.size(), c.lz.data(), c.lz.size(), LZ_LEVEL_BEST);
    if (n < 0) throw pictool::Error(c.name + ": " + LzCompressErrorText(n));
    c.lz.resize(size_t(n));

    uLongf zsize = compressBound(uLong(c.data.size()));
    c.zlib.resize(zsize);
    if (compress2(c.zlib.data(), &zsize, c.data.data(), uLong(c.data.size()), 9) != Z_OK)
        throw pictool::Error(c.name + ": zlib failed");
    c.zlib.resize(zsize);

    c.lz4.resize(size_t(LZ4_compressBound(int(c.data.size()))));
    const int n4 = LZ4_compress_HC(reinterpret_cast<const char*>(c.data.data()), reinterpret_cast<char*>(c.lz4.data()),
                                   int(c.data.size()), int(c.lz4.size()), LZ4HC_CLEVEL_DEFAULT);
    if (n4 <= 0) throw pictool::Error(c.name + ": lz4 failed");
    c.lz4.resize(size_t(n4));
}

void Register(const Corpus& c) {
    const double size = double(c.data.size());
    std::printf("%s: %zu bytes; LZ best %zu (%.1f%%), zlib -9 %zu (%.1f%%), lz4 HC %zu (%.1f%%)\n", c.name.c_str(),
                c.data.size(), c.lz.size(), 100.0 * double(c.lz.size()) / size, c.zlib.size(),
                100.0 * double(c.zlib.size()) / size, c.lz4.size(), 100.0 * double(c.lz4.size()) / size);
    benchmark::RegisterBenchmark(("lz_memcpy/" + c.name).c_str(), CorpusMemcpy, &c);
    benchmark::RegisterBenchmark(("lz4_decompress/" + c.name).c_str(), Lz4Decompress, &c);
    benchmark::RegisterBenchmark(("zlib_inflate/" + c.name).c_str(), ZlibInflate, &c);
    benchmark::RegisterBenchmark(("lz_baseline/" + c.name).c_str(), LzBaseline, &c);
    // DecodeLz_*: the entry point; DecodeLzChunk_*: the checked stream.
    for (const LzCall call : {LzCall::EntryPoint, LzCall::CheckedStream}) {
        const std::string prefix = call == LzCall::EntryPoint ? "DecodeLz" : "DecodeLzChunk";
        benchmark::RegisterBenchmark((prefix + "_whole/" + c.name).c_str(), DecodeLzBench, &c, call, 0u);
        benchmark::RegisterBenchmark((prefix + "_4KiB/" + c.name).c_str(), DecodeLzBench, &c, call, kChunk);
        benchmark::RegisterBenchmark((prefix + "_4KiB_over_whole/" + c.name).c_str(), DecodeLzChunksOverWhole, &c,
                                     call);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::vector<Subject> subjects;
    std::vector<Corpus> corpora;
    try {
        subjects.push_back(FromResource(M42_BACKCG_PATH));
        const pictool::RgbImage small = backdrop::Draw(kRealisticWidth, kRealisticHeight, 1);
        subjects.push_back(FromImage("real580x440", WithGrain(small, kRealisticGrainAmplitude, kRealisticGrainSize)));
        const pictool::RgbImage scene = backdrop::Draw(kLargeWidth, kLargeHeight, 1);
        subjects.push_back(FromImage("photo4000x2800", WithGrain(scene, kGrainAmplitude, kGrainSize)));
        subjects.push_back(FromIndexed("flat4096x4096", FlatPoster(kFlatSide)));
        subjects.push_back(FromImage("photo580x440", WithGrain(small, kGrainAmplitude, kGrainSize)));
        subjects.push_back(FromImage("noisy580x440", WithGrain(small, kNoisyGrainAmplitude, kNoisyGrainSize)));

        corpora.push_back(WordsCorpus());
        corpora.push_back(ChangelogCorpus());
        std::erase_if(corpora, [](const Corpus& c) { return c.data.empty(); });
        if (corpora.empty()) throw pictool::Error("no text: install wamerican");
        corpora.push_back(FileCorpus("exe_cmake", "/usr/bin/cmake"));
        corpora.push_back(PixelCorpus("pixels_painted", subjects[0]));
        corpora.push_back(PixelCorpus("pixels_photo", subjects[2]));
        corpora.push_back(PixelCorpus("pixels_flat", subjects[3]));
        for (Corpus& c : corpora) Compress(c);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picture_bench: %s\n", e.what());
        return 1;
    }
    for (const Subject& s : subjects) Register(s);
    for (const Corpus& c : corpora) Register(c);
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
