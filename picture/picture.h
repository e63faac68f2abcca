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

/* ---- LZ stream decoder ------------------------------------------------------ */

struct LzState {
    uint8_t flagBitsLeft;
    uint8_t flagByte;
    const uint8_t* input;
    uint32_t inputCount;
    uint8_t* output;
    uint32_t pendingCode;
    int32_t resume; /* 0 none, 1 flag byte, 2 literal byte, 3 first code byte, 4 second code byte */
};
PICTURE_API extern struct LzState LzState;
PICTURE_API void DecodeLz(void);

/* ==== end of effects and streams ============================================= */

#ifdef __cplusplus
}
#endif

#endif /* M42_PICTURE_H */
