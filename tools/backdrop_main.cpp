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

constexpr const char* kSynopsis =
    "usage: backdrop OUT.png [WIDTH HEIGHT]\n"
    "       backdrop --help\n";

constexpr const char* kHelp =
    "\n"
    "Draws the launcher's background picture (580 x 440 unless a size is given;\n"
    "sides 16..65535) as an RGB PNG. No output file is written on failure.\n";

constexpr uint32_t kMinSide = 16;
constexpr uint32_t kMaxSide = 65535;

struct Request {
    std::string out;
    uint32_t width = backdrop::kWidth, height = backdrop::kHeight;
    bool help = false;
};

uint32_t ParseSide(const char* name, const std::string& text) {
    return uint32_t(ParseNumber(name, text, "a number of pixels", kMinSide, kMaxSide));
}

Request Parse(const std::vector<std::string>& args) {
    Request r;
    std::vector<std::string> operands;
    for (const Argument& a : ParseArguments(args, {})) {
        if (a.option == "help") r.help = true;
        else operands.push_back(a.value);
    }
    if (r.help) return r;
    if (operands.size() != 1 && operands.size() != 3) throw UsageError("takes OUT.png, or OUT.png WIDTH HEIGHT");
    r.out = operands[0];
    if (operands.size() == 3) {
        r.width = ParseSide("WIDTH", operands[1]);
        r.height = ParseSide("HEIGHT", operands[2]);
    }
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
    }
    if (request.help) {
        std::printf("%s%s", kSynopsis, kHelp);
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
