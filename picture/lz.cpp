// lz.cpp - the resumable decoder for flag-byte LZ streams.
#include "picture.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

extern "C" {
struct LzState LzState;
}

namespace {

constexpr uint32_t kDistanceMask = 0x0FFF;
constexpr uint32_t kLengthShift = 12;

// A whole flag group: the flag byte and at most eight 2-byte codes in, at
// most eight 16-byte copies out.
constexpr uint32_t kGroupInput = 17;
constexpr ptrdiff_t kGroupOutput = 128;

template <size_t N>
inline void Copy(uint8_t* to, const uint8_t* from) {
    uint8_t bytes[N];
    std::memcpy(bytes, from, N);
    std::memcpy(to, bytes, N);
}

template <size_t N>
inline void Store(uint8_t* to, uint64_t pattern) {
    std::memcpy(to, &pattern, N);
}

// Where the items of a flag group lie, and what tells them apart without a
// branch: literals take one byte, references two, in flag order after the
// flag byte.
struct GroupLayout {
    uint8_t offset[8];        // each item's first byte, counted from the flag byte
    int8_t referenceMask[8];  // -1 for a reference, 0 for a literal
    uint16_t literalFill[8];  // 0 for a reference, kDistanceMask for a literal
};

constexpr GroupLayout LayoutOf(uint32_t flags) {
    GroupLayout layout{};
    uint32_t at = 1;
    for (uint32_t item = 0; item < 8; ++item) {
        layout.offset[item] = uint8_t(at);
        const bool isReference = ((flags << item) & 0x80) != 0;
        layout.referenceMask[item] = isReference ? -1 : 0;
        layout.literalFill[item] = isReference ? 0 : kDistanceMask;
        at += isReference ? 2 : 1;
    }
    return layout;
}

constexpr auto kLayouts = [] {
    std::array<GroupLayout, 256> layouts{};
    for (uint32_t flags = 0; flags < 256; ++flags) layouts[flags] = LayoutOf(flags);
    return layouts;
}();

// The bytes of a whole group, flag byte included.
inline uint32_t GroupSize(uint32_t flags) { return kLayouts[flags].offset[7] + 1 + (flags & 1); }

// The code of the group's last reference, or `code` when it has none: what
// the item-by-item path leaves behind.
inline uint32_t LastCode(const uint8_t* group, uint32_t code) {
    const uint32_t flags = group[0];
    if (flags == 0) return code;
    const uint8_t* p = group + kLayouts[flags].offset[7 - std::countr_zero(flags)];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// The wide group path: a whole flag group, every item written with one
// 16-byte move whatever its length. Its reach: the group's 128 bytes of
// output and the 16 more that the last move spills over; its input: the
// group's 17 bytes and 15 more that a literal's move reads past them.
constexpr uint32_t kGroupItems = 8;
constexpr ptrdiff_t kWideReach = kGroupOutput + 16;
constexpr uint32_t kWideInput = kGroupInput + 15;
// From this far into the output on, no reference can reach before its start.
constexpr ptrdiff_t kStartOutOfReach = kDistanceMask;

// How far past `out` the wide path may read and write. With an end bound,
// up to it. Without one, only as far as the exact decoder itself will
// write from this chunk: an unchecked stream never stops, and every whole
// group left in the chunk gives at least 8 bytes.
inline ptrdiff_t WideRoom(const uint8_t* out, const uint8_t* end, uint32_t inLeft) {
    if (end != nullptr) return end - out;
    return ptrdiff_t(inLeft / kGroupInput) * ptrdiff_t(kGroupItems);
}

// Copies a reference that reads bytes it writes itself: `distance` below
// `length`. At distance 0 the bytes stay as the output held them before
// the group (`before`, since the wide moves may have passed over them).
inline void CopyOverlapping(uint8_t* out, uint32_t distance, uint32_t length, const uint8_t* before) {
    if (distance == 0) {
        Copy<16>(out, before);
    } else if (distance == 1) {
        const uint64_t pattern = 0x0101010101010101u * out[-1];
        Store<8>(out, pattern);
        Store<8>(out + 8, pattern);
    } else {
        const uint8_t* from = out - distance;
        for (uint32_t i = 0; i < length; ++i) out[i] = from[i];
    }
}

// Decodes the whole group at `in` into `out`. Each item is one 16-byte
// move from its literal or its source, with no branch on its kind: what
// lands past the item's end is overwritten by the next item. The group's
// output bytes as they were are kept aside first: a distance-0 reference
// takes its bytes from there, and the 16 bytes past the group's output are
// put back from there, so nothing past the decoded output ever changes.
// With kCheckStart, a reference reaching before `start` puts everything
// back and gives nullptr. Needs kWideInput bytes of input, kWideReach bytes
// of room. Returns the end of the group's output.
template <bool kCheckStart>
inline uint8_t* DecodeWideGroup(const uint8_t* in, uint8_t* out, const uint8_t* start) {
    uint8_t before[kWideReach];
    std::memcpy(before, out, kWideReach);
    const GroupLayout& layout = kLayouts[in[0]];
    uint8_t* o = out;
#pragma GCC unroll 8
    for (uint32_t item = 0; item < kGroupItems; ++item) {
        const uint8_t* p = in + layout.offset[item];
        const uint32_t c = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        const uint64_t wideMask = uint64_t(int64_t(layout.referenceMask[item]));
        // A reference's code; for a literal one of length 1 and distance
        // 4095, which the overlap test below passes by.
        const uint32_t code = (c & uint32_t(wideMask)) | layout.literalFill[item];
        const uint32_t distance = code & kDistanceMask;
        const uint32_t lengthLess1 = code >> kLengthShift;
        if (kCheckStart && ptrdiff_t(distance & uint32_t(wideMask)) > o - start) [[unlikely]] {
            std::memcpy(out, before, kWideReach);
            return nullptr;
        }
        if (distance <= lengthLess1) [[unlikely]] {
            CopyOverlapping(o, distance, lengthLess1 + 1, before + (o - out));
        } else {
            // From the literal or from the source, without a branch: which
            // of the two is as good as random.
            const uintptr_t literal = reinterpret_cast<uintptr_t>(p);
            const uintptr_t source = reinterpret_cast<uintptr_t>(o) - distance;
            Copy<16>(o, reinterpret_cast<const uint8_t*>(literal + ((source - literal) & wideMask)));
        }
        o += lengthLess1 + 1;
    }
    // Put back what the last moves spilled past the group's output.
    Copy<16>(o, before + (o - out));
    return o;
}

// Decodes whole groups wide from the start of the chunk, group boundary to
// group boundary, while the output leaves room, and advances the chunk and
// the output past them. Leaves `code` as the item-by-item path would: the
// last reference's. Stops before a group that is not whole in the chunk or
// that holds a reference reaching before `start`. True when it decoded any.
inline bool DecodeWideGroups(const uint8_t*& in, uint32_t& inLeft, uint8_t*& out, const uint8_t* start,
                             const uint8_t* end, uint32_t& code) {
    uint8_t padded[kWideInput];
    const uint8_t* const first = in;
    while (inLeft != 0 && WideRoom(out, end, inLeft) >= kWideReach) {
        const uint32_t size = GroupSize(*in);
        const uint8_t* group = in;
        if (inLeft < kWideInput) {
            // The chunk's last groups: their literals' moves would read past
            // the chunk, so a whole one is decoded from a padded copy.
            if (inLeft < size) break;
            std::memcpy(padded, in, inLeft);
            std::memset(padded + inLeft, 0, kWideInput - inLeft);
            group = padded;
        }
        uint8_t* const groupEnd = start == nullptr || out - start >= kStartOutOfReach
                                      ? DecodeWideGroup<false>(group, out, start)
                                      : DecodeWideGroup<true>(group, out, start);
        if (groupEnd == nullptr) break;
        code = LastCode(in, code);
        in += size;
        inLeft -= size;
        out = groupEnd;
    }
    return in != first;
}

}  // namespace

// The decoder's place lives in locals while it runs and goes back to LzState
// only when it suspends. A call resumes by jumping straight to the read it
// was waiting for; every read first checks that the chunk still has a byte.
extern "C" void DecodeLz(void) {
    struct LzState& s = LzState;
    const uint8_t* in = s.input;
    uint32_t inLeft = s.inputCount;
    uint8_t* out = s.output;
    uint8_t* const start = s.outputStart;
    uint8_t* const end = s.outputEnd;
    uint32_t flagByte = s.flagByte;
    uint32_t flagsLeft = s.flagBitsLeft;
    uint32_t code = s.pendingCode;
    int32_t waitingFor = LZ_RESUME_NONE;
    int32_t error = LZ_OK;
    uint32_t distance = 0;
    uint32_t length = 0;
    uint8_t literal = 0;
    bool isReference = false;

    switch (s.resume) {
    case LZ_RESUME_NONE:
        s.error = LZ_OK;
        break;
    case LZ_RESUME_FLAG_BYTE:
        goto read_flag_byte;
    case LZ_RESUME_LITERAL:
        goto read_literal;
    case LZ_RESUME_FIRST_CODE_BYTE:
        goto read_first_code_byte;
    case LZ_RESUME_SECOND_CODE_BYTE:
        goto read_second_code_byte;
    case LZ_RESUME_STOPPED:
        return;
    default:
        s.resume = LZ_RESUME_STOPPED;
        s.error = LZ_ERROR_BAD_STATE;
        return;
    }

    for (;;) {
        // After whole groups the flag byte is used up, as after the item-by-item path's.
        if (flagsLeft == 0 && DecodeWideGroups(in, inLeft, out, start, end, code)) flagByte = 0;
        if (flagsLeft == 0) {
        read_flag_byte:
            if (inLeft == 0) {
                waitingFor = LZ_RESUME_FLAG_BYTE;
                goto suspend;
            }
            flagByte = *in++;
            --inLeft;
            flagsLeft = 8;
        }
        // The flag is taken before the item's bytes are looked for.
        --flagsLeft;
        isReference = (flagByte & 0x80) != 0;
        flagByte = (flagByte << 1) & 0xFF;

        if (!isReference) {
        read_literal:
            if (inLeft == 0) {
                waitingFor = LZ_RESUME_LITERAL;
                goto suspend;
            }
            literal = *in++;
            --inLeft;
            if (end != nullptr && out >= end) {
                error = LZ_ERROR_OUTPUT_FULL;
                goto stop;
            }
            *out++ = literal;
            continue;
        }

        code = 0;
    read_first_code_byte:
        if (inLeft == 0) {
            waitingFor = LZ_RESUME_FIRST_CODE_BYTE;
            goto suspend;
        }
        code = *in++;
        --inLeft;
    read_second_code_byte:
        if (inLeft == 0) {
            waitingFor = LZ_RESUME_SECOND_CODE_BYTE;
            goto suspend;
        }
        code = (code & 0xFF) | uint32_t(*in++) << 8;
        --inLeft;

        distance = code & kDistanceMask;
        length = (code >> kLengthShift) + 1;
        if (start != nullptr && ptrdiff_t(distance) > out - start) {
            error = LZ_ERROR_BEFORE_START;
            goto stop;
        }
        if (end != nullptr && ptrdiff_t(length) > end - out) {
            error = LZ_ERROR_OUTPUT_FULL;
            goto stop;
        }
        // Byte by byte upwards: an overlapping copy repeats fresh output.
        for (const uint8_t* from = out - distance; length != 0; --length) *out++ = *from++;
    }

stop:
    s.error = error;
    waitingFor = LZ_RESUME_STOPPED;
suspend:
    s.resume = waitingFor;
    s.output = out;
    s.pendingCode = code;
    s.flagByte = uint8_t(flagByte);
    s.flagBitsLeft = uint8_t(flagsLeft);
}

extern "C" void LzBeginStream(uint8_t* output, size_t capacity) {
    struct LzState& s = LzState;
    s.flagBitsLeft = 0;
    s.flagByte = 0;
    s.input = nullptr;
    s.inputCount = 0;
    s.output = output;
    s.pendingCode = 0;
    s.outputStart = output;
    s.outputEnd = output == nullptr ? nullptr : output + capacity;
    s.resume = output == nullptr ? LZ_RESUME_STOPPED : LZ_RESUME_NONE;
    s.error = output == nullptr ? LZ_ERROR_NO_BUFFER : LZ_OK;
}

extern "C" int32_t DecodeLzChunk(const uint8_t* chunk, uint32_t length) {
    LzState.input = chunk;
    LzState.inputCount = length;
    DecodeLz();
    return LzState.error;
}

extern "C" const char* LzErrorText(int32_t error) {
    switch (error) {
    case LZ_OK:
        return "no error";
    case LZ_ERROR_BEFORE_START:
        return "back-reference reaches before the start of the output";
    case LZ_ERROR_OUTPUT_FULL:
        return "output would pass the end of its buffer";
    case LZ_ERROR_NO_BUFFER:
        return "no output buffer";
    case LZ_ERROR_BAD_STATE:
        return "decoder state holds no valid resume point";
    }
    return "unknown LZ error";
}
