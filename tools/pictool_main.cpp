// pictool - converts between PNG files and the launcher's picture formats,
// reports on and checks picture files, compresses files into LZ streams, and
// renders the picture library's effects as animated GIFs.
//
// Each command is one entry of kCommands: its name, operands, help, options
// and the function that runs it.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "animate_command.h"
#include "command_line.h"
#include "lz_file.h"
#include "picture_info.h"
#include "picture_reader.h"
#include "png_io.h"
#include "progress.h"
#include "quantize.h"
#include "rle_encoder.h"

using namespace pictool;

namespace {

// Holds the pictool command table, the functions behind most of its commands, and main. Main
// passes the table and the arguments to RunCommandLine, and the conversion functions here take an
// Invocation, parse their options, and let WithFile hand them the input's bytes. They build the
// entire result in memory and call WriteFile last, so an error during conversion leaves the output
// untouched. Errors travel as exceptions to main, which prints them and returns kExitFailure;
// Check alone catches Error itself, to go on with its next file.
constexpr const char* kOverview =
    "\n"
    "Converts pictures between PNG and the launcher's picture formats, reports\n"
    "on them, compresses files into flag-byte LZ streams, and renders the\n"
    "picture library's effects as animated GIFs.\n";

constexpr const char* kEpilogue =
    "\n"
    "IN.png may be RGB, RGBA (composited over black), grey or palette, of any\n"
    "bit depth. Its width must be a multiple of 4 and at most 65535, its height\n"
    "1..65535, and it may have at most --max-pixels pixels (8192 x 8192 unless\n"
    "given): it is read into memory, 3 bytes a pixel.\n"
    "\n"
    "A file named - is standard input, or standard output for OUT.\n"
    "\n"
    "Long jobs draw a progress bar on stderr when it is a terminal, once they\n"
    "have run for a second.\n";

constexpr const char* kExitStatus =
    "\n"
    "Exit status: 0 on success, 1 when the input cannot be converted or is\n"
    "invalid, 2 for a wrong command line.\n";

// The names must match the strings KindOf looks up. The list is defined ahead of kCommands because
// that table copies it during start-up, and objects in one source file are initialised in the
// order they are written.
const std::vector<CommandOption> kKindOptions = {
    {"resource", nullptr, "read the file as a picture resource"},
    {"block", nullptr, "read the file as a column-RLE picture block"},
    {"raw", nullptr, "read the file as a raw picture block"},
};

// png's options: the kind, and how large a picture it may draw.
std::vector<CommandOption> PngOptions() {
    // Works on a copy, so the shared list that info and check use does not gain --max-pixels.
    std::vector<CommandOption> options = kKindOptions;
    // The default is spelled out as text here, in kFromPngOptions and in the help, so a change to
    // kDefaultMaxPixels has to be carried into those strings by hand.
    options.push_back({"max-pixels", "N", "draw pictures of at most N pixels\n(default 67108864, 8192 x 8192)"});
    return options;
}

// resource, block and raw: how large a PNG they may read.
const std::vector<CommandOption> kFromPngOptions = {
    {"max-pixels", "N", "read PNGs of at most N pixels\n(default 67108864, 8192 x 8192)"},
};

// Falls back to kDefaultMaxPixels when the option is absent. Both converters call this ahead of
// WithFile, so the number is parsed before the input is processed.
uint64_t MaxPixels(const Invocation& line) {
    const auto value = line.Value("max-pixels");
    return value ? ParseMaxPixels(*value) : kDefaultMaxPixels;
}

// Maps the kind option to a PictureKind, with no option meaning Detect. Block is the fall-through
// result: a further name added to the list would be taken for a block unless it gets a branch of
// its own.
PictureKind KindOf(const Invocation& line) {
    const auto kind = line.Last({"resource", "block", "raw"});
    if (!kind) return PictureKind::Detect;
    if (*kind == "resource") return PictureKind::Resource;
    return *kind == "raw" ? PictureKind::Raw : PictureKind::Block;
}

// resource, block and raw: a PNG fitted into the picture colours, written
// in the command's format.
template <std::vector<uint8_t> (*Encode)(const IndexedImage&)>
int ConvertFromPng(const Invocation& line) {
    // The encoder is a template argument, so each format gets its own plain function that fits a
    // kCommands entry, while the steps around it stay the same.
    const std::string& in = line.operands[0];
    const uint64_t maxPixels = MaxPixels(line);
    const std::vector<uint8_t> out = WithFile(in, [&](const std::vector<uint8_t>& png) {
        const PngPicture decoded = DecodePng(png, maxPixels);
        // Created after decoding, so the bar measures only the colour fitting. It lives until the
        // lambda returns and is therefore gone before WriteFile starts.
        ProgressBar bar("fit colours", line.progress);
        return Encode(ToPictureColours(decoded, bar.Callback()));
    });
    // Reached only when decoding, fitting and encoding have all succeeded. OUT may name the same
    // file as IN, since the input's bytes are no longer needed by now.
    WriteFile(line.operands[1], out);
    return 0;
}

// The reverse of ConvertFromPng: the kind may be forced or detected, and maxPixels is handed to
// the decoder so that the limit applies to the drawing itself.
int ConvertToPng(const Invocation& line) {
    const std::string& in = line.operands[0];
    const uint64_t maxPixels = MaxPixels(line);
    const std::vector<uint8_t> png = WithFile(in, [&](const std::vector<uint8_t>& data) {
        const DecodedPicture picture = DecodePicture(data, KindOf(line), maxPixels);
        // The PNG format does not allow a width of 0, though a picture block can decode to one.
        // The throw comes before encoding, so no output is opened.
        if (picture.image.width == 0) throw Error("the picture is 0 pixels wide; a PNG needs at least one column");
        // Notes go to stderr because stdout may be carrying the PNG itself, when OUT is \"-\".
        for (const std::string& note : DecodeNotes(picture))
            std::fprintf(stderr, "pictool: %s: %s\n", in.c_str(), note.c_str());
        return EncodePalettePng(picture.image);
    });
    WriteFile(line.operands[1], png);
    return 0;
}

// The report is built completely before anything is printed, so a file that fails part-way puts
// nothing on stdout. It ends with its own newline, which is why the format string has none.
int Info(const Invocation& line) {
    const std::string& file = line.operands[0];
    const std::string report =
        WithFile(file, [&](const std::vector<uint8_t>& data) { return DescribePictureFile(data, KindOf(line)); });
    std::printf("%s: %s", file.c_str(), report.c_str());
    return 0;
}

// Gives each file its own try block, so one invalid file does not stop the rest. With three files
// of which the second is invalid, stdout gets two verdicts, stderr one message, and the result is
// kExitFailure.
int Check(const Invocation& line) {
    int status = 0;
    for (const std::string& file : line.operands) {
        try {
            const std::string verdict =
                WithFile(file, [&](const std::vector<uint8_t>& data) { return CheckPictureFile(data, KindOf(line)); });
            std::printf("%s: %s", file.c_str(), verdict.c_str());
        } catch (const Error& e) {
            // Only Error is handled here; running out of memory, for instance, passes through to
            // main and ends the whole command.
            std::fprintf(stderr, "pictool: %s\n", e.what());
            // Set on a failure and not reset by a later valid file, so the order of the files does
            // not affect the exit status.
            status = kExitFailure;
        }
    }
    return status;
}

int Compress(const Invocation& line) {
    // With neither option given, value_or supplies \"best\", so the default level is decided here
    // and the help text has to agree with it.
    const int32_t level = line.Last({"fast", "best"}).value_or("best") == "fast" ? LZ_LEVEL_FAST : LZ_LEVEL_BEST;
    const std::vector<uint8_t> stream = WithFile(line.operands[0], [&](const std::vector<uint8_t>& data) {
        ProgressBar bar("compress", line.progress);
        return CompressBytes(data, level, bar.Callback());
    });
    WriteFile(line.operands[1], stream);
    return 0;
}

int Decompress(const Invocation& line) {
    // An empty optional and a size of 0 mean different things: empty leaves the size to be found
    // from the stream, while --size 0 insists on no output at all.
    std::optional<size_t> size;
    if (const auto value = line.Value("size")) size = ParseNumber("--size", *value, "a number of bytes", 0, SIZE_MAX);
    const std::vector<uint8_t> data = WithFile(line.operands[0], [&](const std::vector<uint8_t>& stream) {
        ProgressBar bar("decompress", line.progress);
        return DecompressBytes(stream, size, bar.Callback());
    });
    WriteFile(line.operands[1], data);
    return 0;
}

// An entry lists the name, operand text, least and greatest operand count, help, options and
// function. The functions here index line.operands without checking its size, so the least count
// must cover what they read: 2 where operands[1] is used, 1 for info. SIZE_MAX leaves check
// without a practical upper limit.
const std::vector<Command> kCommands = {
    {"resource", "IN.png OUT.bin", 2, 2,
     "    Writes the background picture resource (BACKCG): the 768-byte BGR\n"
     "    palette, a directory of one picture, and the picture block. The picture\n"
     "    is fitted into at most 236 colours at palette indices 10..245; indices\n"
     "    0..9 and 246..255 stay black and unused, for the system's colours. A\n"
     "    palette PNG that already fits keeps its colours.\n",
     kFromPngOptions, ConvertFromPng<EncodeResource>},
    {"block", "IN.png OUT.bin", 2, 2,
     "    Writes only the column-RLE picture block, with the same colour fitting.\n", kFromPngOptions,
     ConvertFromPng<EncodeBlock>},
    {"raw", "IN.png OUT.bin", 2, 2,
     "    Writes a raw picture block (width, height, then the rows uncompressed),\n"
     "    with the same colour fitting.\n",
     kFromPngOptions, ConvertFromPng<EncodeRawBlock>},
    {"png", "IN.bin OUT.png", 2, 2,
     "    Checks a resource or a bare picture block and draws it into an 8-bit\n"
     "    palette PNG (a bare block gets a grey palette). The kind is detected,\n"
     "    or forced with --resource or --block. Raw picture blocks look like\n"
     "    column-RLE blocks and are read only with --raw. The picture is drawn\n"
     "    into memory, a byte a pixel, so pictures of more than --max-pixels\n"
     "    (8192 x 8192 unless given) are refused, saying what they need.\n",
     PngOptions(), ConvertToPng},
    {"info", "FILE", 1, 1,
     "    Prints a picture file's kind, size, column count, colour indices, run\n"
     "    statistics (runs, runs of count 1, two-byte counts, longest run) and\n"
     "    bytes; every picture of a resource, entries that share a picture once.\n"
     "    Nothing is drawn: pictures of any size are described.\n",
     kKindOptions, Info},
    {"check", "FILE...", 1, SIZE_MAX,
     "    Checks each file as a resource, a picture block or (with --raw) a raw\n"
     "    picture block, every picture of a resource (entries may share a\n"
     "    picture but not overlap). Prints a line for each valid file; exit\n"
     "    status 1 if any is invalid.\n",
     kKindOptions, Check},
    {"compress", "IN OUT", 2, 2,
     "    Compresses any file into a flag-byte LZ stream: --best (the default)\n"
     "    parses optimally, --fast matches greedily and is several times faster.\n",
     {{"fast", nullptr, "greedy matching"}, {"best", nullptr, "optimal parsing (the default)"}}, Compress},
    {"decompress", "IN OUT", 2, 2,
     "    Decodes an LZ stream. The stream holds no length: it is decoded to its\n"
     "    last byte, and its size is found from its items first. A damaged\n"
     "    stream (a reference before the start, a cut reference) is refused,\n"
     "    and so is a --size beyond what the stream can hold (128 bytes for\n"
     "    every 17).\n",
     {{"size", "N", "insist on exactly N bytes of output"}}, Decompress},
    {"animate", "EFFECT PICTURE... OUT", 3, 4, kAnimateHelp, AnimateOptions(), Animate},
};

}  // namespace

int main(int argc, char** argv) {
    try {
        // Kept in a named string because the next line passes its c_str(), which must stay valid
        // for as long as RunCommandLine runs.
        const std::string epilogue = std::string(kEpilogue) + "\n" + kOutputFileHelp + kExitStatus;
        // argv + 1 leaves out the program name. The value a command function returns is separate
        // from the failures below, which arrive as exceptions.
        return RunCommandLine(kCommands, std::vector<std::string>(argv + 1, argv + argc), kOverview, epilogue.c_str());
    } catch (const Error& e) {
        std::fprintf(stderr, "pictool: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        // Must stand before the std::exception handler: bad_alloc derives from it, handlers are
        // tried in order, and the general one would otherwise take it.
        std::fprintf(stderr, "pictool: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pictool: %s\n", e.what());
    }
    // Reached only after one of the handlers above has printed its message.
    return kExitFailure;
}
