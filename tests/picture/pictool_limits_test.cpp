// Hostile and huge files against the tools: each gets its answer with memory
// bounded by the file, not by what its header claims. Every run is a child
// process whose peak memory is measured, with its address space capped at
// 1 GiB where the build allows (not under AddressSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lz_file.h"
#include "picture_testing.h"
#include "png_io.h"
#include "rle_encoder.h"
#include "run_tool.h"
#include "scratch_folder.h"
#include "tool_testing.h"

namespace {

using picture_testing::Bytes;
using picture_testing::Contains;

constexpr rlim_t kAddressCap = rlim_t(1) << 30;
constexpr long kBaseKiB = 64 * 1024;  // the process itself, sanitizers included

using picture_testing::WithHeaderSize;

// A small interlaced RGB PNG (the tool writes only plain ones).
Bytes InterlacedRgbPng(uint32_t width, uint32_t height) {
    return picture_testing::WritePng(
        {width, height, PNG_COLOR_TYPE_RGB, 8, Bytes(size_t(width) * height * 3, 0x80), {}, {}, true});
}

// A valid flat column-RLE block of the largest size, 65532 x 65535: each
// column is 127 runs of 512 cells and one of 511, 1280 bytes; 21 MB that
// draw into 4 GiB.
Bytes LargestBlock() {
    // Made at its full size at once, as picture_testing::Block is (GCC 12
    // misreads a vector grown from empty by push_back).
    constexpr size_t kColumns = 65532 / 4, kRuns = 128, kRunBytes = 10;
    Bytes out(4 + kColumns * kRuns * kRunBytes);
    const uint8_t header[4] = {uint8_t(65532 & 0xFF), uint8_t(65532 >> 8), 0xFF, 0xFF};
    std::copy(header, header + 4, out.begin());
    uint8_t* at = out.data() + 4;
    for (size_t c = 0; c < kColumns; ++c) {
        const uint8_t v = uint8_t(10 + c % 200);
        for (size_t run = 0; run < kRuns; ++run) {
            const uint8_t cells[kRunBytes] = {v, v, v, v, v, v, v, v, 0, uint8_t(run < kRuns - 1 ? 255 : 254)};
            at = std::copy(cells, cells + kRunBytes, at);
        }
    }
    return out;
}

using picture_testing::ResourceOf;

void PutBigEndian32(Bytes& out, uint32_t v) {
    out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

void PutPngChunk(Bytes& out, const char* type, const Bytes& data) {
    PutBigEndian32(out, uint32_t(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian32(out, uint32_t(crc32(crc32(0, nullptr, 0), &out[typeAt], uInt(4 + data.size()))));
}

// An RGB PNG of black pixels, plain or interlaced, made without holding
// its rows: every filtered row is zeros, so the image data is one run of
// zeros, deflated a chunk at a time. A full flush after each chunk makes
// its blocks stand alone, so every chunk after the first deflates to the
// same bytes, which are repeated; the checksum is combined. 20000 x 20000
// pixels make 1.1 MB of file and 1.2 GB of RGB.
Bytes BlackRgbPng(uint32_t width, uint32_t height, bool interlaced) {
    uint64_t dataBytes = 0;  // every row's filter byte and samples
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const uint64_t columns = interlaced ? PNG_PASS_COLS(width, pass) : width;
        const uint64_t rows = interlaced ? PNG_PASS_ROWS(height, pass) : height;
        if (columns > 0) dataBytes += rows * (1 + 3 * columns);
    }
    constexpr size_t kChunk = size_t(4) << 20;
    const Bytes zeros(kChunk, 0);
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    auto deflateZeros = [&](size_t n, int flush) {
        Bytes out(deflateBound(&z, uLong(n)) + 64);
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(n);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        EXPECT_EQ(deflate(&z, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
        out.erase(out.end() - ptrdiff_t(z.avail_out), out.end());  // shrinks only: no resize, which GCC 12 misreads
        return out;
    };
    const uLong chunkSum = adler32(adler32(0, nullptr, 0), zeros.data(), uInt(kChunk));
    Bytes data = {0x78, 0xDA}, repeated;
    uLong sum = adler32(0, nullptr, 0);
    for (uint64_t i = 0; i < dataBytes / kChunk; ++i) {
        if (i < 3) {
            const Bytes made = deflateZeros(kChunk, Z_FULL_FLUSH);
            if (i == 2) EXPECT_TRUE(picture_testing::SameBytes(repeated, made)) << "a chunk deflates differently";
            repeated = made;
        }
        data.insert(data.end(), repeated.begin(), repeated.end());
        sum = adler32_combine(sum, chunkSum, z_off_t(kChunk));
    }
    const size_t tail = size_t(dataBytes % kChunk);
    const Bytes last = deflateZeros(tail, Z_FINISH);
    deflateEnd(&z);
    data.insert(data.end(), last.begin(), last.end());
    sum = adler32_combine(sum, adler32(adler32(0, nullptr, 0), zeros.data(), uInt(tail)), z_off_t(tail));
    PutBigEndian32(data, uint32_t(sum));

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBigEndian32(header, width);
    PutBigEndian32(header, height);
    header.insert(header.end(), {8, PNG_COLOR_TYPE_RGB, 0, 0, uint8_t(interlaced ? 1 : 0)});
    PutPngChunk(png, "IHDR", header);
    PutPngChunk(png, "IDAT", data);
    PutPngChunk(png, "IEND", {});
    return png;
}

class HostileFiles : public picture_testing::ScratchFolder {
protected:
    // Runs `tool args` capped; checks status, the message and the memory:
    // at most the process's base, plus `fileBytes` twice over (the file is
    // read whole), plus `extraKiB`.
    void Expect(const char* tool, const std::string& args, int status, const std::string& says, size_t fileBytes,
                long extraKiB = 0) {
        const picture_testing::ToolRun run = picture_testing::RunTool(tool, args, dir.string(), kAddressCap);
        const std::string where = args + "\nstdout: " + run.out.substr(0, 300) + "\nstderr: " + run.err;
        EXPECT_EQ(run.status, status) << where;
        EXPECT_TRUE(Contains(status == 0 ? run.out : run.err, says)) << "expected '" << says << "'\n" << where;
        const long bound = kBaseKiB + long(2 * fileBytes / 1024) + extraKiB;
        EXPECT_LT(run.peakKiB, bound) << where;
        std::printf("    %-60s peak %6ld KiB\n", args.substr(0, 60).c_str(), run.peakKiB);
    }
};

TEST_F(HostileFiles, PngsThatClaimMoreThanTheyHold) {
    // 69 bytes whose header claims 65535 x 65535: 16 GiB of RGBA by the header.
    const Bytes tiny = WithHeaderSize(pictool::EncodeRgbPng({4, 1, Bytes(12, 0x40)}), 65535, 65535);
    EXPECT_LT(tiny.size(), 100u);
    Put("huge.png", tiny);
    Put("huge-interlaced.png", WithHeaderSize(InterlacedRgbPng(8, 8), 65535, 65535));
    Put("huge-palette.png", WithHeaderSize(pictool::EncodePalettePng({4, 1, Bytes(4, 12)}), 65532, 65535));
    // Refused for their size first; with the limit raised, for their data,
    // with memory bounded by the file.
    for (const char* name : {"huge.png", "huge-interlaced.png", "huge-palette.png"}) {
        Expect(M42_PICTOOL_PATH, std::string("block ") + name + " out.bin", 1, "(--max-pixels raises it)", 100);
        Expect(M42_PICTOOL_PATH, std::string("block --max-pixels 4294836225 ") + name + " out.bin", 1, "damaged PNG",
               100);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("out.bin")));
}

// A PNG that really is that large (1.1 MB of file, 1.2 GB of RGB), plain or
// interlaced: every command that reads a PNG refuses it from its header,
// naming its size and the option, before it allocates for it.
TEST_F(HostileFiles, ALargePngIsRefusedBeforeAnythingIsAllocatedForIt) {
    const Bytes plain = BlackRgbPng(20000, 20000, false);
    EXPECT_LT(plain.size(), 1300000u);
    Put("black.png", plain);
    Put("black-interlaced.png", BlackRgbPng(20000, 20000, true));
    const std::string refusal =
        "black.png: the picture is 20000 x 20000 pixels: reading it takes 1145 MiB, more than the limit of 67108864 "
        "pixels (--max-pixels raises it)";
    for (const char* command : {"resource", "block", "raw"})
        Expect(M42_PICTOOL_PATH, std::string(command) + " black.png out.bin", 1, refusal, plain.size());
    Expect(M42_PICTOOL_PATH, "block black-interlaced.png out.bin", 1, "20000 x 20000 pixels: reading it takes",
           plain.size());
    Expect(M42_PICTOOL_PATH, "resource --max-pixels 1000 black.png out.bin", 1, "more than the limit of 1000 pixels",
           plain.size());
    Expect(M42_PICTOOL_PATH, "animate wave black.png out.gif", 1, refusal, plain.size());
    Expect(M42_PICTOOL_PATH, "animate --max-pixels 1000 scroll black.png out.gif", 1,
           "more than the limit of 1000 pixels", plain.size());
    Expect(M42_PICTOOL_PATH, "animate --sheet scroll black-interlaced.png out.png", 1, "reading it takes 1145 MiB",
           plain.size());
    for (const char* out : {"out.bin", "out.gif", "out.png"}) EXPECT_FALSE(std::filesystem::exists(Path(out))) << out;
}

// Thousands of frames, each a window of noise one column further on (some
// 40 KB of GIF a frame, 120 MB in all): memory stays that of one frame,
// the frames go out as they are made.
TEST_F(HostileFiles, AnAnimationsMemoryDoesNotGrowWithItsFrames) {
    std::mt19937 rng = picture_testing::TestRng();
    constexpr uint32_t kFrames = 3000, kWidth = 4 * kFrames, kHeight = 128;
    pictool::IndexedImage noise{kWidth, kHeight, Bytes(size_t(kWidth) * kHeight), {}};
    for (uint8_t& p : noise.pixels) p = uint8_t(10 + rng() % 236);
    for (uint32_t i = 0; i < 256; ++i) noise.palette[i] = {uint8_t(i), uint8_t(i * 3), uint8_t(i * 7)};
    const Bytes png = pictool::EncodePalettePng(noise);
    Put("noise.png", png);
    Expect(M42_PICTOOL_PATH, "animate scroll --size 256x128 --frames 3000 noise.png many.gif", 0, "", png.size(),
           16 * 1024);
    const size_t gifBytes = std::filesystem::file_size(Path("many.gif"));
    EXPECT_GT(gifBytes, size_t(kBaseKiB + 16 * 1024) * 1024) << "the GIF would fit in the bound";
}

TEST_F(HostileFiles, DecompressRefusesASizeNoStreamOfItsLengthCanHold) {
    Put("small.lz", pictool::CompressBytes(Bytes(1000, 'x'), LZ_LEVEL_BEST));
    const size_t streamBytes = pictool::ReadFile(Path("small.lz")).size();
    const std::string most = std::to_string(pictool::MaxDecodedSize(streamBytes));
    Expect(M42_PICTOOL_PATH, "decompress --size 1000000000000 small.lz out", 1,
           "a stream of " + std::to_string(streamBytes) + " bytes decodes to at most " + most + " bytes", 0);
    Expect(M42_PICTOOL_PATH, "decompress --size " + most + " small.lz out", 1, "decodes to 1000 bytes", 0);
}

TEST_F(HostileFiles, AMillionEntriesAreCheckedOnce) {
    // One 4 x 2 picture (reserved fields, then the block) that every entry shares.
    const Bytes block = {0, 0, 0, 0, 4, 0, 2, 0, 10, 11, 12, 13, 20, 21, 22, 23};
    constexpr uint32_t kEntries = 1000000;
    const std::vector<uint32_t> shared(kEntries, 4 * kEntries);
    const Bytes resource = ResourceOf(shared, block);
    Put("million.bin", resource);
    Expect(M42_PICTOOL_PATH, "check million.bin", 0, "valid picture resource (1000000 pictures)", resource.size(),
           16 * 1024);
    Expect(M42_PICTOOL_PATH, "info million.bin", 0, "pictures 1 to 999999: the same entry as picture 0",
           resource.size(), 16 * 1024);
    Expect(M42_PICTOOL_PATH, "png million.bin out.png", 0, "", resource.size(), 16 * 1024);

    // Entries 4 bytes apart inside one long valid block: each would check as
    // a block of its own, reading most of the file every time.
    constexpr uint32_t kOverlapping = 250000;
    Bytes column;
    for (uint32_t run = 0; run < 64; ++run) column.insert(column.end(), {1, 1, 1, 1, 1, 1, 1, 1, 0, 255});
    const Bytes wide = picture_testing::Cat({{0, 0, 0, 0, 0, 64, 0, 128}, picture_testing::Repeat(column, 4096)});  // 16384 x 32768
    std::vector<uint32_t> inside;
    for (uint32_t i = 0; i < kOverlapping; ++i) inside.push_back(4 * kOverlapping + 4 * i);
    const Bytes overlapping = ResourceOf(inside, wide);
    Put("overlapping.bin", overlapping);
    Expect(M42_PICTOOL_PATH, "check overlapping.bin", 1, "picture 1: its entry (at byte 1000776) starts inside the data of picture 0",
           overlapping.size(), 16 * 1024);
}

TEST_F(HostileFiles, HugeValidPicturesAreDescribedAndDrawnOnlyWithinTheLimit) {
    const Bytes largest = LargestBlock();
    Put("largest.blk", largest);
    Expect(M42_PICTOOL_PATH, "png largest.blk out.png", 1,
           "the picture is 65532 x 65535 pixels: drawing it takes 4096 MiB, more than the limit of 67108864 pixels "
           "(--max-pixels raises it)",
           largest.size());
    Expect(M42_PICTOOL_PATH, "info largest.blk", 0, "size:        65532 x 65535 pixels", largest.size());
    Expect(M42_PICTOOL_PATH, "check largest.blk", 0, "valid column-RLE picture block, 65532 x 65535", largest.size());

    Put("square.blk", pictool::EncodeBlock({1024, 1024, Bytes(1024 * 1024, 10)}));
    Expect(M42_PICTOOL_PATH, "png --max-pixels 1048575 square.blk out.png", 1, "more than the limit of 1048575 pixels",
           0);
    Expect(M42_PICTOOL_PATH, "png --max-pixels 1048576 square.blk out.png", 0, "", 0, 4 * 1024);
    EXPECT_EQ(pictool::DecodePng(pictool::ReadFile(Path("out.png"))).palettized.width, 1024u);

    Expect(M42_BACKDROP_PATH, "out.png 65535 65535", 1,
           "a picture of 65535 x 65535 pixels takes about 28672 MiB to draw and encode, more than the limit of "
           "67108864 pixels (--max-pixels raises it)",
           0);
    Expect(M42_BACKDROP_PATH, "--max-pixels 1000 out.png 40 30", 1, "more than the limit of 1000 pixels", 0);
    // A wide strip: its scene's tables stay within the picture's own memory
    // (a million pixels; the star grid alone once took 400 MB here).
    Expect(M42_BACKDROP_PATH, "out.png 65535 16", 0, "", 0, 8 * 1024);
}

}  // namespace
