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
 * stride = -w. Where destination rows overlap (|stride| below the bytes a
 * row is drawn with, 0 included), the column-RLE routines write column by
 * column, each column top to bottom, so later columns overwrite earlier
 * ones.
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

/* DrawRle(dest, block, stride)
 *
 * Draws the whole picture block opaquely: writes 4 * (width >> 2) pixels in
 * each of height rows, row r at dest + r * stride, and reads exactly the bytes
 * of the block's columns, in one forward pass. The caller guarantees a block
 * that obeys the reading rules (CheckRleBlock) and a destination that holds
 * that area (CheckDestination). A block with height 0 or width below 4 draws
 * nothing; a run longer than the rest of its column is cut at the column's
 * end. */
PICTURE_API void DrawRle(uint8_t* dest, const uint8_t* block, int32_t stride);

/* ---- Writing pictures: the column-RLE encoder --------------------------------
 *
 * EncodeRleBlock codes an 8-bit picture as a picture block, folding each
 * stretch of equal cells down a column into the fewest runs:
 *
 *   1 cell            literal                            4 bytes
 *   2..256 cells      literal, marker, n - 1             9 bytes
 *   257..512 cells    literal, marker, 0, n - 257        10 bytes
 *   more              a run of 512, then the rest anew from a literal
 *
 * Two equal cells are never written as two literals (reading rule 2 would
 * take the second for a marker). The block passes CheckRleBlock with size
 * equal to its length, and DrawRle draws back the picture's coded pixels:
 * 4 * (width >> 2) of each row; the last width & 3 pixels of a row are not
 * coded (nor read). Worst case, every cell in a run of two, a column of
 * height rows takes 4 * height + height / 2 bytes.
 */

/* Negative results of EncodeRleBlock. */
enum RleEncodeError {
    RLE_ENCODE_ERROR_NULL_ARGUMENT = -1,    /* pixels NULL, or output NULL with a capacity */
    RLE_ENCODE_ERROR_OUTPUT_TOO_SMALL = -2, /* the block does not fit in capacity bytes */
    RLE_ENCODE_ERROR_BAD_SIZE = -3          /* width not 4..65535 or height not 1..65535 */
};

/* The largest block EncodeRleBlock can write for a picture of this size:
 * 4 + (width >> 2) * (4 * height + height / 2) bytes, reached by a picture
 * whose every column alternates runs of two cells. 0 for a size no picture
 * block can have (width not 4..65535, height not 1..65535) or a bound beyond
 * SIZE_MAX (32-bit systems). */
PICTURE_API size_t EncodeRleBlockBound(uint32_t width, uint32_t height);

/* EncodeRleBlock(pixels, stride, width, height, output, capacity)
 *
 * Encodes the picture whose top-left pixel is at `pixels`, row r at
 * pixels + r * stride (negative for a bottom-up buffer, as for drawing),
 * reading 4 * (width >> 2) bytes of each of height rows, into
 * output[0 .. capacity). Returns the block's size in bytes, or an
 * RleEncodeError. A capacity of EncodeRleBlockBound(width, height) always
 * suffices; a smaller one works when the block fits. It never writes at or
 * beyond output + capacity; after an error the output's contents are
 * unspecified. The result is 64-bit because a block of the largest
 * pictures passes 2 GiB. Allocates nothing, keeps no state. */
PICTURE_API int64_t EncodeRleBlock(const uint8_t* pixels, int32_t stride, uint32_t width, uint32_t height,
                                   uint8_t* output, size_t capacity);

/* A short English text for a result of EncodeRleBlock: "no error" for
 * sizes (0 and above), "unknown column-RLE encoder error" for other
 * negative values. */
PICTURE_API const char* EncodeRleBlockErrorText(int64_t result);

/* ---- Checking pictures from outside ---------------------------------------- */
/*
 * Pictures that come from a file, a resource or a network are checked before
 * they are drawn. Every check returns PICTURE_OK or the first fault it found;
 * PictureErrorText() turns the result into a short English sentence. None of
 * them allocates, keeps state or writes anything but its output record.
 */

enum PictureError {
    PICTURE_OK = 0,
    PICTURE_ERROR_NULL_ARGUMENT,       /* a required pointer is NULL */
    /* picture blocks */
    PICTURE_ERROR_HEADER_TRUNCATED,    /* fewer than 4 bytes: no width and height */
    PICTURE_ERROR_WIDTH_TOO_SMALL,     /* column-RLE width below 4: not one column */
    PICTURE_ERROR_HEIGHT_ZERO,         /* height 0 */
    PICTURE_ERROR_CELL_TRUNCATED,      /* the data ends inside a cell or run marker */
    PICTURE_ERROR_COUNT_TRUNCATED,     /* the data ends before a run's count byte(s) */
    PICTURE_ERROR_RUN_TOO_LONG,        /* a run adds more rows than its column lacks */
    PICTURE_ERROR_RAW_WIDTH_NOT_MULTIPLE_OF_4,
    PICTURE_ERROR_RAW_TRUNCATED,       /* fewer than width * height bytes of rows */
    /* the background-picture resource */
    PICTURE_ERROR_RESOURCE_TRUNCATED,  /* shorter than palette and picture count */
    PICTURE_ERROR_RESOURCE_EMPTY,      /* the picture directory counts 0 pictures */
    PICTURE_ERROR_DIRECTORY_TRUNCATED, /* the offset list runs past the end */
    PICTURE_ERROR_NO_SUCH_PICTURE,     /* the index asked for is not below the count */
    PICTURE_ERROR_ENTRY_OUTSIDE,       /* a picture entry starts beyond the end */
    /* calls: source rectangles and destinations */
    PICTURE_ERROR_RECT_EMPTY,          /* width below 4 or height 0 */
    PICTURE_ERROR_RECT_COLUMN_OUTSIDE, /* first column beyond the picture's columns */
    PICTURE_ERROR_RECT_WRAPS_TWICE,    /* more columns than one wrap can give */
    PICTURE_ERROR_RECT_BELOW,          /* reaches below the picture's last row */
    PICTURE_ERROR_RECT_OUTSIDE,        /* raw rectangle passes the picture's edge */
    PICTURE_ERROR_DEST_OUTSIDE,        /* destination area leaves the buffer */
    PICTURE_ERROR_WAVE_PHASE           /* wave phase or phase step not a multiple of 4, or phase above 2044 */
};

/* A short English sentence for `error` (a static string, never NULL; an
 * unknown value gives "unknown picture error"). */
PICTURE_API const char* PictureErrorText(enum PictureError error);

/* What a successful check learnt about a picture block. */
struct PictureInfo {
    uint32_t width;     /* header width in pixels */
    uint32_t height;    /* header height in rows */
    uint32_t columns;   /* column-RLE: width >> 2; raw: width >> 2 groups per row */
    size_t size;        /* bytes the block uses: the 4-byte header and its data */
    size_t errorOffset; /* after a failed check: offset in the block (or the
                           resource) of the byte where reading failed */
};

/* Checks a column-RLE picture block of `length` bytes at `block`: the header,
 * width >= 4, height >= 1, and every column read by the reading rules without
 * passing `length`, no run longer than the rest of its column. Bytes after the
 * last column are allowed and not read. On PICTURE_OK, `*info` (may be NULL)
 * holds the header and `size`, the exact number of bytes the header and the
 * columns use; the block can then be given to every column-RLE routine, which
 * reads no byte at or beyond block + size and writes only inside the area
 * that its comment names. On a fault, `info->errorOffset` says where. */
PICTURE_API enum PictureError CheckRleBlock(const uint8_t* block, size_t length, struct PictureInfo* info);

/* Checks a raw picture block of `length` bytes: the header, a width that is a
 * multiple of 4 (0 allowed: nothing is drawn), height >= 1, and at least
 * 4 + width * height bytes. `*info` (may be NULL) as for CheckRleBlock, with
 * size = 4 + width * height. */
PICTURE_API enum PictureError CheckRawBlock(const uint8_t* block, size_t length, struct PictureInfo* info);

/*
 * The background-picture resource (little-endian):
 *
 *   +0    768  palette: 256 entries of blue, green, red
 *   +768  u32  count of picture entries (>= 1)
 *   +772  u32  offset of each entry, counted from +772, count of them
 *   entry:  +0 u16 reserved, +2 u16 reserved (stored, never interpreted),
 *           +4 a column-RLE picture block
 */
#define PICTURE_PALETTE_BYTES 768u
#define PICTURE_DIRECTORY_OFFSET 768u
#define PICTURE_OFFSET_LIST 772u

struct PictureResource {
    const uint8_t* palette;     /* 768 bytes inside the resource */
    uint32_t pictureCount;      /* entries in the directory */
    uint16_t reserved[2];       /* the chosen entry's two reserved fields */
    const uint8_t* block;       /* the chosen entry's picture block */
    size_t blockLength;         /* bytes from `block` to the resource's end */
    struct PictureInfo picture; /* CheckRleBlock's result for `block` */
};

/* Parses the resource of `length` bytes at `data` and picks picture entry
 * `index` (0 for the launcher's background). Checks the palette and count
 * against the length, that the offset list lies inside, that every entry's
 * reserved fields lie inside, and validates the chosen block with
 * CheckRleBlock. On PICTURE_OK `*out` points into `data` (nothing is copied)
 * and `out->block` may be drawn by any column-RLE routine. On a fault `*out`
 * holds what was read so far and `out->picture.errorOffset` is an offset in
 * the resource. */
PICTURE_API enum PictureError ParsePictureResource(const uint8_t* data, size_t length, uint32_t index,
                                                   struct PictureResource* out);

/* ---- Checking calls ---------------------------------------------------------
 *
 * A destination as the checks see it: a buffer of `size` bytes at `pixels`,
 * the picture's (or the source rectangle's) top-left pixel going to byte
 * `origin`, rows `stride` bytes apart (negative for bottom-up buffers). The
 * drawing routines' `dest` is then pixels + origin.
 */
struct PictureTarget {
    uint8_t* pixels;
    size_t size;
    size_t origin;
    int32_t stride;
};

/* Checks that `rows` rows of `rowBytes` bytes, row r starting at
 * origin + r * stride, all lie inside the target's buffer. No rows or no
 * bytes per row always fit. PICTURE_OK or PICTURE_ERROR_DEST_OUTSIDE. */
PICTURE_API enum PictureError CheckDestination(const struct PictureTarget* target, uint32_t rowBytes, uint32_t rows);

/* Checks a source rectangle of DrawRleClipped / DrawRleKeyedClipped against a
 * checked picture: width >= 4 and height >= 1 (PICTURE_ERROR_RECT_EMPTY),
 * c0 = x >> 2 at most the number of columns (..._COLUMN_OUTSIDE), at most
 * one wrap (..._WRAPS_TWICE), y + height within the picture (..._BELOW; the
 * routines draw nothing then). The destination area is 4 * (width >> 2)
 * bytes by height rows. */
PICTURE_API enum PictureError CheckRleRect(const struct PictureInfo* picture, uint32_t x, uint32_t y,
                                           uint32_t width, uint32_t height);

/* Checks a source rectangle of DrawRawRect / DrawRawKeyedRect against a
 * checked raw picture: height >= 1 (PICTURE_ERROR_RECT_EMPTY), and
 * x + 4 * (width >> 2) <= width of the picture and y + height <= its height
 * (PICTURE_ERROR_RECT_OUTSIDE). A width below 4 copies nothing and passes.
 * The destination area is 4 * (width >> 2) bytes by height rows. */
PICTURE_API enum PictureError CheckRawRect(const struct PictureInfo* picture, uint32_t x, uint32_t y,
                                           uint32_t width, uint32_t height);

/* ---- Colour-keyed drawing ----------------------------------------------------
 *
 * The key argument's top byte (bits 24..31) is the key colour; bits 0..23 are
 * ignored: 0x0C000000 makes index 12 transparent, 0x0000000C index 0. Pixels
 * of the key colour leave the destination as it was: their bytes are neither
 * read nor written.
 */

/* DrawRleKeyed(key, dest, block, stride)
 *
 * DrawRle with the key colour transparent: the same bytes are read, and every
 * pixel DrawRle would write is written unless it equals the key colour. Needs
 * what DrawRle needs; writes only inside DrawRle's area. */
PICTURE_API void DrawRleKeyed(uint32_t key, uint8_t* dest, const uint8_t* block, int32_t stride);

/* DrawRawKeyed(key, dest, block, stride)
 *
 * DrawRaw with the key colour transparent. Needs what DrawRaw needs; writes
 * only inside its area. */
PICTURE_API void DrawRawKeyed(uint32_t key, uint8_t* dest, const uint8_t* block, int32_t stride);

/* ---- Raw copy and clearing ------------------------------------------------- */

/* DrawRaw(dest, block, stride)
 *
 * Copies a raw picture block opaquely: height rows of 4 * (width >> 2) bytes,
 * source rows one after another, destination row r at dest + r * stride.
 * The caller guarantees a block of at least 4 + width * height bytes
 * (CheckRawBlock) and a destination that holds the area. Width 0 reads only
 * the header; height 0 draws nothing. */
PICTURE_API void DrawRaw(uint8_t* dest, const uint8_t* block, int32_t stride);

/* ClearRect(dest, stride, width, height) - note: stride second.
 *
 * Sets height rows of 4 * (width >> 2) pixels, row r at dest + r * stride,
 * to colour index 0; the last width & 3 pixels of a row and the bytes between
 * rows keep their contents. The caller guarantees the area. A width below 4
 * or height 0 writes nothing. */
PICTURE_API void ClearRect(uint8_t* dest, int32_t stride, uint32_t width, uint32_t height);

/* ---- Clipped column-RLE drawing --------------------------------------------
 *
 * A source rectangle (x, y, width, height) of the picture is drawn in whole
 * columns: c0 = x >> 2 is the first column, n = width >> 2 the number of
 * columns; the low two bits of x and width are ignored, and c0 equal to the
 * picture's column count K counts as 0. Past the right edge the rectangle
 * wraps once to column 0, as if a second copy stood to the right. Rows y to
 * y + height - 1 of each column are written, row r at dest + r * stride,
 * destination column k at dest + 4 * k; nothing else is written.
 *
 * The routine refuses, drawing nothing and reporting nothing, a rectangle
 * that reaches below the picture (y + height > height of the picture), and
 * likewise any rectangle outside the limits that CheckRleRect checks. The
 * caller guarantees a valid block (CheckRleBlock) and a destination that
 * holds 4 * n bytes by height rows (CheckDestination).
 */

/* DrawRleClipped(dest, block, stride, x, y, width, height) */
PICTURE_API void DrawRleClipped(uint8_t* dest, const uint8_t* block, int32_t stride,
                                uint32_t x, uint32_t y, uint32_t width, uint32_t height);

/* DrawRleKeyedClipped(key, dest, block, stride, x, y, width, height)
 *
 * DrawRleClipped with the key colour transparent: each byte it would write is
 * written unless it equals the key colour. */
PICTURE_API void DrawRleKeyedClipped(uint32_t key, uint8_t* dest, const uint8_t* block, int32_t stride,
                                     uint32_t x, uint32_t y, uint32_t width, uint32_t height);

/* ---- Raw sub-rectangle copies -----------------------------------------------
 *
 * Copies a source rectangle of a raw picture block, 4 * (width >> 2) bytes in
 * each of height rows: source row r starts at byte 4 + (y + r) * W + x of the
 * block (W its width; x need not be a multiple of 4), destination row r at
 * dest + r * stride. The last width & 3 pixels of each row are not copied.
 * Only W is read from the header. No clipping, no wrap: the caller guarantees
 * the rectangle lies inside the picture (CheckRawRect) and the destination
 * holds the area (CheckDestination). A width below 4 or height 0 copies
 * nothing.
 */

/* DrawRawRect(dest, block, stride, x, y, width, height) */
PICTURE_API void DrawRawRect(uint8_t* dest, const uint8_t* block, int32_t stride,
                             uint32_t x, uint32_t y, uint32_t width, uint32_t height);

/* DrawRawKeyedRect(key, dest, block, stride, x, y, width, height)
 *
 * DrawRawRect with the key colour transparent. */
PICTURE_API void DrawRawKeyedRect(uint32_t key, uint8_t* dest, const uint8_t* block, int32_t stride,
                                  uint32_t x, uint32_t y, uint32_t width, uint32_t height);

/* ---- Checked drawing ---------------------------------------------------------
 *
 * The routines above with every limit checked first: the block against its
 * length, the source rectangle against the picture, the destination area
 * against the target's buffer. Each returns PICTURE_OK after drawing, or the
 * first fault found, having written nothing. Arguments as in the unchecked
 * routine, with `target` in place of dest and stride and the block's length
 * after the block. Beyond the unchecked routines they refuse a source
 * rectangle that reaches below the picture (PICTURE_ERROR_RECT_BELOW, where
 * the clipped routines silently draw nothing) and a height of 0
 * (PICTURE_ERROR_RECT_EMPTY, ClearRectChecked and the rectangle copies); a
 * width below 4 is refused by the clipped forms and, as the unchecked
 * routines do, draws nothing in ClearRectChecked and the raw rectangle
 * copies. Each call validates the whole block again (one pass over
 * its bytes); a caller that draws one block often checks it once with
 * CheckRleBlock / CheckRawBlock and each call with CheckRleRect /
 * CheckRawRect and CheckDestination, then calls the unchecked routine.
 */
PICTURE_API enum PictureError DrawRleChecked(const struct PictureTarget* target, const uint8_t* block, size_t length);
PICTURE_API enum PictureError DrawRleKeyedChecked(uint32_t key, const struct PictureTarget* target,
                                                  const uint8_t* block, size_t length);
PICTURE_API enum PictureError DrawRawChecked(const struct PictureTarget* target, const uint8_t* block, size_t length);
PICTURE_API enum PictureError DrawRawKeyedChecked(uint32_t key, const struct PictureTarget* target,
                                                  const uint8_t* block, size_t length);
PICTURE_API enum PictureError ClearRectChecked(const struct PictureTarget* target, uint32_t width, uint32_t height);
PICTURE_API enum PictureError DrawRleClippedChecked(const struct PictureTarget* target, const uint8_t* block,
                                                    size_t length, uint32_t x, uint32_t y, uint32_t width,
                                                    uint32_t height);
PICTURE_API enum PictureError DrawRleKeyedClippedChecked(uint32_t key, const struct PictureTarget* target,
                                                         const uint8_t* block, size_t length, uint32_t x,
                                                         uint32_t y, uint32_t width, uint32_t height);
PICTURE_API enum PictureError DrawRawRectChecked(const struct PictureTarget* target, const uint8_t* block,
                                                 size_t length, uint32_t x, uint32_t y, uint32_t width,
                                                 uint32_t height);
PICTURE_API enum PictureError DrawRawKeyedRectChecked(uint32_t key, const struct PictureTarget* target,
                                                      const uint8_t* block, size_t length, uint32_t x,
                                                      uint32_t y, uint32_t width, uint32_t height);

/* ==== Effects and streams: masked drawing, wave copy, LZ decoder ============= */

/* ---- Masked transition drawing ----------------------------------------------
 *
 * Draws a column-RLE picture through a stipple mask, so that it can appear or
 * disappear over several frames. The mask effect is three globals, all zero
 * at program start (a masked call then draws nothing):
 *
 *   MaskMode     how StepMask changes the pattern: 1 reveal, 2 hide, any
 *                other value keeps it (the steps are still counted down).
 *   MaskPattern  the stipple in bits 0..15; bits 16..31 are never read by
 *                the drawing and never changed by StepMask.
 *   MaskSteps    steps still to take; at 0 StepMask does nothing.
 *
 * The pattern is four nibbles, one per cell (4 pixels of a row of a column);
 * nibble bit 3 governs the cell's leftmost pixel, bit 0 its rightmost. A set
 * bit draws the pixel, a clear bit leaves the destination as it was:
 *
 *   column c      row phase 0    row phase 1
 *   even          bits 12..15    bits 4..7
 *   odd           bits 8..11     bits 0..3
 *
 * Each parity keeps its own row phase through the call, starting at 0 and
 * flipping after every row, column c + 2 going on where column c stopped:
 * the phase of row y of column c is ((c / 2) * height + y) mod 2. For an
 * even height the pattern is thus an 8 x 2 tile anchored at the picture's
 * top-left pixel, high byte on top, bit 7 leftmost; for an odd height every
 * second 8-pixel stripe has the tile's rows exchanged.
 *
 * StepMask, mode 1: rotate each of the two low bytes right by one bit within
 * the byte, then set bits 15 and 3 (0x0000 -> 8008 -> C00C -> ... -> FFFF in
 * eight steps). Mode 2: shift the high byte right by one, and make the low
 * byte that new high byte with its nibbles exchanged (0xFFFF -> 7FF7 -> ...
 * -> 0000). Each masked drawing call draws with the current pattern, then
 * calls StepMask once: a reveal from 0 with 8 steps takes nine frames, the
 * first drawing nothing.
 *
 * The drawing routines take the arguments of DrawRle and need what it needs
 * (a valid block: CheckRleBlock). They write only inside the picture's area,
 * 4 * (width >> 2) pixels in each of height rows, and only where the mask
 * lets through. One mask effect for the library, no locking. */

PICTURE_API extern uint32_t MaskMode, MaskPattern, MaskSteps;

/* Draws the block through MaskPattern, then calls StepMask. */
PICTURE_API void DrawRleMasked(uint8_t* dest, const uint8_t* block, int32_t stride);

/* As DrawRleMasked, but never writes a pixel of colour index 12 (0C); a
 * transparent cell or run is skipped whole, its rows still turning the row
 * phase. */
PICTURE_API void DrawRleMaskedKeyed(uint8_t* dest, const uint8_t* block, int32_t stride);

/* Moves the pattern one step by MaskMode and counts MaskSteps down, while
 * MaskSteps is not 0. */
PICTURE_API void StepMask(void);

/* Starts a transition: stores the three globals (the pattern's bits 16..31
 * included, as given). */
PICTURE_API void SetMaskEffect(uint32_t mode, uint32_t pattern, uint32_t steps);

/* DrawRleMasked / DrawRleMaskedKeyed behind the checks of DrawRleChecked:
 * the block against its length (CheckRleBlock), the destination area of
 * 4 * (width >> 2) bytes by height rows against the target's buffer
 * (CheckDestination). PICTURE_OK after drawing and stepping the mask, or the
 * first fault, having written nothing and left the mask effect as it was. */
PICTURE_API enum PictureError DrawRleMaskedChecked(const struct PictureTarget* target, const uint8_t* block,
                                                   size_t length);
PICTURE_API enum PictureError DrawRleMaskedKeyedChecked(const struct PictureTarget* target, const uint8_t* block,
                                                        size_t length);

/* ---- Wave copy -------------------------------------------------------------
 *
 * CosSinTable: 256 pairs of signed 32-bit numbers, 2048 bytes; pair i holds
 * the nearest integers to 1000 cos(2 pi i / 256) and 1000 sin(2 pi i / 256),
 * so CosSinTable[2i] is the cosine and CosSinTable[2i + 1] the sine. The wave
 * addresses it by byte offset h: the entry for h is the number in bytes
 * h .. h + 3, CosSinTable[h / 4] when h is a multiple of 4. On cosine
 * entries (h = 8i) the offset is an angle in 2048ths of a turn.
 *
 * DrawRawWave copies a source rectangle of a raw picture block as
 * DrawRawRect does, each row shifted sideways by its own amount:
 *
 *   h = phase
 *   for each row r:  shift = entry(h) * amplitude / 10000   (64-bit product,
 *                                                            truncated to 0)
 *                    copy 4 * (width >> 2) bytes from block byte
 *                    4 + (y + r) * W + x + shift to dest + r * stride
 *                    h = (h + phaseStep) mod 2048
 *
 * The amplitude counts tenths of a pixel. The block's pixel bytes count as
 * one flat sequence: a row shifted left of its first pixel begins among the
 * last pixels of the row above, one shifted past its last pixel runs on into
 * the row below. The block's height field is not read.
 *
 * The caller guarantees what the format's callers always have: height >= 1,
 * a phase that is a multiple of 4 from 0 to 2044, a phase step that is a
 * multiple of 4, and every shifted row inside the block's pixel bytes
 * (bytes 4 .. 4 + W * H - 1). Nothing is checked; CheckRawWave checks a
 * call first. Whatever the phase, the table is never read beyond its end:
 * the first offset is taken mod 2048 too, and an offset that is not a
 * multiple of 4 reads its four bytes wrapping inside the table. Writes only
 * the destination area: 4 * (width >> 2) bytes in each of height rows. */

PICTURE_API extern const int32_t CosSinTable[512];

/* Arguments: dest, raw block, stride, x, y, width, height (those of
 * DrawRawRect), then amplitude, phase step, phase. */
PICTURE_API void DrawRawWave(uint8_t* dest, const uint8_t* block, int32_t stride,
                             uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                             int32_t amplitude, int32_t phaseStep, uint32_t phase);

/* Checks a wave copy against a checked raw picture (CheckRawBlock): height
 * >= 1 (PICTURE_ERROR_RECT_EMPTY); phase a multiple of 4 from 0 to 2044 and
 * phase step a multiple of 4 (PICTURE_ERROR_WAVE_PHASE); every shifted row
 * inside the pixel bytes, 0 <= (y + r) * W + x + shift and that plus
 * 4 * (width >> 2) <= W * H (PICTURE_ERROR_RECT_OUTSIDE). Unlike
 * CheckRawRect it allows rows that run across the picture's side edges, as
 * the wave does by design. A width below 4 reads nothing and passes the row
 * test. The destination area is 4 * (width >> 2) bytes by height rows. */
PICTURE_API enum PictureError CheckRawWave(const struct PictureInfo* picture, uint32_t x, uint32_t y,
                                           uint32_t width, uint32_t height,
                                           int32_t amplitude, int32_t phaseStep, uint32_t phase);

/* DrawRawWave behind CheckRawBlock, CheckRawWave and CheckDestination:
 * PICTURE_OK after drawing, or the first fault, having written nothing. */
PICTURE_API enum PictureError DrawRawWaveChecked(const struct PictureTarget* target, const uint8_t* block,
                                                 size_t length, uint32_t x, uint32_t y, uint32_t width,
                                                 uint32_t height, int32_t amplitude, int32_t phaseStep,
                                                 uint32_t phase);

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
 * further call returns at once until the stream is started again. Either
 * bound may also be set alone and keeps that promise for what it catches
 * (with outputStart alone the buffer may end just past the last good item;
 * the first 4095 bytes of output are then decoded item by item). The checks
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

/* ---- LZ compressor ------------------------------------------------------------
 *
 * Writes the stream DecodeLz reads, as one piece: flag bytes MSB first, the
 * last flag byte's unused flags 0, no header, no end mark. References reach
 * 1..4095 bytes back (distance 0 is never written) and copy 2..16 bytes; a
 * reference never costs more than the literals it replaces, so the output is
 * never longer than LzCompressBound(inputSize): every byte a literal plus
 * one flag byte for each 8 of them. Empty input gives an empty stream.
 *
 *   LZ_LEVEL_FAST  greedy: at each position the longest match a short
 *                  hash-chain search finds (3 bytes or more), else a literal.
 *   LZ_LEVEL_BEST  optimal parse: the longest match at every position, then
 *                  the cheapest sequence of literals (9 bits each) and
 *                  references (17 bits) over blocks of 64 KiB.
 *
 * The compressor works in one call on the whole input. It allocates under
 * 1 MiB of work memory and frees it before returning; it keeps no state and
 * may run on several threads at once. It never writes at or beyond
 * output + capacity; after an error the output's contents are unspecified. */

#define LZ_COMPRESS_MAX_INPUT 1908874352u /* the bound then still fits int32_t */

enum LzLevel {
    LZ_LEVEL_FAST = 0,
    LZ_LEVEL_BEST = 1
};

/* Negative results of LzCompress. */
enum LzCompressError {
    LZ_COMPRESS_ERROR_NULL_ARGUMENT = -1,    /* input or output NULL with a size above 0 */
    LZ_COMPRESS_ERROR_OUTPUT_TOO_SMALL = -2, /* the stream does not fit in capacity bytes */
    LZ_COMPRESS_ERROR_INPUT_TOO_LARGE = -3,  /* more than LZ_COMPRESS_MAX_INPUT bytes */
    LZ_COMPRESS_ERROR_BAD_LEVEL = -4,        /* level is not an LzLevel */
    LZ_COMPRESS_ERROR_NO_MEMORY = -5         /* the work memory could not be had */
};

/* The largest stream LzCompress can write for inputSize bytes:
 * inputSize + ceil(inputSize / 8). 0 for input above LZ_COMPRESS_MAX_INPUT. */
PICTURE_API size_t LzCompressBound(size_t inputSize);

/* Compresses input[0 .. inputSize) into output[0 .. capacity). Returns the
 * stream's size in bytes (0 for empty input), or an LzCompressError.
 * A capacity of LzCompressBound(inputSize) always suffices; a smaller one
 * works when the stream fits. input may be NULL when inputSize is 0, output
 * when capacity is 0. */
PICTURE_API int32_t LzCompress(const uint8_t* input, size_t inputSize, uint8_t* output, size_t capacity,
                               int32_t level);

/* Called now and then while LzCompressWithProgress runs, with the input bytes
 * done so far and the input's size; the last call has done == total. */
typedef void (*LzProgressCallback)(void* context, size_t done, size_t total);

/* LzCompress reporting its progress to `progress` (may be NULL), which is
 * given `context` as it is. */
PICTURE_API int32_t LzCompressWithProgress(const uint8_t* input, size_t inputSize, uint8_t* output,
                                           size_t capacity, int32_t level, LzProgressCallback progress,
                                           void* context);

/* A short English text for a result of LzCompress: "no error" for sizes (0
 * and above), "unknown LZ compressor error" for other negative values. */
PICTURE_API const char* LzCompressErrorText(int32_t result);

/* ==== end of effects and streams ============================================= */

#ifdef __cplusplus
}
#endif

#endif /* M42_PICTURE_H */
