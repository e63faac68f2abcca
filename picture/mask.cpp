// mask.cpp - masked transition drawing of column-RLE pictures and the mask
// effect that steps from frame to frame.
#include "cell.h"
#include "picture.h"

using namespace picture;

extern "C" {
uint32_t MaskMode = 0;
uint32_t MaskPattern = 0;
uint32_t MaskSteps = 0;
}

namespace {

constexpr uint32_t kMaskReveal = 1;
constexpr uint32_t kMaskHide = 2;
constexpr uint32_t kPatternBits = 0xFFFF;
constexpr uint8_t kTransparent = 0x0C;
constexpr uint32_t kTransparentCell = 0x0C0C0C0C;

uint32_t RotateByteRight(uint32_t b) { return ((b >> 1) | (b << 7)) & 0xFF; }
uint32_t RotateByteLeft(uint32_t b) { return ((b << 1) | (b >> 7)) & 0xFF; }
uint32_t SwapNibbles(uint32_t b) { return ((b << 4) | (b >> 4)) & 0xFF; }

// The nibble at `shift` of the pattern in both halves of a byte.
uint32_t DoubledNibble(uint32_t pattern, int shift) { return ((pattern >> shift) & 0xF) * 0x11; }

// The mask word: two bytes per column parity, one per row phase. The low half
// belongs to the current parity, and its bits 8..15 to the current phase: that
// byte decides the row being drawn. From the top byte down it starts as
// pattern bits 8..11, 0..3 (odd columns, phases 0 and 1), then 12..15, 4..7
// (even columns, phases 0 and 1).
uint32_t InitialMaskWord(uint32_t pattern) {
    return DoubledNibble(pattern, 8) << 24 | DoubledNibble(pattern, 0) << 16 | DoubledNibble(pattern, 12) << 8 |
           DoubledNibble(pattern, 4);
}

uint32_t CurrentMaskByte(uint32_t word) { return (word >> 8) & 0xFF; }

// After every row: the two bytes of the current parity change places.
uint32_t FlipRowPhase(uint32_t word) { return (word & 0xFFFF0000) | (word & 0xFF) << 8 | ((word >> 8) & 0xFF); }

// After every column: the two parities change places.
uint32_t ChangeParity(uint32_t word) { return word << 16 | word >> 16; }

// Writes the pixels of `cell` that the mask byte lets through. Rotating the
// doubled nibble left brings its bits 7, 6, 5, 4 out in turn for pixels 0 to
// 3; after four turns the byte is as it was.
template <bool kKeyed>
void StoreMaskedCell(uint8_t* out, const uint8_t* cell, uint32_t maskByte) {
    if (!kKeyed && maskByte == 0xFF) {
        StoreCell(out, LoadCell(cell));
        return;
    }
    if (maskByte == 0) return;
    for (int i = 0; i < 4; ++i) {
        maskByte = RotateByteLeft(maskByte);
        if ((maskByte & 1) != 0 && (!kKeyed || cell[i] != kTransparent)) out[i] = cell[i];
    }
}

// Walks the block exactly as DrawRle does and writes every row through the
// mask. The keyed form skips the transparent cell 0C 0C 0C 0C whole, and a
// transparent run in one step, flipping the phase once when its count is odd.
template <bool kKeyed>
void DrawMasked(uint8_t* dest, const uint8_t* block, int32_t stride) {
    const uint32_t width = ReadU16(block);
    const uint32_t height = ReadU16(block + 2);
    const uint32_t columns = width >> 2;
    const ptrdiff_t step = stride;
    const uint8_t* in = block + 4;
    uint32_t word = InitialMaskWord(MaskPattern);
    if (height == 0) return;  // no rows: nothing is coded, nothing is drawn

    for (uint32_t c = 0; c < columns; ++c) {
        uint8_t* out = dest + 4 * ptrdiff_t(c);
        uint32_t rowsLeft = height;
        const uint8_t* cell = in;  // rule 1: a column opens with a literal
        uint32_t value = LoadCell(cell);
        in += 4;
        for (;;) {
            if (!kKeyed || value != kTransparentCell) StoreMaskedCell<kKeyed>(out, cell, CurrentMaskByte(word));
            word = FlipRowPhase(word);
            out += step;
            if (--rowsLeft == 0) break;

            const uint32_t next = LoadCell(in);
            if (next != value) {  // a new literal cell
                cell = in;
                value = next;
                in += 4;
                continue;
            }
            in += 4;  // the run marker; a count too long for the column is cut
            uint32_t n = ReadRunCount(in);
            if (n > rowsLeft) n = rowsLeft;
            rowsLeft -= n;
            if (kKeyed && value == kTransparentCell) {
                out += ptrdiff_t(n) * step;
                if ((n & 1) != 0) word = FlipRowPhase(word);
            } else {
                for (; n != 0; --n) {
                    StoreMaskedCell<kKeyed>(out, cell, CurrentMaskByte(word));
                    word = FlipRowPhase(word);
                    out += step;
                }
            }
            if (rowsLeft == 0) break;
            cell = in;  // rule 3: after a run, always a literal
            value = LoadCell(cell);
            in += 4;
        }
        word = ChangeParity(word);
    }
}

}  // namespace

extern "C" void StepMask(void) {
    if (MaskSteps == 0) return;
    const uint32_t high = (MaskPattern >> 8) & 0xFF;
    const uint32_t low = MaskPattern & 0xFF;
    uint32_t pattern = MaskPattern & kPatternBits;
    if (MaskMode == kMaskReveal) {
        pattern = (RotateByteRight(high) << 8 | RotateByteRight(low)) | 0x8008;
    } else if (MaskMode == kMaskHide) {
        const uint32_t shifted = high >> 1;
        pattern = shifted << 8 | SwapNibbles(shifted);
    }
    MaskPattern = (MaskPattern & ~kPatternBits) | pattern;
    --MaskSteps;
}

extern "C" void DrawRleMasked(uint8_t* dest, const uint8_t* block, int32_t stride) {
    DrawMasked<false>(dest, block, stride);
    StepMask();
}

extern "C" void DrawRleMaskedKeyed(uint8_t* dest, const uint8_t* block, int32_t stride) {
    DrawMasked<true>(dest, block, stride);
    StepMask();
}

extern "C" void SetMaskEffect(uint32_t mode, uint32_t pattern, uint32_t steps) {
    MaskMode = mode;
    MaskPattern = pattern;
    MaskSteps = steps;
}

namespace {

using DrawFunction = void (*)(uint8_t*, const uint8_t*, int32_t);

PictureError DrawMaskedChecked(DrawFunction draw, const PictureTarget* target, const uint8_t* block, size_t length) {
    if (target == nullptr) return PICTURE_ERROR_NULL_ARGUMENT;
    PictureInfo info{};
    PictureError e = CheckRleBlock(block, length, &info);
    if (e == PICTURE_OK) e = CheckDestination(target, 4 * info.columns, info.height);
    if (e == PICTURE_OK) draw(target->pixels + target->origin, block, target->stride);
    return e;
}

}  // namespace

extern "C" PictureError DrawRleMaskedChecked(const PictureTarget* target, const uint8_t* block, size_t length) {
    return DrawMaskedChecked(DrawRleMasked, target, block, length);
}

extern "C" PictureError DrawRleMaskedKeyedChecked(const PictureTarget* target, const uint8_t* block, size_t length) {
    return DrawMaskedChecked(DrawRleMaskedKeyed, target, block, length);
}
