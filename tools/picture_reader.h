// picture_reader.h - turning a BACKCG resource, a bare picture block or a raw
// picture block back into an indexed picture, after the picture library has
// checked it.
//
// The formats carry no signature. A resource is recognised by its layout
// (palette, directory, offsets, a valid block); anything else is read as a
// column-RLE picture block. A raw picture block cannot be told apart from a
// column-RLE block reliably (a raw block of a flat picture reads as a valid
// column-RLE block, and a column-RLE block cut short can have exactly a raw
// block's size), so it is read only when asked for (PictureKind::Raw).
#ifndef M42_TOOLS_PICTURE_READER_H
#define M42_TOOLS_PICTURE_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "picture.h"

namespace pictool {

enum class PictureKind { Detect, Resource, Block, Raw };

// One distinct entry of a resource (entries may share one).
struct ResourceEntry {
    static constexpr uint32_t kNone = UINT32_MAX;
    size_t offset = 0;            // of the entry (its reserved fields) in the resource
    uint16_t reserved[2] = {};    // its two reserved fields
    uint32_t firstIndex = 0;      // the lowest index of the entries at this offset
    uint32_t overlaps = kNone;    // the entry whose data it starts inside; it is not checked then
    PictureError error = PICTURE_OK;  // CheckRleBlock's verdict on its block
    PictureInfo info{};           // and what it found (errorOffset in the block)
};

// Every entry of a resource whose directory ParsePictureResource accepted,
// checked once per distinct offset, in the order of the offsets: the work
// grows with the file, not with the entries times the file. An entry that
// starts inside the data of the one before it by offset is not checked but
// marked as overlapping, since checking entries that overlap could read the
// file again and again (pictures may share an entry, never overlap).
struct ResourceEntries {
    std::vector<ResourceEntry> distinct;  // by offset
    std::vector<uint32_t> ofEntry;        // entry index -> its element of `distinct`
    size_t end = 0;                       // just past the last byte the valid entries use

    const ResourceEntry& operator[](uint32_t index) const { return distinct[ofEntry[index]]; }
};

ResourceEntries CheckEntries(const std::vector<uint8_t>& data, uint32_t count);

// "picture resource", "column-RLE picture block", "raw picture block".
const char* KindName(PictureKind kind);

// Data that passed the checks for its kind; the pointers lead into the data.
struct CheckedPicture {
    PictureKind kind = PictureKind::Detect;  // what the data turned out to be
    const uint8_t* block = nullptr;          // the picture block (entry 0 of a resource)
    PictureInfo info{};                      // the library's check of that block
    PictureResource resource{};              // a resource's palette and directory
    ResourceEntries entries;                 // and all its entries
    size_t unusedBytes = 0;                  // bytes after the last byte any picture uses
    bool alsoRaw = false;                    // a bare block whose bytes also make a raw block exactly
};

// Checks the data as the given kind (Detect: a resource if it parses as one,
// else a column-RLE block). Throws Error with the checker's reason and the
// byte where reading failed when the data is not a valid picture; the
// reason suggests --raw when the data has exactly a raw block's size.
CheckedPicture CheckPicture(const std::vector<uint8_t>& data, PictureKind kind);

struct DecodedPicture {
    PictureKind kind = PictureKind::Detect;
    IndexedImage image;
    size_t unusedBytes = 0;  // bytes after the picture block's last byte
    bool alsoRaw = false;
};

// Draws a checked picture with DrawRle or DrawRaw. A resource brings its
// palette; a bare or raw block gets a grey ramp (index i = grey level i).
// Pixels of a width that is not a multiple of 4 that no column covers stay
// index 0. A picture of more than `maxPixels` pixels is refused, saying
// what it needs, before anything is allocated.
DecodedPicture DrawPicture(const CheckedPicture& checked, uint64_t maxPixels = kDefaultMaxPixels);

// CheckPicture, then DrawPicture.
DecodedPicture DecodePicture(const std::vector<uint8_t>& data, PictureKind kind,
                             uint64_t maxPixels = kDefaultMaxPixels);

// Notes for the user: unused bytes, a raw-block look-alike. Each starts with
// "note: ".
std::vector<std::string> DecodeNotes(const DecodedPicture& picture);

}  // namespace pictool

#endif
