// backdrop.cpp - a moonlit mountain lake at dusk.
//
// The picture is a function of a point: Shade() says what colour lies at
// (x, y) in pixels, and Draw() averages a few samples per pixel. Everything
// is placed in fractions of the picture's width and height, round things in
// fractions of its height, so the scene keeps its look at any size.
//
// The launcher's picture format folds vertical runs of equal 4-pixel cells,
// so the scene is built mostly from flat silhouettes and colours that change
// only from row to row; the detail (stars, moonlight on the water) is where
// the eye goes.
#include "backdrop.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace backdrop {
namespace {


struct Colour {
    double r, g, b;
};

Colour operator+(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Colour operator*(Colour a, double k) { return {a.r * k, a.g * k, a.b * k}; }
Colour Mix(Colour a, Colour b, double t) { return a * (1 - t) + b * t; }

double Clamp01(double t) { return std::clamp(t, 0.0, 1.0); }
double SmoothStep(double edge0, double edge1, double x) {
    const double t = Clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

// ---- Deterministic noise ----------------------------------------------------

uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

double Random(int64_t i, uint32_t seed) { return Hash(uint32_t(i) * 0x9E3779B9u ^ Hash(seed)) / 4294967296.0; }
double Random2(int64_t i, int64_t j, uint32_t seed) { return Random(i, Hash(uint32_t(j) ^ seed * 0x85EBCA6Bu)); }

// Smooth 1-D value noise in 0..1.
double Noise(double x, uint32_t seed) {
    const double cell = std::floor(x);
    const double f = x - cell;
    const double t = f * f * (3 - 2 * f);
    const auto i = int64_t(cell);
    return Random(i, seed) * (1 - t) + Random(i + 1, seed) * t;
}

// Fractal sum of `octaves` noises, 0..1.
double Fbm(double x, uint32_t seed, int octaves) {
    double sum = 0, amplitude = 0.5, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += Noise(x, seed + uint32_t(o)) * amplitude;
        total += amplitude;
        x *= 2.03;
        amplitude *= 0.5;
    }
    return sum / total;
}

// Fractal sum of folded noise: sharp crests, like a mountain range. 0..1.
double Ridged(double x, uint32_t seed, int octaves) {
    double sum = 0, amplitude = 0.5, total = 0;
    for (int o = 0; o < octaves; ++o) {
        const double n = 1 - std::abs(2 * Noise(x, seed + uint32_t(o)) - 1);
        sum += n * n * amplitude;
        total += amplitude;
        x *= 2.1;
        amplitude *= 0.48;
    }
    return sum / total;
}

// ---- The scene ------------------------------------------------------------------

// Palette of the scene.
constexpr Colour kSkyTop{6, 8, 28};
constexpr Colour kSkyHigh{18, 22, 62};
constexpr Colour kSkyMid{48, 40, 98};
constexpr Colour kSkyLow{120, 62, 112};
constexpr Colour kSkyGlow{226, 118, 96};
constexpr Colour kMoonLight{170, 182, 232};
constexpr Colour kMoonFace{250, 246, 226};
constexpr Colour kMoonSea{214, 212, 204};
constexpr Colour kStar{235, 236, 255};
constexpr Colour kFarRange{86, 70, 128};
constexpr Colour kFarHaze{170, 104, 140};
constexpr Colour kSnow{176, 168, 214};
constexpr Colour kMidRange{50, 42, 88};
constexpr Colour kMidHaze{104, 66, 108};
constexpr Colour kTreeline{22, 19, 44};
constexpr Colour kShore{7, 7, 17};
constexpr Colour kWater{10, 14, 38};
constexpr Colour kGlitter{236, 232, 214};

// A function of x sampled once per anti-aliasing sample across the picture
// and a margin either side (the lake shifts its mirror image sideways),
// read back between samples by linear interpolation.
struct Profile {
    double first = 0;  // x of the first sample
    double step = 1;   // distance between samples
    std::vector<double> values;

    double At(double x) const {
        const double f = std::clamp((x - first) / step, 0.0, double(values.size() - 1));
        const auto i = std::min(size_t(f), values.size() - 2);
        const double t = f - double(i);
        return values[i] * (1 - t) + values[i + 1] * t;
    }
};

struct Star {
    double x, y, brightness;  // brightness 0: no star in this cell
};

struct Scene {
    double width, height;
    double scale;    // pixels per unit of the 580 x 440 original
    double horizon;  // the far shore's water line
    double moonX, moonY, moonRadius;
    Profile far, mid, treeline, shore;  // y of the ranges' crests and the near shore
    double starCell;                    // side of the star grid's cells
    int64_t starColumns, starRows;
    std::vector<Star> stars;            // one cell after another, row by row
};

double FarRidgeAt(const Scene& s, double x) {
    const double u = x / s.width;
    const double summit = 0.13 * std::exp(-std::pow((u - 0.40) / 0.10, 2));  // the range's great peak
    return s.height * (0.585 - 0.19 * Ridged(u * 3.0 + 3.1, 11, 6) - summit - 0.03 * Noise(u * 1.1, 5));
}

double MidRidgeAt(const Scene& s, double x) {
    const double u = x / s.width;
    return s.height * (0.645 - 0.115 * Ridged(u * 3.4 + 8.2, 23, 5));
}

// The wooded hills of the far shore, with the pointed tops of single firs.
double TreelineRidgeAt(const Scene& s, double x) {
    const double u = x / s.width;
    const double hill = 0.05 * Fbm(u * 5 + 1.3, 37, 3);
    const double firs = 0.012 * std::pow(Noise(x / (2.2 * s.scale), 41), 3.0);
    return s.height * (0.668 - hill - firs);
}

// Ground of the near shores: a bank on the left, a spit on the right.
double ShoreLineAt(const Scene& s, double x) {
    const double u = x / s.width;
    const double left = 0.76 + 0.32 * std::pow(std::max(0.0, u) / 0.30, 1.8);
    const double right = 0.83 + 0.25 * std::pow(std::max(0.0, 1 - u) / 0.22, 1.8);
    const double rough = 0.006 * Fbm(x / (4 * s.scale), 91, 3);
    return s.height * (std::min(left, right) + rough);
}

double MoonDistance(const Scene& s, double x, double y) {
    return std::hypot(x - s.moonX, y - s.moonY) / s.moonRadius;
}

// A star field: one chance of a star per grid cell, fewer towards the
// horizon and in the moon's glow. In pictures under about 190 pixels tall
// the cell would shrink below 3 pixels, and the grid, one record per cell,
// would take many times the picture's own memory; the cell stays 3 pixels
// there.
constexpr double kSmallestStarCell = 3.0;

void PlaceStars(Scene& s) {
    s.starCell = std::max(7.0 * s.scale, kSmallestStarCell);
    s.starColumns = int64_t(s.width / s.starCell) + 1;
    s.starRows = int64_t(s.horizon / s.starCell) + 1;
    for (int64_t j = 0; j < s.starRows; ++j) {
        for (int64_t i = 0; i < s.starColumns; ++i) {
            const double x = (double(i) + 0.15 + 0.7 * Random2(i, j, 102)) * s.starCell;
            const double y = (double(j) + 0.15 + 0.7 * Random2(i, j, 103)) * s.starCell;
            const double density = 0.25 * (1 - SmoothStep(0.45, 0.85, y / s.horizon));
            double brightness = 0;
            if (Random2(i, j, 101) < density) {
                const double moonFade = SmoothStep(1.8, 3.5, MoonDistance(s, x, y));
                brightness = (0.35 + 0.65 * std::pow(Random2(i, j, 104), 3.0)) * moonFade;
            }
            s.stars.push_back({x, y, brightness});
        }
    }
}

Profile Sample(const Scene& s, int samples, double (*ridge)(const Scene&, double)) {
    const double margin = std::ceil(16 * s.scale);
    Profile p;
    p.step = 1.0 / samples;
    p.first = -margin + 0.5 * p.step;
    const auto count = size_t((s.width + 2 * margin) * samples);
    p.values.resize(count);
    for (size_t k = 0; k < count; ++k) p.values[k] = ridge(s, p.first + double(k) * p.step);
    return p;
}

Scene MakeScene(uint32_t width, uint32_t height, int samples) {
    Scene s{};
    s.width = width;
    s.height = height;
    s.scale = height / double(kHeight);
    s.horizon = 0.665 * height;
    s.moonX = 0.655 * width;
    s.moonY = 0.215 * height;
    s.moonRadius = 0.052 * height;
    s.far = Sample(s, samples, FarRidgeAt);
    s.mid = Sample(s, samples, MidRidgeAt);
    s.treeline = Sample(s, samples, TreelineRidgeAt);
    s.shore = Sample(s, samples, ShoreLineAt);
    PlaceStars(s);
    return s;
}

// ---- Sky -------------------------------------------------------------------------

Colour SkyGradient(const Scene& s, double y) {
    const double v = Clamp01(y / s.horizon);
    if (v < 0.35) return Mix(kSkyTop, kSkyHigh, SmoothStep(0, 0.35, v));
    if (v < 0.70) return Mix(kSkyHigh, kSkyMid, SmoothStep(0.35, 0.70, v));
    if (v < 0.88) return Mix(kSkyMid, kSkyLow, SmoothStep(0.70, 0.88, v));
    return Mix(kSkyLow, kSkyGlow, SmoothStep(0.88, 1.0, v));
}

// Glow around the moon and a faint ring of ice-crystal halo further out.
double MoonGlow(double d) {
    const double glow = 0.85 * std::exp(-(d - 1) * 1.15);
    const double ring = 0.10 * std::exp(-std::pow((d - 4.4) / 0.28, 2));
    return glow + ring;
}

// Starlight at a point: the stars of the nearest cells, a few bright ones
// with a four-pointed sparkle.
double Starlight(const Scene& s, double x, double y) {
    const auto ci = int64_t(std::floor(x / s.starCell)), cj = int64_t(std::floor(y / s.starCell));
    double light = 0;
    for (int64_t j = std::max<int64_t>(cj - 1, 0); j <= std::min(cj + 1, s.starRows - 1); ++j) {
        for (int64_t i = std::max<int64_t>(ci - 1, 0); i <= std::min(ci + 1, s.starColumns - 1); ++i) {
            const Star& star = s.stars[size_t(j * s.starColumns + i)];
            if (star.brightness == 0) continue;
            const double dx = std::abs(x - star.x) / s.scale, dy = std::abs(y - star.y) / s.scale;
            const double radius = 0.55 + 0.9 * star.brightness;
            light += star.brightness * Clamp01(1 - std::hypot(dx, dy) / radius);
            if (star.brightness > 0.8) {  // sparkle: two thin lines through the star
                const double arm = 4.5 * star.brightness;
                if (dy < 0.35) light += 0.6 * Clamp01(1 - dx / arm);
                if (dx < 0.35) light += 0.6 * Clamp01(1 - dy / arm);
            }
        }
    }
    return Clamp01(light);
}

// Darker seas on the moon's face, in the moon's own unit circle.
double MoonSeas(double mx, double my) {
    struct Sea {
        double x, y, r;
    };
    constexpr Sea seas[] = {{-0.28, -0.22, 0.38}, {0.12, -0.38, 0.26}, {0.28, 0.08, 0.34},
                            {-0.12, 0.30, 0.26},  {0.40, 0.50, 0.16}};
    double dark = 0;
    for (const Sea& sea : seas) dark = std::max(dark, SmoothStep(1.0, 0.3, std::hypot(mx - sea.x, my - sea.y) / sea.r));
    return dark;
}

Colour Sky(const Scene& s, double x, double y) {
    const double d = MoonDistance(s, x, y);
    if (d < 1) {
        const double mx = (x - s.moonX) / s.moonRadius, my = (y - s.moonY) / s.moonRadius;
        const double limb = 0.90 + 0.10 * std::sqrt(1 - d * d);
        return Mix(kMoonFace, kMoonSea, 0.7 * MoonSeas(mx, my)) * limb;
    }
    Colour sky = SkyGradient(s, y);
    sky = sky + kMoonLight * (0.5 * MoonGlow(d));
    return Mix(sky, kStar, Starlight(s, x, y));
}

// ---- Mountains -------------------------------------------------------------

// The sky and the ranges before it, without the near shore and the water.
Colour Distance(const Scene& s, double x, double y) {
    if (y >= s.treeline.At(x)) return kTreeline;
    const double mid = s.mid.At(x);
    if (y >= mid) {
        const double haze = SmoothStep(0.52 * s.height, s.horizon, y);
        return Mix(kMidRange, kMidHaze, 0.55 * haze);
    }
    const double far = s.far.At(x);
    if (y >= far) {
        const double haze = SmoothStep(0.42 * s.height, s.horizon, y);
        Colour rock = Mix(kFarRange, kFarHaze, 0.6 * haze);
        // Snow on the crests above the snow line, reaching down the gullies.
        const double snowLine = 0.47 * s.height;
        if (far < snowLine) {
            const double reach = (snowLine - far) * (0.45 + 0.7 * Noise(x / (6 * s.scale), 61) + 0.35 * Noise(x / (1.7 * s.scale), 62));
            if (y - far < reach) rock = Mix(rock, kSnow, 0.75);
        }
        // Moonlit rim along the crest.
        if (y - far < 1.1 * s.scale) rock = Mix(rock, kSnow, 0.45);
        return rock;
    }
    return Sky(s, x, y);
}

// ---- Water ---------------------------------------------------------------------

// The lake mirrors the distance, rippled sideways row by row and darkened
// with depth; under the moon its light breaks into horizontal glints.
Colour Water(const Scene& s, double x, double y) {
    const double depth = (y - s.horizon) / (s.height - s.horizon);
    const double row = std::floor(y / (1.6 * s.scale));
    const double ripple = s.scale * (0.8 + 7 * depth) * (2 * Fbm(row * 0.37, 71, 3) - 1);
    const double mirrorY = s.horizon - (y - s.horizon) * 1.35;
    Colour reflection = Distance(s, x + ripple, std::max(mirrorY, 0.0));
    reflection = Mix(reflection, kWater, 0.35 + 0.35 * depth);

    // Glints: dashes of moonlight in a path that widens towards the viewer.
    const double pathHalfWidth = s.scale * (10 + 70 * depth) * (0.8 + 0.4 * Noise(row * 0.5, 73));
    const double offCentre = std::abs(x - s.moonX) / pathHalfWidth;
    if (offCentre < 1) {
        const double dash = Noise(x / (s.scale * (5 + 14 * depth)) + row * 7.31, 79);
        const double threshold = 0.52 + 0.4 * offCentre * offCentre;
        if (dash > threshold) reflection = Mix(reflection, kGlitter, 0.85 * (1 - offCentre * 0.6));
    }
    // Long faint swells crossing the lake.
    const double swell = Noise(x / (s.scale * 60) + row * 3.7, 83);
    if (std::fmod(row, 5.0) == 0 && swell > 0.62) reflection = reflection * 1.22;
    return reflection;
}

// ---- Near shore ------------------------------------------------------------------

struct Fir {
    double u, base, height;  // position and size, in fractions of the picture
};

// Firs on the two near shores, left to right.
constexpr Fir kFirs[] = {
    {0.015, 0.80, 0.42}, {0.055, 0.79, 0.50}, {0.10, 0.82, 0.36}, {0.135, 0.85, 0.30}, {0.17, 0.87, 0.26},
    {0.205, 0.90, 0.20}, {0.235, 0.93, 0.15}, {0.08, 0.86, 0.28},  {0.86, 0.90, 0.20},  {0.90, 0.88, 0.27},
    {0.935, 0.86, 0.34}, {0.975, 0.85, 0.40}, {0.83, 0.93, 0.12},
};

// A fir: a narrow trunk under tiers of drooping branches.
bool InFir(const Scene& s, const Fir& fir, double x, double y) {
    const double cx = fir.u * s.width, base = fir.base * s.height, height = fir.height * s.height;
    const double top = base - height;
    if (y < top || y > base + 4 * s.scale) return false;
    const double t = (y - top) / height;  // 0 at the tip, 1 at the foot
    if (t > 0.92) return std::abs(x - cx) < 0.012 * height;
    const double tiers = 7 + 3 * Random(int64_t(fir.u * 1000), 97);
    const double tier = t * tiers - std::floor(t * tiers);
    const double spread = 0.20 * height * t * (0.62 + 0.38 * tier);
    const double jag = 0.08 * height * t * (Noise(y / (1.3 * s.scale), uint32_t(fir.u * 1000)) - 0.5);
    return std::abs(x - cx) < spread + jag;
}

bool InNearShore(const Scene& s, double x, double y) {
    if (y >= s.shore.At(x)) return true;
    for (const Fir& fir : kFirs)
        if (std::abs(x - fir.u * s.width) < 0.25 * fir.height * s.height && InFir(s, fir, x, y)) return true;
    return false;
}

Colour Shade(const Scene& s, double x, double y) {
    if (InNearShore(s, x, y)) return kShore;
    if (y >= s.horizon) return Water(s, x, y);
    return Distance(s, x, y);
}

uint8_t ToByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

pictool::RgbImage Draw(uint32_t width, uint32_t height, int samples) {
    samples = std::max(samples, 1);
    const Scene s = MakeScene(width, height, samples);
    pictool::RgbImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (uint32_t py = 0; py < height; ++py) {
        for (uint32_t px = 0; px < width; ++px) {
            Colour sum{0, 0, 0};
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx)
                    sum = sum + Shade(s, px + (sx + 0.5) / samples, py + (sy + 0.5) / samples);
            const Colour c = sum * (1.0 / (samples * samples));
            uint8_t* out = &image.rgb[(size_t(py) * width + px) * 3];
            out[0] = ToByte(c.r);
            out[1] = ToByte(c.g);
            out[2] = ToByte(c.b);
        }
    }
    return image;
}

}  // namespace backdrop
