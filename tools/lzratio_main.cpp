// lzratio - compares the LZ compressor's two levels with zlib and lz4 on
// given files: compressed sizes, ratios and compression speed. Every stream
// of ours is decoded back with DecodeLz and compared before it is counted.
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "command_line.h"
#include "lz_file.h"
#include "picture_reader.h"
#include "png_io.h"

using namespace pictool;

namespace {

// Printed after a usage error as well as at the head of the help, so it is kept apart from kHelp.
constexpr const char* kSynopsis =
    "usage: lzratio [--limit BYTES] [--max-pixels N] [--pixels] FILE [[--pixels] FILE ...]\n"
    "       lzratio --help\n"
    "       lzratio --version\n";

constexpr const char* kHelp =
    "\n"
    "Prints the size of each FILE compressed by the LZ compressor's greedy\n"
    "(--fast) and optimal (--best) levels, by zlib at level 9 and by lz4 HC at\n"
    "its highest level (12), each with the percentage of the original size\n"
    "and the compression speed in MB/s, and last how much smaller --best is\n"
    "than --fast. Both LZ streams are decoded back and compared first.\n"
    "\n"
    "--pixels before a FILE reads it as a picture (BACKCG resource or\n"
    "column-RLE picture block) and compresses its decoded pixels instead of\n"
    "the file's bytes (of pictures up to --max-pixels N, default 8192 x 8192).\n"
    "--limit takes only the first BYTES bytes of each (the benchmark's corpora\n"
    "are the first 4 MiB: 4194304). A FILE of - is standard input.\n"
    "\n"
    "The benchmark's corpora, for example:\n"
    "  for f in $(ls /usr/share/doc/*/changelog.Debian.gz | LC_ALL=C sort); do zcat $f; done >changelogs.txt\n"
    "  lzratio --limit 4194304 changelogs.txt /usr/bin/cmake --pixels build/native/resources/backcg.bin\n";

using Clock = std::chrono::steady_clock;

// One compressor's outcome on one corpus: the compressed bytes and the elapsed time, from which
// PrintCell works out ratio and speed.
struct Result {
    size_t size = 0;
    double seconds = 0;
};

// Runs `compress` once and takes its return value as the compressed size. An exception from it
// passes straight through, so a failed run yields no Result.
template <typename Compress>
Result Timed(Compress&& compress) {
    const auto start = Clock::now();
    Result r;
    r.size = compress();
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
}

Result Ours(const std::vector<uint8_t>& data, int32_t level) {
    // Declared outside the timed lambda so that the stream outlives it and can be decoded after
    // the clock has stopped.
    std::vector<uint8_t> stream;
    const Result r = Timed([&] {
        stream = CompressBytes(data, level);
        return stream.size();
    });
    // No expected size is given, so the length is worked out from the stream itself and the
    // comparison covers both length and content.
    if (DecompressBytes(stream) != data) throw Error("the LZ stream does not decode to its input");
    return r;
}

Result Zlib(const std::vector<uint8_t>& data) {
    // compressBound gives the worst case, so even data that does not shrink fits; the buffer is
    // made before the clock starts.
    std::vector<uint8_t> out(compressBound(uLong(data.size())));
    return Timed([&] {
        // compress2 reads this as the buffer's capacity and overwrites it with the compressed
        // length.
        uLongf size = uLongf(out.size());
        if (compress2(out.data(), &size, data.data(), uLong(data.size()), 9) != Z_OK) throw Error("zlib failed");
        return size_t(size);
    });
}

Result Lz4Hc(const std::vector<uint8_t>& data) {
    // Must come before the casts to int below: lz4's limit fits an int, a larger size might not.
    if (data.size() > LZ4_MAX_INPUT_SIZE) throw Error("too large for lz4");
    std::vector<char> out(size_t(LZ4_compressBound(int(data.size()))));
    return Timed([&] {
        const int size = LZ4_compress_HC(reinterpret_cast<const char*>(data.data()), out.data(), int(data.size()),
                                         int(out.size()), LZ4HC_CLEVEL_MAX);
        // lz4 reports failure by a result of 0 or less, not by an exception.
        if (size <= 0 && !data.empty()) throw Error("lz4 failed");
        return size_t(size);
    });
}

// An empty corpus would divide by zero, and so would a run too short for the clock; both print 0.
// MB are millions of bytes: 4194304 bytes in 0.5 s show as 8.4, and 2097152 bytes left of them as
// 50.0%.
void PrintCell(const Result& r, size_t original) {
    const double percent = original == 0 ? 0 : 100.0 * double(r.size) / double(original);
    const double speed = r.seconds > 0 ? double(original) / r.seconds / 1e6 : 0;
    std::printf(" %10zu %5.1f%% %6.1f", r.size, percent, speed);
}

// "/usr/bin/cmake" becomes "cmake"; a path without a slash, such as "-", is returned whole.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One FILE of the table and whether to take its decoded pixels.
struct Corpus {
    std::string path;
    bool pixels = false;
};

// --help is not listed because ParseArguments accepts it by itself. The default quoted for
// --max-pixels repeats kDefaultMaxPixels as text, so the two must be changed together.
const std::vector<CommandOption> kOptions = {
    {"limit", "BYTES", "take only the first BYTES bytes of each file"},
    {"pixels", nullptr, "read the next FILE as a picture and take its pixels"},
    {"max-pixels", "N", "take pixels of pictures of at most N pixels (default 67108864)"},
    {"version", nullptr, "print the version and exit"},
};

// The files in order and the limit, every argument checked and every file
// opened once, before anything is printed.
std::vector<Corpus> ParseCorpora(const std::vector<std::string>& args, size_t& limit, uint64_t& maxPixels,
                                 bool& help, bool& version) {
    std::vector<Corpus> corpora;
    // Set by --pixels and cleared by the FILE that uses it: "a --pixels b c" reads only b as a
    // picture. The limits, by contrast, hold for all files wherever they stand, and the last one
    // given wins.
    bool pixels = false;
    for (const Argument& a : ParseArguments(args, kOptions)) {
        if (a.option == "help") help = true;
        else if (a.option == "version") version = true;
        else if (a.option == "limit") limit = ParseNumber("--limit", a.value, "a number of bytes", 0, SIZE_MAX);
        else if (a.option == "pixels") pixels = true;
        else if (a.option == "max-pixels") maxPixels = ParseMaxPixels(a.value);
        else {
            // An operand arrives with an empty option name, so it matches none of the names above
            // and lands here.
            corpora.push_back({a.value, pixels});
            pixels = false;
        }
    }
    // Leaves before the checks on files, so --help and --version work without a FILE. A malformed
    // option has already thrown by now.
    if (help || version) return corpora;
    // Still set after the last argument, so no FILE followed the option.
    if (pixels) throw UsageError("--pixels must stand before a FILE");
    if (corpora.empty()) throw UsageError("no FILE given");
    for (const Corpus& c : corpora) CheckReadable(c.path);
    return corpora;
}

int Run(const std::vector<std::string>& args) {
    size_t limit = SIZE_MAX;
    uint64_t maxPixels = kDefaultMaxPixels;
    bool help = false;
    bool version = false;
    std::vector<Corpus> corpora;
    // Only a UsageError is answered here, with the synopsis and status 2; other exceptions go on
    // to main and end in status 1.
    try {
        corpora = ParseCorpora(args, limit, maxPixels, help, version);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "lzratio: %s\n%s", e.what(), kSynopsis);
        return kExitUsage;
    }
    if (help) {
        std::printf("%s%s", kSynopsis, kHelp);
        return 0;
    }
    if (version) {
        std::printf("%s", VersionText("lzratio").c_str());
        return 0;
    }
    std::printf("%-22s %10s %25s %25s %25s %25s %8s\n", "corpus", "bytes", "greedy (bytes % MB/s)",
                "best (bytes % MB/s)", "zlib -9 (bytes % MB/s)", "lz4 HC (bytes % MB/s)", "best/gr");
    for (const Corpus& c : corpora) {
        std::vector<uint8_t> data = ReadFile(c.path);
        // The file's bytes are replaced by one palette index per pixel, so the byte count and
        // every ratio in the row refer to the pixels.
        if (c.pixels) data = DecodePicture(data, PictureKind::Detect, maxPixels).image.pixels;
        // The cut comes after decoding: with --pixels the limit counts pixels, and the picture
        // file itself is read whole.
        if (data.size() > limit) data.resize(limit);
        // Both levels run before the row is begun, so a stream that fails its check prints no part
        // of a row.
        const Result fast = Ours(data, LZ_LEVEL_FAST);
        const Result best = Ours(data, LZ_LEVEL_BEST);
        std::printf("%-22s %10zu", (BaseName(c.path) + (c.pixels ? " (pixels)" : "")).c_str(), data.size());
        PrintCell(fast, data.size());
        PrintCell(best, data.size());
        PrintCell(Zlib(data), data.size());
        PrintCell(Lz4Hc(data), data.size());
        // Negative when the best level is smaller: 900 bytes against 1000 gives -10.0%. The format
        // prints the sign in both directions.
        const double gain = fast.size == 0 ? 0 : 100.0 * (double(best.size) / double(fast.size) - 1);
        std::printf(" %+7.1f%%\n", gain);
        // Shows each finished row at once, even through a pipe, since the next corpus may take
        // long.
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Skips the program's name, as ParseArguments expects.
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        // Rows already printed stay; the first corpus that fails ends the run, and the files after
        // it are not tried.
        std::fprintf(stderr, "lzratio: %s\n", e.what());
    }
    return kExitFailure;
}
