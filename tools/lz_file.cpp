// lz_file.cpp - whole files through the LZ compressor and the checked decoder.
#include "lz_file.h"

#include <algorithm>
#include <string>

namespace pictool {
namespace {

constexpr size_t kChunk = 64 * 1024;

constexpr uint64_t kGroupBytes = 1 + 8 * 2;   // a flag byte and eight references
constexpr uint64_t kGroupOutput = 8 * 16;     // each copying 16 bytes
constexpr uint64_t kLongestReference = 16;

// The context is the address of the caller's ProgressFn. CompressBytes passes this function only
// when that ProgressFn holds something, so the call here never meets an empty one.
void ForwardProgress(void* context, size_t done, size_t total) { (*static_cast<const ProgressFn*>(context))(done, total); }

}  // namespace

std::vector<uint8_t> CompressBytes(const std::vector<uint8_t>& data, int32_t level, const ProgressFn& progress) {
    const size_t bound = LzCompressBound(data.size());
    // A bound of 0 for input that has bytes means the compressor refuses it, so this must throw
    // before a zero-sized buffer is handed over.
    if (bound == 0 && !data.empty())
        throw Error("the input has " + std::to_string(data.size()) + " bytes; the compressor takes at most " +
                    std::to_string(LZ_COMPRESS_MAX_INPUT));
    std::vector<uint8_t> out(bound);
    // The const_cast only fits the callback's untyped context; ForwardProgress casts it back to
    // const.
    const int32_t result =
        LzCompressWithProgress(data.data(), data.size(), out.data(), out.size(), level,
                               progress ? ForwardProgress : nullptr, const_cast<ProgressFn*>(&progress));
    if (result < 0) throw Error(std::string("cannot compress: ") + LzCompressErrorText(result));
    out.resize(size_t(result));
    return out;
}

// Flag bits are taken from the top down: 0 is a one-byte literal, 1 a two-byte reference whose
// second byte holds the length less one in its high four bits. The bytes 40 41 00 20 (hex) give
// one literal, then a reference of 2 + 1 bytes: 4 in all.
size_t DecodedSize(const std::vector<uint8_t>& stream) {
    size_t size = 0;
    for (size_t at = 0; at < stream.size();) {
        uint32_t flags = stream[at++];
        for (int item = 0; item < 8 && at < stream.size(); ++item, flags <<= 1) {
            if ((flags & 0x80) == 0) {
                ++at;
                ++size;
            } else {
                if (stream.size() - at < 2) return size;  // cut inside a back-reference: not counted
                size += (stream[at + 1] >> 4) + 1u;
                at += 2;
            }
        }
    }
    return size;
}

uint64_t MaxDecodedSize(uint64_t streamBytes) {
    // For 20 bytes the rest is 3: 128 for the full group, then a flag byte and one reference, 144
    // in all. A rest of 1 is a lone flag byte and adds nothing.
    const uint64_t rest = streamBytes % kGroupBytes;
    if (rest == 0) return streamBytes / kGroupBytes * kGroupOutput;
    return streamBytes / kGroupBytes * kGroupOutput + (rest - 1) / 2 * kLongestReference + (rest - 1) % 2;
}

std::vector<uint8_t> DecompressBytes(const std::vector<uint8_t>& stream, std::optional<size_t> expectedSize,
                                     const ProgressFn& progress) {
    if (expectedSize && *expectedSize > MaxDecodedSize(stream.size()))
        throw Error("a stream of " + std::to_string(stream.size()) + " bytes decodes to at most " +
                    std::to_string(MaxDecodedSize(stream.size())) + " bytes (128 for every 17), not the " +
                    std::to_string(*expectedSize) + " expected");
    const size_t size = expectedSize ? *expectedSize : DecodedSize(stream);
    std::vector<uint8_t> out(size);
    uint8_t nothing = 0;  // an empty output still needs a buffer: a null one stops the stream
    uint8_t* const start = out.empty() ? &nothing : out.data();
    LzBeginStream(start, out.size());
    for (size_t at = 0; at < stream.size();) {
        // A piece may end in the middle of a group or a reference; LzState carries the position to
        // the next call, so no other stream may be started before the checks below.
        const size_t piece = std::min(kChunk, stream.size() - at);
        const int32_t error = DecodeLzChunk(stream.data() + at, uint32_t(piece));
        const size_t written = size_t(LzState.output - start);
        if (error == LZ_ERROR_OUTPUT_FULL && expectedSize)
            throw Error("the stream holds more than the " + std::to_string(size) + " bytes expected");
        if (error != LZ_OK)
            throw Error(std::string("damaged stream: ") + LzErrorText(error) + " (at output byte " +
                        std::to_string(written) + ")");
        at += piece;
        if (progress) progress(at, stream.size());
    }
    const size_t written = size_t(LzState.output - start);
    // DecodedSize leaves a cut reference uncounted, so the sizes below would agree and the damage
    // would pass unnoticed without this test.
    if (LzState.resume == LZ_RESUME_SECOND_CODE_BYTE)
        throw Error("the stream ends inside a back-reference (after output byte " + std::to_string(written) + ")");
    if (written != size)
        throw Error("the stream decodes to " + std::to_string(written) + " bytes, not the " + std::to_string(size) +
                    " expected");
    return out;
}

}  // namespace pictool
