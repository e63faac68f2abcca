// lz.cpp - the resumable decoder for flag-byte LZ streams.
#include "picture.h"

#include <algorithm>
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

// Of a group's bytes 1 to 16, F0 at each reference's second byte (its
// length nibble), 00 elsewhere: what GroupOutput adds up. Apart from the
// layouts, which the wide path reads for every group.
using LengthNibbles = std::array<uint8_t, 16>;

constexpr LengthNibbles LengthNibblesOf(uint32_t flags) {
    const GroupLayout layout = LayoutOf(flags);
    LengthNibbles nibbles{};
    for (uint32_t item = 0; item < 8; ++item)
        if (layout.referenceMask[item] != 0) nibbles[layout.offset[item]] = 0xF0;
    return nibbles;
}

constexpr auto kLengthNibbles = [] {
    std::array<LengthNibbles, 256> all{};
    for (uint32_t flags = 0; flags < 256; ++flags) all[flags] = LengthNibblesOf(flags);
    return all;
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

// The bytes the whole group at `group` writes: one per item and each
// reference's length - 1 more, the length nibbles summed eight bytes at a
// time. Reads the group's first 17 bytes, whatever its size.
inline ptrdiff_t GroupOutput(const uint8_t* group) {
    const uint8_t* const mask = kLengthNibbles[group[0]].data();
    uint64_t sums = 0;
    for (size_t half = 0; half < 16; half += 8) {
        uint64_t bytes, bits;
        std::memcpy(&bytes, group + 1 + half, 8);
        std::memcpy(&bits, mask + half, 8);
        sums += (bytes & bits) >> 4;  // at most 15 + 15 in each byte
    }
    // The bytes' total (at most 8 x 15) gathers in the top byte.
    return ptrdiff_t(kGroupItems) + ptrdiff_t((sums * 0x0101010101010101u) >> 56);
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
// lands past the item's end is overwritten by the next item. The output
// bytes as they were are kept aside first, the kWideReach from `window` on:
// a distance-0 reference takes its bytes from there, and the bytes past the
// group's output are put back from there, so nothing past the decoded
// output ever changes. `window` is `out`, or near the end of the room up to
// 128 bytes before it (bytes already output), so that the kept bytes end
// where the room does. They must hold the group's output and the 16 bytes
// after it; with kExactEnd only the group's output, and an item whose move
// would pass them is written byte by byte. Needs kWideInput bytes of input.
// With kCheckStart, a reference reaching before `start` puts everything
// back and gives nullptr. Returns the end of the group's output.
template <bool kCheckStart, bool kExactEnd>
inline uint8_t* DecodeWideGroup(const uint8_t* in, uint8_t* out, const uint8_t* start, uint8_t* window) {
    uint8_t before[kWideReach];
    std::memcpy(before, window, kWideReach);
    const uint8_t* const kept = before + (out - window);  // kept[i]: out[i] as it was
    const uint8_t* const roomEnd = window + kWideReach;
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
            std::memcpy(window, before, kWideReach);
            return nullptr;
        }
        if (kExactEnd && roomEnd - o < 16) {
            // At the end of the room: byte by byte, as the format reads.
            const uint8_t* from = wideMask == 0 ? p : distance == 0 ? kept + (o - out) : o - distance;
            for (uint32_t i = 0; i <= lengthLess1; ++i) o[i] = from[i];
        } else if (distance <= lengthLess1) [[unlikely]] {
            CopyOverlapping(o, distance, lengthLess1 + 1, kept + (o - out));
        } else {
            // From the literal or from the source, without a branch: which
            // of the two is as good as random.
            const uintptr_t literal = reinterpret_cast<uintptr_t>(p);
            const uintptr_t source = reinterpret_cast<uintptr_t>(o) - distance;
            Copy<16>(o, reinterpret_cast<const uint8_t*>(literal + ((source - literal) & wideMask)));
        }
        o += lengthLess1 + 1;
    }
    // Put back what the moves spilled past the group's output.
    if (kExactEnd && roomEnd - o < 16) {
        std::memcpy(o, kept + (o - out), size_t(roomEnd - o));
    } else {
        Copy<16>(o, kept + (o - out));
    }
    return o;
}

// A group that ends less than 16 bytes before the end of the room, as a
// chunk's last ones may: its last items byte by byte. Kept out of line, so
// that the loop over the others stays as lean as it was.
[[gnu::noinline]] uint8_t* DecodeGroupAtRoomEnd(const uint8_t* in, uint8_t* out, const uint8_t* start,
                                                uint8_t* window, bool checkStart) {
    return checkStart ? DecodeWideGroup<true, true>(in, out, start, window)
                      : DecodeWideGroup<false, true>(in, out, start, window);
}

// `p` itself when kWideInput bytes from it lie in the chunk, else its place
// in `tail`, made a copy of the chunk's last kWideInput bytes followed by
// zeros: a group near the chunk's end reads there as one far from it. The
// chunk must hold kWideInput bytes.
inline const uint8_t* Readable(const uint8_t* p, const uint8_t* chunkEnd, uint8_t (&tail)[2 * kWideInput]) {
    if (chunkEnd - p >= ptrdiff_t(kWideInput)) return p;
    std::memcpy(tail, chunkEnd - kWideInput, kWideInput);
    std::memset(tail + kWideInput, 0, kWideInput);
    return tail + (p - (chunkEnd - kWideInput));
}

// The room the output surely has from `out` on: up to the end bound, or
// without one, as far as the exact decoder itself writes from the inLeft
// bytes left in the chunk: every whole group gives at least 8 bytes.
inline ptrdiff_t SureRoom(const uint8_t* out, const uint8_t* end, uint32_t inLeft) {
    return end != nullptr ? end - out : ptrdiff_t(inLeft / kGroupInput * kGroupItems);
}

// Whether SureRoom holds at `out`. Without an end bound it counts on the
// exact decoder writing all that the chunk gives; with a start bound alone
// that fails near the start, where a reference may still be refused and the
// buffer may end just past the last good item. Once out is kStartOutOfReach
// past the start, nothing after it can be refused.
inline bool RoomIsSure(const uint8_t* out, const uint8_t* start, const uint8_t* end) {
    return end != nullptr || start == nullptr || out - start >= kStartOutOfReach;
}

// Decodes whole groups wide from in[0 .. inLeft), a place in the chunk
// that the call's state `s` was given, group boundary to group boundary,
// while the output surely leaves room, and advances the chunk and the output
// past them. With a start bound and no end bound, that is only from
// kStartOutOfReach bytes into the output on: before, the items go one by one. Leaves `code` as the item-by-item path would: the last reference's.
// Stops before a group that is not whole in the chunk or that holds a
// reference reaching before the output's start. True when it decoded any.
inline bool DecodeWideGroups(const struct LzState& s, const uint8_t*& in, uint32_t& inLeft, uint8_t*& out,
                             uint32_t& code) {
    const uint8_t* const start = s.outputStart;
    const uint8_t* const end = s.outputEnd;
    const uint8_t* const chunkEnd = in + inLeft;
    uint8_t tail[2 * kWideInput];
    const uint8_t* const first = in;
    for (;;) {
        // Far from the end of the room and of the chunk.
        while (inLeft >= kWideInput && RoomIsSure(out, start, end) && SureRoom(out, end, inLeft) >= kWideReach) {
            const uint32_t size = GroupSize(*in);
            uint8_t* const groupEnd = start == nullptr || out - start >= kStartOutOfReach
                                          ? DecodeWideGroup<false, false>(in, out, start, out)
                                          : DecodeWideGroup<true, false>(in, out, start, out);
            if (groupEnd == nullptr) return in != first;
            code = LastCode(in, code);
            in += size;
            inLeft -= size;
            out = groupEnd;
        }
        // Near either end, one whole group at a time, its own output
        // counted: it goes wide when that output fits in the room, and with
        // less than 16 bytes of room after it, its last items are written
        // byte by byte. Without an end bound the room is its own output and
        // what follows it in the chunk: at least 8 bytes a whole group, or
        // the next group's own output. The bytes kept aside end where the
        // room does; this call must have written those before `out`.
        if (inLeft == 0 || chunkEnd - s.input < ptrdiff_t(kWideInput) || !RoomIsSure(out, start, end)) break;
        const uint32_t size = GroupSize(*in);
        if (inLeft < size) break;
        const uint8_t* const group = Readable(in, chunkEnd, tail);
        const ptrdiff_t own = GroupOutput(group);
        ptrdiff_t room = SureRoom(out, end, inLeft);
        if (end == nullptr) {
            const uint32_t rest = inLeft - size;
            ptrdiff_t after = SureRoom(out, end, rest);
            if (after < 16 && rest != 0 && GroupSize(in[size]) <= rest)
                after = GroupOutput(Readable(in + size, chunkEnd, tail));  // the same copy, if any
            room = own + after;
        }
        const ptrdiff_t keptBeforeOut = std::max<ptrdiff_t>(kWideReach - room, 0);
        if (room < own || out - s.output < keptBeforeOut) break;
        uint8_t* const window = out - keptBeforeOut;
        const bool checkStart = start != nullptr && out - start < kStartOutOfReach;
        uint8_t* groupEnd;
        if (room < own + 16) {
            groupEnd = DecodeGroupAtRoomEnd(group, out, start, window, checkStart);
        } else {
            groupEnd = checkStart ? DecodeWideGroup<true, false>(group, out, start, window)
                                  : DecodeWideGroup<false, false>(group, out, start, window);
        }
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
        if (flagsLeft == 0 && DecodeWideGroups(s, in, inLeft, out, code)) flagByte = 0;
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
