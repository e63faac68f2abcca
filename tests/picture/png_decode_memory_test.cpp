// How much heap DecodePng holds at most while it reads a picture. The
// global operator new and delete (but the aligned forms) are replaced in
// this test program to count the bytes in use and the most at once (an
// atomic add per call; libpng's own small buffers, from malloc, are not
// counted).
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>

#include "png_io.h"
#include "tool_testing.h"

namespace {

std::atomic<int64_t> heapInUse{0}, heapPeak{0};

void CountHeap(int64_t delta) {
    const int64_t now = heapInUse.fetch_add(delta) + delta;
    int64_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

void* operator new(size_t bytes) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (!p) throw std::bad_alloc();
    CountHeap(int64_t(malloc_usable_size(p)));
    return p;
}

void operator delete(void* p) noexcept {
    if (!p) return;
    CountHeap(-int64_t(malloc_usable_size(p)));
    std::free(p);
}

void operator delete(void* p, size_t) noexcept { operator delete(p); }

// The other forms, so that every allocation and its release meet here (the
// sanitizer build checks that they pair).
void* operator new[](size_t bytes) { return operator new(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return operator new(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t bytes, const std::nothrow_t& nothrow) noexcept { return operator new(bytes, nothrow); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

using picture_testing::Bytes;

// An interlaced picture's passes go straight to their places in the one
// copy that is returned: no copy of the passes beside it.
TEST(PngDecodeMemory, AnInterlacedPictureTakesOneCopyOfItsPixels) {
    std::mt19937 rng = picture_testing::TestRng();
    for (const int colourType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_PALETTE}) {
        const bool rgb = colourType == PNG_COLOR_TYPE_RGB;
        SCOPED_TRACE(rgb ? "RGB" : "palette");
        constexpr uint32_t kSide = 600;
        Bytes samples(size_t(kSide) * kSide * (rgb ? 3 : 1));
        for (uint8_t& s : samples) s = uint8_t(rgb ? rng() : rng() % 2);
        const Bytes png = picture_testing::WritePng(
            {kSide, kSide, colourType, 8, samples, rgb ? std::vector<png_color>{} : std::vector<png_color>{{1, 2, 3}, {4, 5, 6}},
             {}, true});

        const int64_t before = heapInUse.load();
        heapPeak.store(before);
        const pictool::PngPicture picture = pictool::DecodePng(png);
        const int64_t peak = heapPeak.load() - before;
        const size_t kept = rgb ? picture.rgb.rgb.size() : picture.palettized.pixels.size();
        EXPECT_EQ(kept, samples.size());
        EXPECT_LT(peak, int64_t(kept + kept / 10 + 64 * 1024)) << "kept " << kept << " bytes";
    }
}

}  // namespace
