// pictool - converts between PNG files and the launcher's picture formats.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "picture_reader.h"
#include "png_io.h"
#include "quantize.h"
#include "rle_encoder.h"

using namespace pictool;

namespace {

constexpr int kExitFailure = 1;  // the input could not be converted
constexpr int kExitUsage = 2;    // the command line is wrong

constexpr const char* kUsage =
    "usage: pictool resource IN.png OUT.bin\n"
    "       pictool block IN.png OUT.bin\n"
    "       pictool png [--resource | --block] IN.bin OUT.png\n"
    "       pictool --help\n";

constexpr const char* kHelp =
    "\n"
    "Converts pictures between PNG and the launcher's column-RLE formats.\n"
    "\n"
    "  resource IN.png OUT.bin  Writes the background picture resource (BACKCG):\n"
    "                           the 768-byte BGR palette, a directory of one\n"
    "                           picture, and the picture block. The picture is\n"
    "                           fitted into at most 236 colours at palette\n"
    "                           indices 10..245; indices 0..9 and 246..255 stay\n"
    "                           black and unused, for the system's colours. A\n"
    "                           palette PNG that already fits keeps its colours.\n"
    "  block IN.png OUT.bin     Writes only the column-RLE picture block, with\n"
    "                           the same colour fitting.\n"
    "  png IN.bin OUT.png       Checks a resource or a bare picture block and\n"
    "                           draws it into an 8-bit palette PNG (a bare block\n"
    "                           gets a grey palette). The kind is detected, or\n"
    "                           forced with --resource or --block.\n"
    "\n"
    "IN.png may be RGB, RGBA (composited over black), grey or palette, of any\n"
    "bit depth. Its width must be a multiple of 4 and at most 65535, its height\n"
    "1..65535.\n"
    "\n"
    "Exit status: 0 on success, 1 when the input cannot be converted, 2 for a\n"
    "wrong command line.\n";

int Usage(const std::string& problem) {
    std::fprintf(stderr, "pictool: %s\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

std::vector<uint8_t> EncodePngFile(const std::string& in, bool asResource) {
    const std::vector<uint8_t> png = ReadFile(in);
    try {
        const IndexedImage image = ToPictureColours(DecodePng(png));
        return asResource ? EncodeResource(image) : EncodeBlock(image);
    } catch (const Error& e) {
        throw Error(in + ": " + e.what());
    }
}

std::vector<uint8_t> DecodePictureFile(const std::string& in, PictureKind kind) {
    const std::vector<uint8_t> data = ReadFile(in);
    try {
        const DecodedPicture picture = DecodePicture(data, kind);
        if (picture.unusedBytes != 0)
            std::fprintf(stderr, "pictool: %s: note: %zu bytes after the picture are not used\n", in.c_str(),
                         picture.unusedBytes);
        return EncodePalettePng(picture.image);
    } catch (const Error& e) {
        throw Error(in + ": " + e.what());
    }
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) return Usage("no command given");
    if (args[0] == "--help" || args[0] == "-h") {
        std::printf("%s%s", kUsage, kHelp);
        return 0;
    }
    const std::string& command = args[0];
    if (command == "resource" || command == "block") {
        if (args.size() != 3) return Usage("'" + command + "' takes IN.png and OUT.bin");
        WriteFile(args[2], EncodePngFile(args[1], command == "resource"));
        return 0;
    }
    if (command == "png") {
        PictureKind kind = PictureKind::Detect;
        std::vector<std::string> files;
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--resource") kind = PictureKind::Resource;
            else if (args[i] == "--block") kind = PictureKind::Block;
            else if (args[i].starts_with("--")) return Usage("unknown option " + args[i]);
            else files.push_back(args[i]);
        }
        if (files.size() != 2) return Usage("'png' takes IN.bin and OUT.png");
        WriteFile(files[1], DecodePictureFile(files[0], kind));
        return 0;
    }
    return Usage("unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Error& e) {
        std::fprintf(stderr, "pictool: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "pictool: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pictool: %s\n", e.what());
    }
    return kExitFailure;
}
