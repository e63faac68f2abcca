// quantize.cpp - palette fitting and colour quantisation.
#include "quantize.h"

#include <algorithm>
#include <array>
#include <limits>

namespace pictool {
namespace {

constexpr int kRefinementPasses = 6;

// Progress through a quantisation, in hundredths, after each stage: the
// colours counted, the median cut, each refinement pass, the mapping.
constexpr size_t kProgressCounted = 12;
constexpr size_t kProgressCut = 51;
constexpr size_t kProgressPerPass = 6;
constexpr size_t kProgressWhole = 100;

constexpr size_t kTableLookupPixels = size_t(1) << 20;

uint32_t PackRgb(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t PackRgb(const Rgb& c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }
int Channel(uint32_t packed, int axis) { return int(packed >> (16 - 8 * axis) & 0xFF); }

// One distinct colour of the picture and how many pixels have it.
struct ColourCount {
    uint32_t rgb;
    uint32_t count;
};

std::vector<ColourCount> CountColours(const RgbImage& image) {
    const size_t pixels = size_t(image.width) * image.height;
    std::vector<uint32_t> all(pixels);
    for (size_t i = 0; i < pixels; ++i) all[i] = PackRgb(&image.rgb[3 * i]);
    std::sort(all.begin(), all.end());
    std::vector<ColourCount> counts;
    for (size_t i = 0; i < pixels;) {
        size_t j = i;
        while (j < pixels && all[j] == all[i]) ++j;
        counts.push_back({all[i], uint32_t(j - i)});
        i = j;
    }
    return counts;
}

struct Mean {
    double sum[3] = {0, 0, 0};
    double weight = 0;
    void Add(uint32_t rgb, double count) {
        for (int a = 0; a < 3; ++a) sum[a] += Channel(rgb, a) * count;
        weight += count;
    }
    Rgb Colour() const {
        auto channel = [&](int a) { return uint8_t(std::clamp(int(sum[a] / weight + 0.5), 0, 255)); };
        return {channel(0), channel(1), channel(2)};
    }
};

// A box of the median cut: a range of the colour list and its spread.
struct Box {
    size_t begin, end;
    double error;  // weighted sum of squared distances from the box's mean
    int axis;      // the channel with the largest spread
};

Box MeasureBox(const std::vector<ColourCount>& colours, size_t begin, size_t end) {
    double weight = 0, sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
    for (size_t i = begin; i < end; ++i) {
        for (int a = 0; a < 3; ++a) {
            const double v = Channel(colours[i].rgb, a);
            sum[a] += v * colours[i].count;
            squares[a] += v * v * colours[i].count;
        }
        weight += colours[i].count;
    }
    Box box{begin, end, 0, 0};
    double widest = -1;
    for (int a = 0; a < 3; ++a) {
        const double spread = squares[a] - sum[a] * sum[a] / weight;
        box.error += spread;
        if (spread > widest) widest = spread, box.axis = a;
    }
    if (end - begin < 2) box.error = 0;  // a single colour cannot be split
    return box;
}

// Sorts the box along its widest channel and returns the cut that leaves the
// least squared error along it on both sides.
size_t BestCut(std::vector<ColourCount>& colours, const Box& box) {
    const int axis = box.axis;
    std::sort(colours.begin() + ptrdiff_t(box.begin), colours.begin() + ptrdiff_t(box.end),
              [axis](const ColourCount& x, const ColourCount& y) {
                  return Channel(x.rgb, axis) != Channel(y.rgb, axis) ? Channel(x.rgb, axis) < Channel(y.rgb, axis)
                                                                      : x.rgb < y.rgb;
              });
    double totalWeight = 0, totalSum = 0, totalSquares = 0;
    for (size_t i = box.begin; i < box.end; ++i) {
        const double v = Channel(colours[i].rgb, axis);
        totalWeight += colours[i].count;
        totalSum += v * colours[i].count;
        totalSquares += v * v * colours[i].count;
    }
    double weight = 0, sum = 0, squares = 0;
    double bestError = std::numeric_limits<double>::max();
    size_t bestCut = box.begin + 1;
    for (size_t cut = box.begin + 1; cut < box.end; ++cut) {
        const double v = Channel(colours[cut - 1].rgb, axis);
        weight += colours[cut - 1].count;
        sum += v * colours[cut - 1].count;
        squares += v * v * colours[cut - 1].count;
        const double restWeight = totalWeight - weight, restSum = totalSum - sum;
        const double error =
            (squares - sum * sum / weight) + (totalSquares - squares - restSum * restSum / restWeight);
        if (error < bestError) bestError = error, bestCut = cut;
    }
    return bestCut;
}

std::vector<Rgb> MedianCut(std::vector<ColourCount> colours, size_t wanted) {
    std::vector<Box> boxes{MeasureBox(colours, 0, colours.size())};
    while (boxes.size() < wanted) {
        auto worst = std::max_element(boxes.begin(), boxes.end(),
                                      [](const Box& x, const Box& y) { return x.error < y.error; });
        if (worst->error <= 0) break;
        const Box box = *worst;
        const size_t cut = BestCut(colours, box);
        *worst = MeasureBox(colours, box.begin, cut);
        boxes.push_back(MeasureBox(colours, cut, box.end));
    }
    std::vector<Rgb> palette;
    for (const Box& box : boxes) {
        Mean mean;
        for (size_t i = box.begin; i < box.end; ++i) mean.Add(colours[i].rgb, colours[i].count);
        palette.push_back(mean.Colour());
    }
    return palette;
}

// The palette sorted by red, for finding a colour's nearest entry without
// measuring them all: the search walks outwards from the colour's red and
// stops on each side once the red difference alone is too far. Ties go to
// the lowest palette index, as in a plain scan of the palette.
struct PaletteSearch {
    struct Entry {
        Rgb colour;
        uint32_t index;
    };
    std::vector<Entry> byRed;

    explicit PaletteSearch(const std::vector<Rgb>& palette) {
        for (uint32_t i = 0; i < palette.size(); ++i) byRed.push_back({palette[i], i});
        std::sort(byRed.begin(), byRed.end(), [](const Entry& x, const Entry& y) {
            return x.colour.r != y.colour.r ? x.colour.r < y.colour.r : x.index < y.index;
        });
    }

    uint32_t Nearest(uint32_t rgb) const {
        const int r = Channel(rgb, 0), g = Channel(rgb, 1), b = Channel(rgb, 2);
        uint32_t best = UINT32_MAX;
        int bestDistance = std::numeric_limits<int>::max();
        // Measures one entry; false once its red alone is farther than the best.
        auto consider = [&](const Entry& e) {
            const int dr = (r - e.colour.r) * (r - e.colour.r);
            if (dr > bestDistance) return false;
            const int d = dr + (g - e.colour.g) * (g - e.colour.g) + (b - e.colour.b) * (b - e.colour.b);
            if (d < bestDistance || (d == bestDistance && e.index < best)) bestDistance = d, best = e.index;
            return true;
        };
        const auto split = std::lower_bound(byRed.begin(), byRed.end(), r,
                                            [](const Entry& e, int red) { return e.colour.r < red; });
        for (auto up = split; up != byRed.end() && consider(*up); ++up) {
        }
        for (auto down = split; down != byRed.begin() && consider(*(down - 1)); --down) {
        }
        return best;
    }
};

// Lloyd's passes over the distinct colours: each palette colour moves to the
// mean of the colours nearest to it. Unused entries keep their place.
void Refine(const std::vector<ColourCount>& colours, std::vector<Rgb>& palette, const ProgressFn& progress) {
    for (int pass = 0; pass < kRefinementPasses; ++pass) {
        const PaletteSearch search(palette);
        std::vector<Mean> means(palette.size());
        for (const ColourCount& c : colours) means[search.Nearest(c.rgb)].Add(c.rgb, c.count);
        for (size_t i = 0; i < palette.size(); ++i)
            if (means[i].weight > 0) palette[i] = means[i].Colour();
        if (progress) progress(kProgressCut + kProgressPerPass * size_t(pass + 1), kProgressWhole);
    }
}

int Luma(const Rgb& c) { return 299 * c.r + 587 * c.g + 114 * c.b; }

IndexedImage MapToPalette(const RgbImage& image, const std::vector<ColourCount>& colours,
                          std::vector<Rgb> palette) {
    std::sort(palette.begin(), palette.end(), [](const Rgb& x, const Rgb& y) {
        return Luma(x) != Luma(y) ? Luma(x) < Luma(y) : PackRgb(x) < PackRgb(y);
    });
    palette.erase(std::unique(palette.begin(), palette.end()), palette.end());

    IndexedImage out;
    out.width = image.width;
    out.height = image.height;
    for (size_t i = 0; i < palette.size(); ++i) out.palette[kFirstPictureColour + i] = palette[i];

    const PaletteSearch search(palette);
    std::vector<uint8_t> indexOfColour(colours.size());
    for (size_t i = 0; i < colours.size(); ++i)
        indexOfColour[i] = uint8_t(kFirstPictureColour + search.Nearest(colours[i].rgb));

    // Each pixel's colour is looked up in the sorted list, or for a big
    // picture in a table of all 2^24 colours (16 MiB, but no cache misses
    // of a search per pixel).
    const size_t pixels = size_t(image.width) * image.height;
    out.pixels.resize(pixels);
    if (pixels >= kTableLookupPixels) {
        std::vector<uint8_t> table(size_t(1) << 24);
        for (size_t i = 0; i < colours.size(); ++i) table[colours[i].rgb] = indexOfColour[i];
        for (size_t i = 0; i < pixels; ++i) out.pixels[i] = table[PackRgb(&image.rgb[3 * i])];
        return out;
    }
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t rgb = PackRgb(&image.rgb[3 * i]);
        const auto found = std::lower_bound(colours.begin(), colours.end(), rgb,
                                            [](const ColourCount& c, uint32_t v) { return c.rgb < v; });
        out.pixels[i] = indexOfColour[size_t(found - colours.begin())];
    }
    return out;
}

RgbImage ToRgb(const IndexedImage& image) {
    RgbImage rgb{image.width, image.height, std::vector<uint8_t>(image.pixels.size() * 3)};
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const Rgb& c = image.palette[image.pixels[i]];
        rgb.rgb[3 * i + 0] = c.r;
        rgb.rgb[3 * i + 1] = c.g;
        rgb.rgb[3 * i + 2] = c.b;
    }
    return rgb;
}

}  // namespace

IndexedImage QuantizeRgb(const RgbImage& image, const ProgressFn& progress) {
    const std::vector<ColourCount> colours = CountColours(image);
    if (progress) progress(kProgressCounted, kProgressWhole);
    std::vector<Rgb> palette;
    if (colours.size() <= kPictureColours) {
        for (const ColourCount& c : colours)
            palette.push_back({uint8_t(Channel(c.rgb, 0)), uint8_t(Channel(c.rgb, 1)), uint8_t(Channel(c.rgb, 2))});
    } else {
        palette = MedianCut(colours, kPictureColours);
        if (progress) progress(kProgressCut, kProgressWhole);
        Refine(colours, palette, progress);
    }
    IndexedImage out = MapToPalette(image, colours, std::move(palette));
    if (progress) progress(kProgressWhole, kProgressWhole);
    return out;
}

IndexedImage ToPictureColours(const PngPicture& png, const ProgressFn& progress) {
    if (!png.indexed) return QuantizeRgb(png.rgb, progress);

    const IndexedImage& in = png.palettized;
    std::array<bool, 256> used{};
    for (uint8_t p : in.pixels) used[p] = true;
    const auto usedCount = uint32_t(std::count(used.begin(), used.end(), true));
    bool inPlace = true;
    for (uint32_t i = 0; i < 256; ++i)
        if (used[i] && (i < kFirstPictureColour || i > kLastPictureColour)) inPlace = false;
    if (!inPlace && usedCount > kPictureColours) return QuantizeRgb(ToRgb(in), progress);

    std::array<uint8_t, 256> newIndex{};
    for (uint32_t i = 0, next = kFirstPictureColour; i < 256; ++i)
        if (inPlace || used[i]) newIndex[i] = uint8_t(inPlace ? i : next++);

    IndexedImage out;
    out.width = in.width;
    out.height = in.height;
    for (uint32_t i = 0; i < 256; ++i)
        if (used[i] || (inPlace && i >= kFirstPictureColour && i <= kLastPictureColour))
            out.palette[newIndex[i]] = in.palette[i];
    out.pixels.resize(in.pixels.size());
    for (size_t i = 0; i < in.pixels.size(); ++i) out.pixels[i] = newIndex[in.pixels[i]];
    return out;
}

}  // namespace pictool
