// rle_encoder.cpp - picture blocks through the library's encoder, raw blocks
// and the resource writer.
#include "rle_encoder.h"

#include <memory>
#include <string>

#include "picture.h"

namespace pictool {
namespace {

constexpr uint32_t kMaxSide = 65535;

// Low byte first: 320 (0x0140) becomes 40 01. Higher bits are dropped, so picture sides must pass
// CheckBlockSize before they come here.
void AppendU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    AppendU16(out, v & 0xFFFF);
    AppendU16(out, v >> 16);
}

}  // namespace

void CheckBlockSize(uint32_t width, uint32_t height) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    // Zero needs its own test, because a width of 0 would pass the multiple of 4 test below.
    if (width == 0 || height == 0) throw Error("the picture is empty (" + size + " pixels)");
    if (width > kMaxSide || height > kMaxSide)
        throw Error("the picture is " + size + " pixels; width and height may be at most 65535");
    if (width % 4 != 0)
        throw Error("the picture's width " + std::to_string(width) +
                    " is not a multiple of 4; pictures are coded in columns 4 pixels wide");
}

std::vector<uint8_t> EncodeBlock(const IndexedImage& image) {
    CheckBlockSize(image.width, image.height);
    // The encoder receives a bare pointer and the dimensions, so the pixel count must match them
    // before the call.
    if (image.pixels.size() != size_t(image.width) * image.height) throw Error("the picture's pixels are incomplete");
    // The bound's pages are touched only as the encoder writes them; the
    // block is then copied out at its own size.
    const size_t bound = EncodeRleBlockBound(image.width, image.height);
    if (bound == 0) throw Error("the picture block would not fit in memory");
    // Plain new leaves the bytes uninitialised; a vector of this size would zero them and so touch
    // every page.
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[bound]);
    const int64_t size = EncodeRleBlock(image.pixels.data(), int32_t(image.width), image.width, image.height,
                                        buffer.get(), bound);
    // A negative size is an error code, so it must be caught before size serves as the end of the
    // copy.
    if (size < 0) throw Error(std::string("cannot encode the picture: ") + EncodeRleBlockErrorText(size));
    return std::vector<uint8_t>(buffer.get(), buffer.get() + size);
}

std::vector<uint8_t> EncodeRawBlock(const IndexedImage& image) {
    CheckBlockSize(image.width, image.height);
    if (image.pixels.size() != size_t(image.width) * image.height) throw Error("the picture's pixels are incomplete");
    std::vector<uint8_t> out;
    // Two u16 sides and one byte per pixel: an 8 x 2 picture takes 4 + 16 = 20 bytes.
    out.reserve(4 + image.pixels.size());
    AppendU16(out, image.width);
    AppendU16(out, image.height);
    out.insert(out.end(), image.pixels.begin(), image.pixels.end());
    return out;
}

std::vector<uint8_t> EncodeResource(const IndexedImage& image) {
    // Encoding comes first, so a rejected picture throws before any output is built, and the
    // block's size is known for the reserve.
    const std::vector<uint8_t> block = EncodeBlock(image);
    std::vector<uint8_t> out;
    out.reserve(kPictureBlockOffset + block.size());
    for (const Rgb& c : image.palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
    }
    AppendU32(out, 1);                                      // one picture entry
    // The offset counts from the list itself: 776 - 772 = 4.
    AppendU32(out, kFirstEntryOffset - kOffsetListOffset);  // at offset 4
    AppendU16(out, 0);                                      // reserved
    AppendU16(out, 0);                                      // reserved
    // The output now holds 768 + 4 + 4 + 2 + 2 = 780 bytes, which is kPictureBlockOffset. A field
    // added above would shift the block, so the layout constants must change with it.
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

}  // namespace pictool
