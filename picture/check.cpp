// check.cpp - validators for picture blocks and the background-picture resource.
#include "picture.h"

#include "cell.h"

using namespace picture;

namespace {

// Decides whether picture data, a resource or a drawing area stays within its bounds, by walking
// the data and doing arithmetic, with no pixel written. ParsePictureResource bounds the palette,
// count and offsets, then hands the chosen block to CheckRleBlock, which runs CheckColumn from
// column to column, each starting where the one before it ended. These block checks stop at the
// first fault and leave its byte offset in the PictureInfo. The rectangle checks rely on the size
// that a block check stored there, so the block comes first. No state is kept between calls.
constexpr size_t kHeaderBytes = 4;
constexpr size_t kEntryHeaderBytes = 4;  // the entry's two reserved 16-bit fields

struct ColumnCheck {
    PictureError error;
    size_t at;  // where the fault lies, or the first byte after the column
};

// Reads one column of `height` rows starting at `pos` by the reading rules,
// never touching a byte at or beyond `length`.
ColumnCheck CheckColumn(const uint8_t* block, size_t length, size_t pos, uint32_t height) {
    // `pos` never exceeds `length`, on entry or after a bounded read, so the subtraction cannot
    // wrap.
    auto cellFits = [&] { return length - pos >= 4; };
    if (!cellFits()) return {PICTURE_ERROR_CELL_TRUNCATED, pos};
    uint32_t value = LoadCell(block + pos);  // rule 1: a literal opens the column
    pos += 4;
    uint32_t rowsLeft = height;
    for (;;) {
        // Counts the literal held in `value`. The test comes before the next read, so that a
        // column's last cell is not compared with the first cell of the next column. A `height` of
        // 0 would wrap here; CheckRleBlock refuses it beforehand.
        if (--rowsLeft == 0) return {PICTURE_OK, pos};
        if (!cellFits()) return {PICTURE_ERROR_CELL_TRUNCATED, pos};
        const uint32_t next = LoadCell(block + pos);
        pos += 4;
        if (next != value) {  // rule 2: a different cell is the next literal
            value = next;
            continue;
        }
        // The repeated cell only announces the run: the count includes its row. With a height of
        // 5, the cells A A, count 3, then B give one row of A, three more of A and one of B, in 13
        // bytes.
        const size_t countAt = pos;
        if (pos >= length) return {PICTURE_ERROR_COUNT_TRUNCATED, countAt};
        uint32_t n = block[pos++];
        if (n == 0) {
            if (pos >= length) return {PICTURE_ERROR_COUNT_TRUNCATED, countAt};
            // A zero byte extends the count: 0 then 44 means 300 rows. Counts thus run from 1 to
            // 511 and are never 0.
            n = 256 + block[pos++];
        }
        // A run has to end inside its own column; one that fills it exactly ends the column
        // without a closing literal.
        if (n > rowsLeft) return {PICTURE_ERROR_RUN_TOO_LONG, countAt};  // rule 5
        rowsLeft -= n;
        if (rowsLeft == 0) return {PICTURE_OK, pos};
        if (!cellFits()) return {PICTURE_ERROR_CELL_TRUNCATED, pos};
        // This cell is not compared with the run's value, so it may repeat it, which lets a
        // stretch of over 511 equal rows go on in a second run.
        value = LoadCell(block + pos);  // rule 3: after a run, always a literal
        pos += 4;
    }
}

// `info` is optional for the callers; without it only the error code is reported.
PictureError Fail(PictureInfo* info, PictureError error, size_t at) {
    if (info) info->errorOffset = at;
    return error;
}

// The length is tested before the pointer, so a null block of length 0 counts as truncated. `info`
// is written only on success, with everything but the dimensions and the column count zeroed.
PictureError ReadHeader(const uint8_t* block, size_t length, PictureInfo* info) {
    if (length < kHeaderBytes) return PICTURE_ERROR_HEADER_TRUNCATED;
    if (!block) return PICTURE_ERROR_NULL_ARGUMENT;
    const uint32_t width = ReadU16(block);
    const uint32_t height = ReadU16(block + 2);
    if (info) *info = PictureInfo{width, height, width >> 2, 0, 0};
    return PICTURE_OK;
}

}  // namespace

extern "C" const char* PictureErrorText(PictureError error) {
    switch (error) {
    case PICTURE_OK: return "no error";
    case PICTURE_ERROR_NULL_ARGUMENT: return "a required pointer is null";
    case PICTURE_ERROR_HEADER_TRUNCATED: return "the picture block is shorter than its 4-byte header";
    case PICTURE_ERROR_WIDTH_TOO_SMALL: return "the picture is narrower than one 4-pixel column";
    case PICTURE_ERROR_HEIGHT_ZERO: return "the picture has no rows";
    case PICTURE_ERROR_CELL_TRUNCATED: return "the picture data ends inside a cell";
    case PICTURE_ERROR_COUNT_TRUNCATED: return "the picture data ends before a run's count";
    case PICTURE_ERROR_RUN_TOO_LONG: return "a run is longer than the rest of its column";
    case PICTURE_ERROR_RAW_WIDTH_NOT_MULTIPLE_OF_4: return "the raw picture's width is not a multiple of 4";
    case PICTURE_ERROR_RAW_TRUNCATED: return "the raw picture is shorter than width times height";
    case PICTURE_ERROR_RESOURCE_TRUNCATED: return "the resource is shorter than its palette and picture count";
    case PICTURE_ERROR_RESOURCE_EMPTY: return "the resource holds no picture";
    case PICTURE_ERROR_DIRECTORY_TRUNCATED: return "the resource's picture offsets run past its end";
    case PICTURE_ERROR_NO_SUCH_PICTURE: return "the resource has no picture with that index";
    case PICTURE_ERROR_ENTRY_OUTSIDE: return "a picture entry lies outside the resource";
    case PICTURE_ERROR_RECT_EMPTY: return "the source rectangle is narrower than 4 pixels or has no rows";
    case PICTURE_ERROR_RECT_COLUMN_OUTSIDE: return "the source rectangle starts right of the picture";
    case PICTURE_ERROR_RECT_WRAPS_TWICE: return "the source rectangle is wider than one wrap allows";
    case PICTURE_ERROR_RECT_BELOW: return "the source rectangle reaches below the picture";
    case PICTURE_ERROR_RECT_OUTSIDE: return "the source rectangle passes the picture's edge";
    case PICTURE_ERROR_DEST_OUTSIDE: return "the destination area leaves the buffer";
    case PICTURE_ERROR_WAVE_PHASE: return "the wave's phase or phase step is not a multiple of 4, or the phase is above 2044";
    }
    // Reached by a value that matches no case, so the result is never null. The texts are literals
    // and must not be freed.
    return "unknown picture error";
}

// DecodePicture hands DrawRle the block without its length, so this walk has to succeed first.
// Bytes after the last column are accepted; `size` tells how many the picture uses.
extern "C" PictureError CheckRleBlock(const uint8_t* block, size_t length, PictureInfo* info) {
    // A local copy, because the dimensions are needed even when the caller passes no `info`.
    PictureInfo header{};
    if (const PictureError e = ReadHeader(block, length, &header); e != PICTURE_OK) return Fail(info, e, 0);
    if (info) *info = header;
    // Columns are width / 4 rounded down: a width of 10 has two columns, and a width below 4 has
    // none. The offsets 0 and 2 reported here are those of the width and height fields.
    if (header.width < 4) return Fail(info, PICTURE_ERROR_WIDTH_TOO_SMALL, 0);
    if (header.height == 0) return Fail(info, PICTURE_ERROR_HEIGHT_ZERO, 2);

    size_t pos = kHeaderBytes;
    for (uint32_t c = 0; c < header.columns; ++c) {
        const ColumnCheck column = CheckColumn(block, length, pos, header.height);
        if (column.error != PICTURE_OK) return Fail(info, column.error, column.at);
        pos = column.at;
    }
    if (info) info->size = pos;
    return PICTURE_OK;
}

extern "C" PictureError CheckRawBlock(const uint8_t* block, size_t length, PictureInfo* info) {
    PictureInfo header{};
    if (const PictureError e = ReadHeader(block, length, &header); e != PICTURE_OK) return Fail(info, e, 0);
    if (info) *info = header;
    if (header.width % 4 != 0) return Fail(info, PICTURE_ERROR_RAW_WIDTH_NOT_MULTIPLE_OF_4, 0);
    if (header.height == 0) return Fail(info, PICTURE_ERROR_HEIGHT_ZERO, 2);
    const uint64_t size = kHeaderBytes + uint64_t(header.width) * header.height;
    // The fault is placed at `length`, where the bytes run out.
    if (size > length) return Fail(info, PICTURE_ERROR_RAW_TRUNCATED, length);
    if (info) info->size = size_t(size);
    return PICTURE_OK;
}

// The pointers stored in `out` point into `data`, which must outlive them. After a failure `out`
// holds what was found up to that point, except that a null argument leaves it untouched.
extern "C" PictureError ParsePictureResource(const uint8_t* data, size_t length, uint32_t index,
                                             PictureResource* out) {
    if (!data || !out) return PICTURE_ERROR_NULL_ARGUMENT;
    *out = PictureResource{};
    auto fail = [&](PictureError error, size_t at) {
        out->picture.errorOffset = at;
        return error;
    };
    if (length < PICTURE_OFFSET_LIST) return fail(PICTURE_ERROR_RESOURCE_TRUNCATED, length);
    out->palette = data;
    out->pictureCount = ReadU32(data + PICTURE_DIRECTORY_OFFSET);
    if (out->pictureCount == 0) return fail(PICTURE_ERROR_RESOURCE_EMPTY, PICTURE_DIRECTORY_OFFSET);
    // Dividing the room avoids multiplying an unchecked count, which could overflow. With 10 bytes
    // after the list's start two offsets fit, so a count of 3 is refused.
    if (out->pictureCount > (length - PICTURE_OFFSET_LIST) / 4)
        return fail(PICTURE_ERROR_DIRECTORY_TRUNCATED, PICTURE_DIRECTORY_OFFSET);
    if (index >= out->pictureCount) return fail(PICTURE_ERROR_NO_SUCH_PICTURE, PICTURE_DIRECTORY_OFFSET);

    // Every entry's reserved fields must lie inside, not only the chosen one's.
    uint64_t chosen = 0;
    for (uint32_t i = 0; i < out->pictureCount; ++i) {
        const size_t slot = PICTURE_OFFSET_LIST + size_t(4) * i;
        // Offsets count from the start of the offset list, not of the resource. The 64-bit sum
        // keeps a huge offset from wrapping back inside.
        const uint64_t entry = uint64_t(PICTURE_OFFSET_LIST) + ReadU32(data + slot);
        if (entry + kEntryHeaderBytes > length) return fail(PICTURE_ERROR_ENTRY_OUTSIDE, slot);
        if (i == index) chosen = entry;
    }

    const size_t entry = size_t(chosen);
    out->reserved[0] = uint16_t(ReadU16(data + entry));
    out->reserved[1] = uint16_t(ReadU16(data + entry + 2));
    const size_t blockAt = entry + kEntryHeaderBytes;
    out->block = data + blockAt;
    // Reaches to the end of the resource, past the block's own end; it may be 0, which
    // CheckRleBlock then reports as a truncated header.
    out->blockLength = length - blockAt;
    const PictureError e = CheckRleBlock(out->block, out->blockLength, &out->picture);
    // CheckRleBlock counts from the block; this makes the offset relative to the resource, like
    // the others.
    if (e != PICTURE_OK) out->picture.errorOffset += blockAt;
    return e;
}

extern "C" PictureError CheckDestination(const PictureTarget* target, uint32_t rowBytes, uint32_t rows) {
    if (!target) return PICTURE_ERROR_NULL_ARGUMENT;
    // Also keeps `rows - 1` from wrapping below.
    if (rowBytes == 0 || rows == 0) return PICTURE_OK;  // nothing is written
    if (!target->pixels) return PICTURE_ERROR_NULL_ARGUMENT;
    // Needed before `size - origin` is computed, which would otherwise wrap.
    if (target->origin > target->size) return PICTURE_ERROR_DEST_OUTSIDE;
    // The rows span from the top row's start to the bottom row's, either way
    // round; |(rows - 1) * stride| < 2^63, so the products fit.
    const int64_t lastRow = int64_t(rows - 1) * target->stride;
    const uint64_t below = lastRow < 0 ? uint64_t(-lastRow) : 0;  // bytes before origin
    const uint64_t above = lastRow > 0 ? uint64_t(lastRow) : 0;   // bytes after origin
    // For 640 x 480 bottom-up, the stride is -640 and the origin 306560: the last row lies 479 *
    // 640 = 306560 bytes before it, which just fits, and the first row takes the final 640 of
    // 307200 bytes.
    if (below > target->origin) return PICTURE_ERROR_DEST_OUTSIDE;
    if (above + rowBytes > target->size - target->origin) return PICTURE_ERROR_DEST_OUTSIDE;
    return PICTURE_OK;
}

extern "C" PictureError CheckRleRect(const PictureInfo* picture, uint32_t x, uint32_t y, uint32_t width,
                                     uint32_t height) {
    if (!picture) return PICTURE_ERROR_NULL_ARGUMENT;
    const uint32_t n = width >> 2;
    if (n == 0 || height == 0) return PICTURE_ERROR_RECT_EMPTY;
    if (uint64_t(y) + height > picture->height) return PICTURE_ERROR_RECT_BELOW;
    uint32_t c0 = x >> 2;
    // A start exactly at the right edge means column 0, so this has to precede the test below.
    if (c0 == picture->columns) c0 = 0;
    if (c0 > picture->columns) return PICTURE_ERROR_RECT_COLUMN_OUTSIDE;
    // The columns may run past the right edge and on from column 0. With 10 columns and x = 32, c0
    // is 8 and up to 12 columns pass; 13 do not.
    if (uint64_t(c0) + n > 2 * uint64_t(picture->columns)) return PICTURE_ERROR_RECT_WRAPS_TWICE;
    return PICTURE_OK;
}

extern "C" PictureError CheckRawRect(const PictureInfo* picture, uint32_t x, uint32_t y, uint32_t width,
                                     uint32_t height) {
    if (!picture) return PICTURE_ERROR_NULL_ARGUMENT;
    if (height == 0) return PICTURE_ERROR_RECT_EMPTY;
    // Here x is not rounded to a column and nothing wraps; only the width is cut to whole cells. x
    // = 3 with width 10 reaches 3 + 8 = 11.
    if (uint64_t(x) + 4 * uint64_t(width >> 2) > picture->width) return PICTURE_ERROR_RECT_OUTSIDE;
    if (uint64_t(y) + height > picture->height) return PICTURE_ERROR_RECT_OUTSIDE;
    return PICTURE_OK;
}
