// pictool - converts between PNG files and the launcher's picture formats,
// reports on and checks picture files, and compresses files into LZ streams.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "animate_command.h"
#include "lz_file.h"
#include "picture_info.h"
#include "picture_reader.h"
#include "png_io.h"
#include "progress.h"
#include "quantize.h"
#include "rle_encoder.h"

using namespace pictool;

namespace {

constexpr int kExitFailure = 1;  // the input could not be converted or is invalid
constexpr int kExitUsage = 2;    // the command line is wrong

constexpr const char* kUsage =
    "usage: pictool resource IN.png OUT.bin\n"
    "       pictool block IN.png OUT.bin\n"
    "       pictool raw IN.png OUT.bin\n"
    "       pictool png [--resource | --block | --raw] IN.bin OUT.png\n"
    "       pictool info [--resource | --block | --raw] FILE\n"
    "       pictool check [--resource | --block | --raw] FILE...\n"
    "       pictool compress [--fast | --best] IN OUT\n"
    "       pictool decompress [--size N] IN OUT\n"
    "       pictool animate [OPTIONS] EFFECT PICTURE... OUT.gif (see pictool animate --help)\n"
    "       pictool --help\n"
    "Any command also takes --progress or --no-progress.\n";

constexpr const char* kHelp =
    "\n"
    "Converts pictures between PNG and the launcher's picture formats, reports\n"
    "on them, and compresses files into flag-byte LZ streams.\n"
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
    "  raw IN.png OUT.bin       Writes a raw picture block (width, height, then\n"
    "                           the rows uncompressed), with the same colour\n"
    "                           fitting.\n"
    "  png IN.bin OUT.png       Checks a resource or a bare picture block and\n"
    "                           draws it into an 8-bit palette PNG (a bare block\n"
    "                           gets a grey palette). The kind is detected, or\n"
    "                           forced with --resource or --block. Raw picture\n"
    "                           blocks look like column-RLE blocks and are read\n"
    "                           only with --raw.\n"
    "  info FILE                Prints a picture file's kind, size, column\n"
    "                           count, colour indices, run statistics (runs,\n"
    "                           runs of count 1, two-byte counts, longest run)\n"
    "                           and bytes; every picture of a resource.\n"
    "  check FILE...            Checks each file as a resource, a picture block\n"
    "                           or (with --raw) a raw picture block, every\n"
    "                           picture of a resource. Prints a line for each\n"
    "                           valid file; exit status 1 if any is invalid.\n"
    "  compress IN OUT          Compresses any file into a flag-byte LZ stream:\n"
    "                           --best (the default) parses optimally, --fast\n"
    "                           matches greedily and is several times faster.\n"
    "  decompress IN OUT        Decodes an LZ stream. The stream holds no length:\n"
    "                           it is decoded to its last byte, and its size is\n"
    "                           found from its items first. --size N insists on\n"
    "                           exactly N bytes. A damaged stream (a reference\n"
    "                           before the start, a cut reference) is refused.\n"
    "  animate EFFECT ... OUT   Renders the library's transition, wave, keyed\n"
    "                           sprite or scroll as an animated GIF, or with\n"
    "                           --sheet as a contact-sheet PNG; its options:\n"
    "                           pictool animate --help.\n"
    "\n"
    "IN.png may be RGB, RGBA (composited over black), grey or palette, of any\n"
    "bit depth. Its width must be a multiple of 4 and at most 65535, its height\n"
    "1..65535.\n"
    "\n"
    "Long jobs draw a progress bar on stderr when it is a terminal, once they\n"
    "have run for a second; --progress draws it from the start (even into a\n"
    "file or pipe), --no-progress never.\n"
    "\n"
    "Exit status: 0 on success, 1 when the input cannot be converted or is\n"
    "invalid, 2 for a wrong command line. No output file is written on failure.\n";

int Usage(const std::string& problem) {
    std::fprintf(stderr, "pictool: %s\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

// Runs `step` on the file's name and contents; an Error gets the name.
template <typename Step>
auto WithFile(const std::string& path, Step&& step) {
    const std::vector<uint8_t> data = ReadFile(path);
    try {
        return step(data);
    } catch (const Error& e) {
        throw Error(path + ": " + e.what());
    }
}

std::vector<uint8_t> EncodePngFile(const std::string& in, const std::string& command, ProgressMode progress) {
    return WithFile(in, [&](const std::vector<uint8_t>& png) {
        const PngPicture decoded = DecodePng(png);
        ProgressBar bar("fit colours", progress);
        const IndexedImage image = ToPictureColours(decoded, bar.Callback());
        if (command == "resource") return EncodeResource(image);
        if (command == "raw") return EncodeRawBlock(image);
        return EncodeBlock(image);
    });
}

std::vector<uint8_t> DecodePictureFile(const std::string& in, PictureKind kind) {
    return WithFile(in, [&](const std::vector<uint8_t>& data) {
        const DecodedPicture picture = DecodePicture(data, kind);
        if (picture.image.width == 0) throw Error("the picture is 0 pixels wide; a PNG needs at least one column");
        for (const std::string& note : DecodeNotes(picture))
            std::fprintf(stderr, "pictool: %s: %s\n", in.c_str(), note.c_str());
        return EncodePalettePng(picture.image);
    });
}

// The command's arguments split into options and file names.
struct Arguments {
    std::vector<std::string> options;
    std::vector<std::string> files;
};

Arguments Split(const std::vector<std::string>& args) {
    Arguments out;
    for (size_t i = 1; i < args.size(); ++i) (args[i].starts_with("--") ? out.options : out.files).push_back(args[i]);
    return out;
}

// Takes --resource, --block or --raw; nullopt for another option.
std::optional<PictureKind> KindOption(const std::string& option) {
    if (option == "--resource") return PictureKind::Resource;
    if (option == "--block") return PictureKind::Block;
    if (option == "--raw") return PictureKind::Raw;
    return std::nullopt;
}

int ConvertFromPng(const std::string& command, const Arguments& a, ProgressMode progress) {
    if (!a.options.empty()) return Usage("unknown option " + a.options[0]);
    if (a.files.size() != 2) return Usage("'" + command + "' takes IN.png and OUT.bin");
    WriteFile(a.files[1], EncodePngFile(a.files[0], command, progress));
    return 0;
}

int ConvertToPng(const Arguments& a) {
    PictureKind kind = PictureKind::Detect;
    for (const std::string& option : a.options) {
        const auto forced = KindOption(option);
        if (!forced) return Usage("unknown option " + option);
        kind = *forced;
    }
    if (a.files.size() != 2) return Usage("'png' takes IN.bin and OUT.png");
    WriteFile(a.files[1], DecodePictureFile(a.files[0], kind));
    return 0;
}

int Info(const Arguments& a) {
    PictureKind kind = PictureKind::Detect;
    for (const std::string& option : a.options) {
        const auto forced = KindOption(option);
        if (!forced) return Usage("unknown option " + option);
        kind = *forced;
    }
    if (a.files.size() != 1) return Usage("'info' takes one FILE");
    const std::string report =
        WithFile(a.files[0], [&](const std::vector<uint8_t>& data) { return DescribePictureFile(data, kind); });
    std::printf("%s: %s", a.files[0].c_str(), report.c_str());
    return 0;
}

int Check(const Arguments& a) {
    PictureKind kind = PictureKind::Detect;
    for (const std::string& option : a.options) {
        const auto forced = KindOption(option);
        if (!forced) return Usage("unknown option " + option);
        kind = *forced;
    }
    if (a.files.empty()) return Usage("'check' takes one FILE or more");
    int status = 0;
    for (const std::string& file : a.files) {
        try {
            const std::string verdict =
                WithFile(file, [&](const std::vector<uint8_t>& data) { return CheckPictureFile(data, kind); });
            std::printf("%s: %s", file.c_str(), verdict.c_str());
        } catch (const Error& e) {
            std::fprintf(stderr, "pictool: %s\n", e.what());
            status = kExitFailure;
        }
    }
    return status;
}

int Compress(const Arguments& a, ProgressMode progress) {
    int32_t level = LZ_LEVEL_BEST;
    for (const std::string& option : a.options) {
        if (option == "--fast") level = LZ_LEVEL_FAST;
        else if (option == "--best") level = LZ_LEVEL_BEST;
        else return Usage("unknown option " + option);
    }
    if (a.files.size() != 2) return Usage("'compress' takes IN and OUT");
    const std::vector<uint8_t> stream = WithFile(a.files[0], [&](const std::vector<uint8_t>& data) {
        ProgressBar bar("compress", progress);
        return CompressBytes(data, level, bar.Callback());
    });
    WriteFile(a.files[1], stream);
    return 0;
}

// A byte count: decimal digits only, no sign, no overflow.
std::optional<size_t> ParseSize(const std::string& text) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return size_t(std::stoull(text));
}

int Decompress(const std::vector<std::string>& args, ProgressMode progress) {
    std::optional<size_t> size;
    std::vector<std::string> files;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--size" || args[i].starts_with("--size=")) {
            const std::string value = args[i] == "--size" ? (i + 1 < args.size() ? args[++i] : "") : args[i].substr(7);
            size = ParseSize(value);
            if (!size) return Usage("--size takes a number of bytes, not '" + value + "'");
        } else if (args[i].starts_with("--")) {
            return Usage("unknown option " + args[i]);
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2) return Usage("'decompress' takes IN and OUT");
    const std::vector<uint8_t> data = WithFile(files[0], [&](const std::vector<uint8_t>& stream) {
        ProgressBar bar("decompress", progress);
        return DecompressBytes(stream, size, bar.Callback());
    });
    WriteFile(files[1], data);
    return 0;
}

int Run(std::vector<std::string> args) {
    const ProgressMode progress = TakeProgressOption(args);
    if (args.empty()) return Usage("no command given");
    if (args[0] == "--help" || args[0] == "-h") {
        std::printf("%s%s", kUsage, kHelp);
        return 0;
    }
    const std::string& command = args[0];
    if (command == "resource" || command == "block" || command == "raw") return ConvertFromPng(command, Split(args), progress);
    if (command == "png") return ConvertToPng(Split(args));
    if (command == "info") return Info(Split(args));
    if (command == "check") return Check(Split(args));
    if (command == "compress") return Compress(Split(args), progress);
    if (command == "decompress") return Decompress(args, progress);
    if (command == "animate") return AnimateCommand(args, progress);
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
