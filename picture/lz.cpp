// lz.cpp - the resumable decoder for flag-byte LZ streams.
#include "picture.h"

extern "C" {
struct LzState LzState;
}

namespace {

constexpr uint32_t kDistanceMask = 0x0FFF;
constexpr uint32_t kLengthShift = 12;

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
