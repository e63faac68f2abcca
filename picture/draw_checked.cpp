// draw_checked.cpp - the drawing routines behind full checks of the block,
// the source rectangle and the destination buffer.
#include "picture.h"

namespace {

// Runs the checks in order and stops at the first fault.
template <class... Checks>
PictureError FirstFault(Checks... checks) {
    // The comma fold below runs strictly left to right, and the conditional skips every call after
    // the first fault. Later checks can therefore lean on earlier ones, as the destination check
    // does when it reads the size that the block check filled in. Reordering the arguments at a
    // call site changes both that and which error is reported.
    PictureError e = PICTURE_OK;
    ((e = e == PICTURE_OK ? checks() : e), ...);
    return e;
}

// Reads through target without testing it, so it may only be called once FirstFault has returned
// PICTURE_OK, which covers the null test.
uint8_t* Dest(const PictureTarget* target) { return target->pixels + target->origin; }

// Rounds down to whole groups of four bytes, as the drawing loops do: a width of 10 gives 8, and
// widths 0 to 3 give 0. The result never exceeds width, so it cannot overflow.
uint32_t RowBytes(uint32_t width) { return 4 * (width >> 2); }

}  // namespace

// The lambdas capture by reference, so info.width and info.height are read when the destination
// check runs, after CheckRleBlock has been handed info, and not when the lambdas are made. Any
// fault is returned without calling DrawRle.
extern "C" PictureError DrawRleChecked(const PictureTarget* target, const uint8_t* block, size_t length) {
    PictureInfo info{};
    const PictureError e = FirstFault([&] { return target ? PICTURE_OK : PICTURE_ERROR_NULL_ARGUMENT; },
                                      [&] { return CheckRleBlock(block, length, &info); },
                                      [&] { return CheckDestination(target, RowBytes(info.width), info.height); });
    if (e == PICTURE_OK) DrawRle(Dest(target), block, target->stride);
    return e;
}

// Same order of checks as DrawRleChecked. The key itself is not checked: DrawRleKeyed uses its top
// byte alone, so every value is accepted.
extern "C" PictureError DrawRleKeyedChecked(uint32_t key, const PictureTarget* target, const uint8_t* block,
                                            size_t length) {
    PictureInfo info{};
    const PictureError e = FirstFault([&] { return target ? PICTURE_OK : PICTURE_ERROR_NULL_ARGUMENT; },
                                      [&] { return CheckRleBlock(block, length, &info); },
                                      [&] { return CheckDestination(target, RowBytes(info.width), info.height); });
    if (e == PICTURE_OK) DrawRleKeyed(key, Dest(target), block, target->stride);
    return e;
}

// The destination is checked for the full info.width here, without the rounding of RowBytes: a
// width of 10 asks for 10 bytes a row, not 8.
extern "C" PictureError DrawRawChecked(const PictureTarget* target, const uint8_t* block, size_t length) {
    PictureInfo info{};
    const PictureError e = FirstFault([&] { return target ? PICTURE_OK : PICTURE_ERROR_NULL_ARGUMENT; },
                                      [&] { return CheckRawBlock(block, length, &info); },
                                      [&] { return CheckDestination(target, info.width, info.height); });
    // A zero width that gets through the checks is no fault: nothing is drawn and PICTURE_OK is
    // returned.
    if (e == PICTURE_OK && info.width != 0) DrawRaw(Dest(target), block, target->stride);
    return e;
}

extern "C" PictureError DrawRawKeyedChecked(uint32_t key, const PictureTarget* target, const uint8_t* block,
                                            size_t length) {
    PictureInfo info{};
    const PictureError e = FirstFault([&] { return target ? PICTURE_OK : PICTURE_ERROR_NULL_ARGUMENT; },
                                      [&] { return CheckRawBlock(block, length, &info); },
                                      [&] { return CheckDestination(target, info.width, info.height); });
    if (e == PICTURE_OK && info.width != 0) DrawRawKeyed(key, Dest(target), block, target->stride);
    return e;
}

// With no block to read a size from, the caller's own width and height are checked. The two kinds
// of empty differ: height 0 is refused with PICTURE_ERROR_RECT_EMPTY, before the destination is
// looked at, while a width below 4 is not refused for that.
extern "C" PictureError ClearRectChecked(const PictureTarget* target, uint32_t width, uint32_t height) {
    const PictureError e = FirstFault([&] { return target ? PICTURE_OK : PICTURE_ERROR_NULL_ARGUMENT; },
                                      [&] { return height != 0 ? PICTURE_OK : PICTURE_ERROR_RECT_EMPTY; },
                                      [&] { return CheckDestination(target, RowBytes(width), height); });
    // ClearRect gets the unrounded width because it does the same rounding itself. For width 3 the
    // call is skipped and the result is still PICTURE_OK.
    if (e == PICTURE_OK && RowBytes(width) != 0) ClearRect(Dest(target), target->stride, width, height);
    return e;
}

// The picture's size serves only to check the rectangle. The destination has to hold just the
// rectangle, so a small target can take part of a large picture.
extern "C" PictureError DrawRleClippedChecked(const PictureTarget* target, const uint8_t* block, size_t length,
                                              uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    PictureInfo info{};
    const PictureError e = FirstFault([&] { return target ? PICTURE_OK : PICTURE_ERROR_NULL_ARGUMENT; },
                                      [&] { return CheckRleBlock(block, length, &info); },
                                      [&] { return CheckRleRect(&info, x, y, width, height); },
                                      [&] { return CheckDestination(target, RowBytes(width), height); });
    if (e == PICTURE_OK) DrawRleClipped(Dest(target), block, target->stride, x, y, width, height);
    return e;
}

extern "C" PictureError DrawRleKeyedClippedChecked(uint32_t key, const PictureTarget* target, const uint8_t* block,
                                                   size_t length, uint32_t x, uint32_t y, uint32_t width,
                                                   uint32_t height) {
    PictureInfo info{};
    const PictureError e = FirstFault([&] { return target ? PICTURE_OK : PICTURE_ERROR_NULL_ARGUMENT; },
                                      [&] { return CheckRleBlock(block, length, &info); },
                                      [&] { return CheckRleRect(&info, x, y, width, height); },
                                      [&] { return CheckDestination(target, RowBytes(width), height); });
    if (e == PICTURE_OK) DrawRleKeyedClipped(key, Dest(target), block, target->stride, x, y, width, height);
    return e;
}

extern "C" PictureError DrawRawRectChecked(const PictureTarget* target, const uint8_t* block, size_t length,
                                           uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    PictureInfo info{};
    const PictureError e = FirstFault([&] { return target ? PICTURE_OK : PICTURE_ERROR_NULL_ARGUMENT; },
                                      [&] { return CheckRawBlock(block, length, &info); },
                                      [&] { return CheckRawRect(&info, x, y, width, height); },
                                      [&] { return CheckDestination(target, RowBytes(width), height); });
    // The rounded width is tested, not width itself: a rectangle 3 wide that passes the checks
    // draws nothing and succeeds.
    if (e == PICTURE_OK && RowBytes(width) != 0) DrawRawRect(Dest(target), block, target->stride, x, y, width, height);
    return e;
}

extern "C" PictureError DrawRawKeyedRectChecked(uint32_t key, const PictureTarget* target, const uint8_t* block,
                                                size_t length, uint32_t x, uint32_t y, uint32_t width,
                                                uint32_t height) {
    PictureInfo info{};
    const PictureError e = FirstFault([&] { return target ? PICTURE_OK : PICTURE_ERROR_NULL_ARGUMENT; },
                                      [&] { return CheckRawBlock(block, length, &info); },
                                      [&] { return CheckRawRect(&info, x, y, width, height); },
                                      [&] { return CheckDestination(target, RowBytes(width), height); });
    // Pixels equal to the key's top byte leave the destination as it was, yet the destination
    // check covers the whole rectangle, whichever pixels are left out.
    if (e == PICTURE_OK && RowBytes(width) != 0)
        DrawRawKeyedRect(key, Dest(target), block, target->stride, x, y, width, height);
    return e;
}
