// picture_bench - how fast DrawRle turns a picture block into pixels,
// beside memcpy of the same number of bytes and libpng decoding the same
// picture stored as an 8-bit palette PNG. Throughput is in bytes of output.
//
// Pictures: the BACKCG resource made by the build (580 x 440); the same
// scene drawn at 4000 x 2800 without anti-aliasing ("scene": long runs); and
// that drawing with film grain ("photo": short runs, many single cells, like
// a photograph). The large ones are fitted into 236 colours by the picture
// tool. Each picture's run statistics are printed before the results.
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backdrop.h"
#include "picture.h"
#include "png_io.h"
#include "quantize.h"
#include "rle_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kLargeWidth = 4000, kLargeHeight = 2800;
constexpr double kGrainAmplitude = 5;  // colour levels, peak to peak
constexpr double kGrainSize = 6;       // pixels between the grain's lattice points

struct Subject {
    std::string name;
    uint32_t width = 0, height = 0;
    Bytes block;  // column-RLE picture block
    Bytes png;    // the same pixels and palette as a palette PNG
};

// Runs and literals of a block, to show what kind of picture it is.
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

Subject FromResource(const std::string& path) {
    const Bytes resource = pictool::ReadFile(path);
    PictureResource parsed{};
    const PictureError e = ParsePictureResource(resource.data(), resource.size(), 0, &parsed);
    if (e != PICTURE_OK) throw pictool::Error(path + ": " + PictureErrorText(e));
    Subject s{"backcg", parsed.picture.width, parsed.picture.height,
              Bytes(parsed.block, parsed.block + parsed.picture.size), {}};
    pictool::IndexedImage image{s.width, s.height, Bytes(size_t(s.width) * s.height)};
    DrawRle(image.pixels.data(), parsed.block, int32_t(s.width));
    for (size_t i = 0; i < 256; ++i) image.palette[i] = {resource[3 * i + 2], resource[3 * i + 1], resource[3 * i]};
    s.png = pictool::EncodePalettePng(image);
    return s;
}

Subject FromImage(const std::string& name, const pictool::RgbImage& rgb) {
    const pictool::IndexedImage image = pictool::QuantizeRgb(rgb);
    return {name, rgb.width, rgb.height, pictool::EncodeBlock(image), pictool::EncodePalettePng(image)};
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

// ---- Benchmarks -------------------------------------------------------------------

void SetThroughput(benchmark::State& state, const Subject& s) {
    state.SetBytesProcessed(int64_t(state.iterations()) * s.width * s.height);
}

void DrawRleTopDown(benchmark::State& state, const Subject* s) {
    Bytes out(size_t(s->width) * s->height);
    for (auto _ : state) {
        DrawRle(out.data(), s->block.data(), int32_t(s->width));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetThroughput(state, *s);
}

// As the launcher draws it: into a bottom-up bitmap, negative stride.
void DrawRleBottomUp(benchmark::State& state, const Subject* s) {
    Bytes out(size_t(s->width) * s->height);
    uint8_t* lastRow = out.data() + size_t(s->height - 1) * s->width;
    for (auto _ : state) {
        DrawRle(lastRow, s->block.data(), -int32_t(s->width));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetThroughput(state, *s);
}

// The same into a buffer on 2 MiB pages: a column's stores then stay
// inside a few pages, which shows how much of the time goes to address
// translation rather than to decoding.
void DrawRleHugePages(benchmark::State& state, const Subject* s) {
    const size_t size = size_t(s->width) * s->height;
    constexpr size_t kHugePage = size_t(2) << 20;
    const size_t mapped = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, mapped);
    if (!memory) {
        state.SkipWithError("no memory");
        return;
    }
    madvise(memory, mapped, MADV_HUGEPAGE);
    auto* out = static_cast<uint8_t*>(memory);
    std::memset(out, 0, size);
    for (auto _ : state) {
        DrawRle(out, s->block.data(), int32_t(s->width));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    std::free(memory);
    SetThroughput(state, *s);
}

void Memcpy(benchmark::State& state, const Subject* s) {
    const Bytes in(size_t(s->width) * s->height, 0x5A);
    Bytes out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetThroughput(state, *s);
}

void LibpngDecode(benchmark::State& state, const Subject* s) {
    Bytes out(size_t(s->width) * s->height);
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
    SetThroughput(state, *s);
}

void Register(const Subject& s) {
    const BlockStats stats = Measure(s.block);
    std::printf("%s: %u x %u, block %zu bytes (%.1f%% of the pixels), png %zu bytes; %llu literals, %llu runs, "
                "%.1f%% of runs of count 1, %llu two-byte counts\n",
                s.name.c_str(), s.width, s.height, s.block.size(), 100.0 * double(s.block.size()) / (double(s.width) * s.height),
                s.png.size(), (unsigned long long)stats.literals, (unsigned long long)stats.runs,
                stats.runs ? 100.0 * double(stats.runsOfOne) / double(stats.runs) : 0.0,
                (unsigned long long)stats.twoByteCounts);
    benchmark::RegisterBenchmark(("DrawRle/" + s.name).c_str(), DrawRleTopDown, &s);
    benchmark::RegisterBenchmark(("DrawRle_bottom_up/" + s.name).c_str(), DrawRleBottomUp, &s);
    benchmark::RegisterBenchmark(("DrawRle_huge_pages/" + s.name).c_str(), DrawRleHugePages, &s);
    benchmark::RegisterBenchmark(("memcpy/" + s.name).c_str(), Memcpy, &s);
    benchmark::RegisterBenchmark(("libpng_decode/" + s.name).c_str(), LibpngDecode, &s);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::vector<Subject> subjects;
    try {
        subjects.push_back(FromResource(M42_BACKCG_PATH));
        const pictool::RgbImage scene = backdrop::Draw(kLargeWidth, kLargeHeight, 1);
        subjects.push_back(FromImage("scene4000x2800", scene));
        subjects.push_back(FromImage("photo4000x2800", WithGrain(scene, kGrainAmplitude, kGrainSize)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picture_bench: %s\n", e.what());
        return 1;
    }
    for (const Subject& s : subjects) Register(s);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
