// backdrop - draws the launcher's background picture into an RGB PNG.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "backdrop.h"
#include "command_line.h"
#include "png_io.h"

using namespace pictool;

namespace {

// Turns the arguments into a size, a limit and an output name, then draws, encodes and writes the
// picture. The parsing step settles sizes and the limit before anything is drawn. Usage errors
// print the synopsis and return the usage code; other failures return the failure code. Requests
// for help or the version are answered between the two steps, so they need no output name.
constexpr const char* kSynopsis =
    "usage: backdrop [--max-pixels N] OUT.png [WIDTH HEIGHT]\n"
    "       backdrop --help\n"
    "       backdrop --version\n";

constexpr const char* kHelp =
    "\n"
    "Draws the launcher's background picture (580 x 440 unless a size is given;\n"
    "sides 16..65535) as an RGB PNG.\n"
    "\n"
    "The picture and its PNG are made in memory, about 7 bytes a pixel, so\n"
    "pictures of more than N pixels are refused, saying what they need:\n"
    "  --max-pixels N  the most pixels to draw (default 67108864, 8192 x 8192)\n"
    "\n"
    "OUT.png may be - for standard output.\n";

constexpr uint32_t kMinSide = 16;
constexpr uint32_t kMaxSide = 65535;
// Used only for the estimate in the refusal; the limit itself is compared in pixels.
constexpr uint64_t kBytesPerPixel = 7;  // RGB, the PNG beside it and the scene's tables, as measured

struct Request {
    std::string out;
    uint32_t width = backdrop::kWidth, height = backdrop::kHeight;
    uint64_t maxPixels = kDefaultMaxPixels;
    bool help = false;
    bool version = false;
};

uint32_t ParseSide(const char* name, const std::string& text) {
    return uint32_t(ParseNumber(name, text, "a number of pixels", kMinSide, kMaxSide));
}

Request Parse(const std::vector<std::string>& args) {
    Request r;
    std::vector<std::string> operands;
    // Help is not listed here because ParseArguments adds it, along with -h. The help texts stay
    // empty since kHelp is written by hand.
    for (const Argument& a : ParseArguments(args, {{"max-pixels", "N", ""}, {"version", nullptr, ""}})) {
        if (a.option == "help") r.help = true;
        else if (a.option == "version") r.version = true;
        else if (a.option == "max-pixels") r.maxPixels = ParseMaxPixels(a.value);
        else operands.push_back(a.value);
    }
    // Must come before the operand count, or --help alone would be refused for lacking OUT.png.
    if (r.help || r.version) return r;
    if (operands.size() != 1 && operands.size() != 3) throw UsageError("takes OUT.png, or OUT.png WIDTH HEIGHT");
    r.out = operands[0];
    if (operands.size() == 3) {
        r.width = ParseSide("WIDTH", operands[1]);
        r.height = ParseSide("HEIGHT", operands[2]);
    }
    // The largest picture, 65535 x 65535, still fits 32 bits, but seven times that in the message
    // below does not.
    const uint64_t pixels = uint64_t(r.width) * r.height;
    // The estimate rounds up to whole MiB: 10000 x 10000 pixels make 700000000 bytes, shown as
    // 668.
    if (pixels > r.maxPixels)
        throw Error("a picture of " + std::to_string(r.width) + " x " + std::to_string(r.height) + " pixels takes about " +
                    std::to_string((pixels * kBytesPerPixel + (1u << 20) - 1) >> 20) +
                    " MiB to draw and encode, more than the limit of " + std::to_string(r.maxPixels) +
                    " pixels (--max-pixels raises it)");
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    Request request;
    try {
        request = Parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "backdrop: %s\n%s", e.what(), kSynopsis);
        return kExitUsage;
    } catch (const Error& e) {
        std::fprintf(stderr, "backdrop: %s\n", e.what());
        return kExitFailure;
    }
    if (request.help) {
        std::printf("%s%s\n%s", kSynopsis, kHelp, kOutputFileHelp);
        return 0;
    }
    if (request.version) {
        std::printf("%s", VersionText("backdrop").c_str());
        return 0;
    }
    try {
        WriteFile(request.out, EncodeRgbPng(backdrop::Draw(request.width, request.height)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "backdrop: %s\n", e.what());
        return kExitFailure;
    }
    return 0;
}
