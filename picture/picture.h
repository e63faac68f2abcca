/*
 * picture.h - the M42 picture library.
 *
 * Draws 8-bit palette-indexed pictures into any 8-bit buffer, and expands
 * flag-byte LZ streams. Plain portable C++ with a C interface: an engine in C,
 * or a script through a foreign-function interface, calls these names.
 *
 * ---------------------------------------------------------------------------
 * Picture block (column-RLE image). All numbers little-endian.
 *
 *   +0  u16 width   (pixels)
 *   +2  u16 height  (rows)
 *   +4  columns, left to right, nothing between them
 *
 * A column is a strip 4 pixels wide and `height` rows tall, coded top to
 * bottom as 4-byte cells (first byte = leftmost pixel). There are width >> 2
 * columns; the last width & 3 pixels of each row are not coded.
 *
 *   literal cell   [p0 p1 p2 p3]                 one row
 *   run            [v v v v][v v v v][n]         1 + n rows of v   (n 1..255)
 *                  [v v v v][v v v v][0][M]      1 + 256 + M rows  (up to 512)
 *                   literal   marker  count
 *
 * Reading rules:
 *   1. a column begins with a literal cell;
 *   2. after a literal, 4 bytes equal to it are a run marker (a count
 *      follows), 4 different bytes are the next literal;
 *   3. after a run the next 4 bytes are always a literal, never compared;
 *   4. a column ends after exactly `height` rows, nothing is read ahead;
 *   5. a run never passes the column's end, height >= 1, width >= 4.
 *
 * Raw picture block: u16 width, u16 height, then height rows of width bytes,
 * top to bottom, nothing between them. Its width is a multiple of 4.
 *
 * Destination and stride: every drawing routine writes through `dest`, the
 * pixel that receives the picture's top-left pixel, and `stride`, the signed
 * byte distance from one destination row to the row below. A bottom-up
 * buffer of width w and height h is drawn with dest = buf + (h - 1) * w and
 * stride = -w.
 *
 * The drawing routines trust their input, as the format has always allowed:
 * they know no lengths. Data from outside goes through the validators below
 * first (or through the checked entry points), which guarantee that a call
 * never reads beyond the data or writes outside the picture's area.
 * ---------------------------------------------------------------------------
 */
#ifndef M42_PICTURE_H
#define M42_PICTURE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define PICTURE_API
#elif defined(__GNUC__)
#define PICTURE_API __attribute__((visibility("default")))
#else
#define PICTURE_API
#endif

/* ---- Opaque drawing ------------------------------------------------------ */

/* Draws the whole picture block opaquely: 4 * (width >> 2) pixels in each of
 * height rows. Reads exactly the bytes of the block's columns. */
PICTURE_API void DrawRle(uint8_t* dest, const uint8_t* block, int32_t stride);

/* ---- Checking pictures from outside ---------------------------------------- */
/* (validators, resource parser, checked entry points) */

/* ---- Colour-keyed drawing --------------------------------------------------- */

PICTURE_API void DrawRleKeyed(uint32_t key, uint8_t* dest, const uint8_t* block, int32_t stride);
PICTURE_API void DrawRawKeyed(uint32_t key, uint8_t* dest, const uint8_t* block, int32_t stride);

/* ---- Raw copy and clearing -------------------------------------------------- */

PICTURE_API void DrawRaw(uint8_t* dest, const uint8_t* block, int32_t stride);
PICTURE_API void ClearRect(uint8_t* dest, int32_t stride, uint32_t width, uint32_t height);

/* ---- Clipped column-RLE drawing --------------------------------------------- */

PICTURE_API void DrawRleClipped(uint8_t* dest, const uint8_t* block, int32_t stride,
                                uint32_t x, uint32_t y, uint32_t width, uint32_t height);
PICTURE_API void DrawRleKeyedClipped(uint32_t key, uint8_t* dest, const uint8_t* block, int32_t stride,
                                     uint32_t x, uint32_t y, uint32_t width, uint32_t height);

/* ---- Raw sub-rectangle copies ----------------------------------------------- */

PICTURE_API void DrawRawRect(uint8_t* dest, const uint8_t* block, int32_t stride,
                             uint32_t x, uint32_t y, uint32_t width, uint32_t height);
PICTURE_API void DrawRawKeyedRect(uint32_t key, uint8_t* dest, const uint8_t* block, int32_t stride,
                                  uint32_t x, uint32_t y, uint32_t width, uint32_t height);

/* ==== Effects and streams: masked drawing, wave copy, LZ decoder ============= */

/* ---- Masked transition drawing ---------------------------------------------- */

PICTURE_API extern uint32_t MaskMode, MaskPattern, MaskSteps;
PICTURE_API void DrawRleMasked(uint8_t* dest, const uint8_t* block, int32_t stride);
PICTURE_API void DrawRleMaskedKeyed(uint8_t* dest, const uint8_t* block, int32_t stride);
PICTURE_API void StepMask(void);

/* ---- Wave copy -------------------------------------------------------------- */

PICTURE_API extern const int32_t CosSinTable[512];
PICTURE_API void DrawRawWave(uint8_t* dest, const uint8_t* block, int32_t stride,
                             uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                             int32_t amplitude, int32_t phaseStep, uint32_t phase);

/* ---- LZ stream decoder ------------------------------------------------------
 *
 * The compressed stream is a sequence of groups: a flag byte, then the items
 * its flags announce, taken from bit 7 down to bit 0, one flag per item.
 *
 *   flag 0: literal          [b]        the byte b itself
 *   flag 1: back-reference   [b1][b2]   c = b1 | b2 << 8
 *             bits 15..12  11..........0
 *                  len-1    distance       copy len (1..16) bytes from
 *                                          distance (0..4095) bytes back
 *
 * No header, no length, no end mark; flags of the last flag byte that no
 * item follows produce nothing. The copy runs byte by byte upwards, so an
 * overlapping reference repeats what it has just written (01 F0 after one
 * "z" gives sixteen more); distance 0 leaves the bytes the buffer held and
 * only advances. The output is its own dictionary: it must keep the last
 * 4095 bytes written before the current position.
 *
 * The decoder is resumable at any byte: each call consumes its whole chunk,
 * writes every byte the chunk completes, and stores its place in LzState.
 *
 * State record, one for the program, zero at start. The first seven fields
 * stand in this order whatever else is added:
 *
 *   flagBitsLeft  flags of the current flag byte still to take, 0..8.
 *                 Decoder; the caller sets 0 to start a stream.
 *   flagByte      the current flag byte, shifted left once per flag taken,
 *                 so the next flag is always bit 7. Decoder.
 *   input         next compressed byte. Caller, before every call; never
 *                 written back: after a call the chunk is used up.
 *   inputCount    bytes left in the chunk. Caller, before every call; never
 *                 written back.
 *   output        where the next output byte goes. Caller at the start of a
 *                 stream; decoder at every return (just past the last byte
 *                 written). output - start of buffer = bytes decoded so far.
 *   pendingCode   while waiting for a back-reference's second byte, its low
 *                 byte holds the first. After a stop on a bad reference it
 *                 holds the whole code c. Decoder.
 *   resume        the byte the decoder waits for (LZ_RESUME_*). Decoder;
 *                 the caller sets LZ_RESUME_NONE to start a stream.
 *   outputStart   optional bound: when not NULL, a back-reference reaching
 *                 before it stops the stream (LZ_ERROR_BEFORE_START).
 *   outputEnd     optional bound: when not NULL, output that would pass it
 *                 stops the stream (LZ_ERROR_OUTPUT_FULL).
 *   error         LZ_OK, or why the stream stopped. Decoder; cleared when
 *                 a call starts from LZ_RESUME_NONE.
 *
 * With both bounds NULL (a zeroed record) the decoder trusts its data
 * completely, as the format always has. With them set (LzBeginStream does
 * that), a bad item is refused whole: nothing of it is written, output stays
 * just past the last good item, resume becomes LZ_RESUME_STOPPED and every
 * further call returns at once until the stream is started again. The checks
 * look only at items whose bytes have arrived: a stream that fills the
 * buffer exactly and ends with unused flags is fine.
 *
 * Starting a stream by hand: resume = LZ_RESUME_NONE, flagBitsLeft = 0,
 * output = buffer (and the bounds, or NULL). Then per chunk: input = chunk,
 * inputCount = its length, DecodeLz(). The caller decides when the stream is
 * complete; the decoder is then simply left waiting.
 *
 * An empty chunk is harmless: a fresh stream moves to waiting for a flag
 * byte, a waiting one returns with nothing changed. Nothing is ever read
 * beyond inputCount bytes. One stream at a time, no locking. */

enum LzResume {
    LZ_RESUME_NONE = 0,             /* start afresh */
    LZ_RESUME_FLAG_BYTE = 1,        /* waiting for a flag byte */
    LZ_RESUME_LITERAL = 2,          /* waiting for a literal byte (its flag taken) */
    LZ_RESUME_FIRST_CODE_BYTE = 3,  /* waiting for b1 (its flag taken) */
    LZ_RESUME_SECOND_CODE_BYTE = 4, /* waiting for b2, b1 in pendingCode */
    LZ_RESUME_STOPPED = 5           /* stopped on bad data: see error */
};

enum LzError {
    LZ_OK = 0,
    LZ_ERROR_BEFORE_START = 1, /* a back-reference reaches before outputStart */
    LZ_ERROR_OUTPUT_FULL = 2,  /* an item would write at or past outputEnd */
    LZ_ERROR_NO_BUFFER = 3,    /* LzBeginStream was given no output buffer */
    LZ_ERROR_BAD_STATE = 4     /* resume held none of the LZ_RESUME_* values */
};

struct LzState {
    uint8_t flagBitsLeft;
    uint8_t flagByte;
    const uint8_t* input;
    uint32_t inputCount;
    uint8_t* output;
    uint32_t pendingCode;
    int32_t resume; /* enum LzResume */
    uint8_t* outputStart;
    uint8_t* outputEnd;
    int32_t error; /* enum LzError */
};
PICTURE_API extern struct LzState LzState;

/* Decodes the chunk LzState.input[0 .. inputCount) as described above. */
PICTURE_API void DecodeLz(void);

/* Starts a checked stream into output[0 .. capacity): resets the decoder's
 * place and sets output, outputStart and outputEnd. With output NULL the
 * stream is stopped at once with LZ_ERROR_NO_BUFFER. */
PICTURE_API void LzBeginStream(uint8_t* output, size_t capacity);

/* Sets input and inputCount to the chunk, calls DecodeLz and returns
 * LzState.error. */
PICTURE_API int32_t DecodeLzChunk(const uint8_t* chunk, uint32_t length);

/* A short English text for an LzError value ("unknown LZ error" otherwise). */
PICTURE_API const char* LzErrorText(int32_t error);

/* ==== end of effects and streams ============================================= */

#ifdef __cplusplus
}
#endif

#endif /* M42_PICTURE_H */
