// backdrop - draws the launcher's background picture into an RGB PNG.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "backdrop.h"
#include "png_io.h"

namespace {

constexpr const char* kUsage =
    "usage: backdrop OUT.png [WIDTH HEIGHT]\n"
    "Draws the launcher's background picture (580 x 440 unless a size is given)\n"
    "as an RGB PNG.\n";

bool ParseSide(const char* text, uint32_t& side) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value < 16 || value > 65535) return false;
    side = uint32_t(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf("%s", kUsage);
        return 0;
    }
    uint32_t width = backdrop::kWidth, height = backdrop::kHeight;
    if ((argc != 2 && argc != 4) || (argc == 4 && !(ParseSide(argv[2], width) && ParseSide(argv[3], height)))) {
        std::fprintf(stderr, "backdrop: wrong arguments (sides are 16..65535)\n%s", kUsage);
        return 2;
    }
    try {
        pictool::WriteFile(argv[1], pictool::EncodeRgbPng(backdrop::Draw(width, height)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "backdrop: %s\n", e.what());
        return 1;
    }
    return 0;
}
