// lz.cpp - the resumable decoder for flag-byte LZ streams.
#include "picture.h"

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

// Writes `length` (1..16) bytes with fixed-size moves that overlap so as to
// cover exactly the length: two of 8, 4 or 2 bytes, or one byte.
template <class Move>
inline void Cover(uint32_t length, const Move& move) {
    if (length >= 8) {
        move.template operator()<8>(0);
        move.template operator()<8>(length - 8);
    } else if (length >= 4) {
        move.template operator()<4>(0);
        move.template operator()<4>(length - 4);
    } else if (length >= 2) {
        move.template operator()<2>(0);
        move.template operator()<2>(length - 2);
    } else {
        move.template operator()<1>(0);
    }
}

// Copies `length` (1..16) bytes from `distance` back, exactly as a byte-by-
// byte upward copy does. Copies that do not overlap their source move whole
// words; distance 1 repeats the byte before; distance 8 and more copies 8
// bytes at a time from output already final; the rest (distance 0, where
// bytes are copied onto themselves, and 2..7) go byte by byte.
inline void CopyReference(uint8_t* out, uint32_t distance, uint32_t length) {
    const uint8_t* from = out - distance;
    if (distance >= length) {
        Cover(length, [&]<size_t N>(uint32_t at) { Copy<N>(out + at, from + at); });
    } else if (distance == 1) {
        const uint64_t pattern = 0x0101010101010101u * out[-1];
        Cover(length, [&]<size_t N>(uint32_t at) { Store<N>(out + at, pattern); });
    } else if (distance >= 8) {
        uint32_t i = 0;
        for (; i + 8 <= length; i += 8) Copy<8>(out + i, from + i);
        for (; i < length; ++i) out[i] = from[i];
    } else {
        for (uint32_t i = 0; i < length; ++i) out[i] = from[i];
    }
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
        // Whole flag groups while the chunk holds one and the output has room
        // for one: no per-byte input checks. A reference that reaches before
        // the start leaves the group to the checked path below, its flag
        // still pending, which reports it.
        while (flagsLeft == 0 && inLeft >= kGroupInput && (end == nullptr || end - out >= kGroupOutput)) {
            uint32_t flags = *in;
            const uint8_t* p = in + 1;
            uint32_t left = 8;
            while (left != 0) {
                // The literals before the next reference, in one exact copy.
                uint32_t literals = uint32_t(std::countl_zero(uint8_t(flags)));
                if (literals > left) literals = left;
                if (literals != 0) {
                    Cover(literals, [&]<size_t N>(uint32_t at) { Copy<N>(out + at, p + at); });
                    out += literals;
                    p += literals;
                    left -= literals;
                    flags = (flags << literals) & 0xFF;
                    if (left == 0) break;
                }
                const uint32_t c = uint32_t(p[0]) | uint32_t(p[1]) << 8;
                const uint32_t d = c & kDistanceMask;
                if (start != nullptr && ptrdiff_t(d) > out - start) break;
                const uint32_t n = (c >> kLengthShift) + 1;
                code = c;  // kept as the checked path keeps it
                CopyReference(out, d, n);
                out += n;
                p += 2;
                --left;
                flags = (flags << 1) & 0xFF;
            }
            inLeft -= uint32_t(p - in);
            in = p;
            flagByte = flags;
            flagsLeft = left;
            if (left != 0) break;
        }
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
