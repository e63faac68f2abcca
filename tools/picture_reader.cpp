// picture_reader.cpp - checked decoding of resources and picture blocks.
#include "picture_reader.h"

#include <algorithm>
#include <string>
#include <utility>

namespace pictool {
namespace {

std::string Describe(PictureError error, size_t offset) {
    return std::string(PictureErrorText(error)) + " (at byte " + std::to_string(offset) + ")";
}

// Builds the value byte by byte, low byte first, so neither the machine's byte order nor the
// pointer's alignment matters: bytes 34 12 (hex) give 0x1234.
uint32_t ReadU16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t ReadU32(const uint8_t* p) { return ReadU16(p) | ReadU16(p + 2) << 16; }

// True when the data is, byte for byte, a raw block of at least one column.
bool IsExactRawBlock(const std::vector<uint8_t>& data) {
    PictureInfo info{};
    // The check alone is not enough, since it can pass a block with bytes left over; the size must
    // match exactly.
    return CheckRawBlock(data.data(), data.size(), &info) == PICTURE_OK && info.width >= 4 &&
           info.size == data.size();
}

std::string RawHint(const std::vector<uint8_t>& data) {
    // This test must come first: only data that passed it is known to hold the two 16-bit sides
    // read below.
    if (!IsExactRawBlock(data)) return "";
    return "; its size fits a raw picture block of " + std::to_string(ReadU16(data.data())) + " x " +
           std::to_string(ReadU16(data.data() + 2)) + ": try --raw";
}

CheckedPicture FromResource(const std::vector<uint8_t>& data, const PictureResource& resource) {
    CheckedPicture out;
    out.kind = PictureKind::Resource;
    out.block = resource.block;
    out.info = resource.picture;
    out.resource = resource;
    out.entries = CheckEntries(data, resource.pictureCount);
    const size_t firstEnd = size_t(resource.block - data.data()) + resource.picture.size;  // valid, even if it overlaps
    // entries.end leaves out an entry 0 that starts inside another entry's data, so its end is
    // weighed separately. With 5000 bytes, entries.end 4000 and firstEnd 4600, 600 bytes are
    // unused.
    out.unusedBytes = data.size() - std::max(out.entries.end, firstEnd);
    return out;
}

CheckedPicture FromBlock(const std::vector<uint8_t>& data, PictureKind kind, const PictureInfo& info) {
    CheckedPicture out;
    out.kind = kind;
    out.block = data.data();
    out.info = info;
    out.unusedBytes = data.size() - info.size;
    // Asked only when the column-RLE reading leaves bytes over; one that accounts for the whole
    // file raises no doubt.
    out.alsoRaw = kind == PictureKind::Block && out.unusedBytes != 0 && IsExactRawBlock(data);
    return out;
}

CheckedPicture CheckRaw(const std::vector<uint8_t>& data) {
    PictureInfo info{};
    const PictureError error = CheckRawBlock(data.data(), data.size(), &info);
    if (error != PICTURE_OK) throw Error("not a valid raw picture block: " + Describe(error, info.errorOffset));
    return FromBlock(data, PictureKind::Raw, info);
}

}  // namespace

ResourceEntries CheckEntries(const std::vector<uint8_t>& data, uint32_t count) {
    // Stored offsets count from the start of the offset list, so its position is added to each.
    std::vector<std::pair<size_t, uint32_t>> byOffset(count);  // entry offset, index
    for (uint32_t i = 0; i < count; ++i)
        byOffset[i] = {PICTURE_OFFSET_LIST + size_t(ReadU32(&data[PICTURE_OFFSET_LIST + size_t(4) * i])), i};
    // Pairs sort by offset, then by index, so the first of several entries at one offset has the
    // lowest index, which becomes firstIndex.
    std::sort(byOffset.begin(), byOffset.end());

    ResourceEntries out;
    out.ofEntry.resize(count);
    size_t checkedEnd = 0;  // the end of the data the entries checked so far read
    uint32_t checkedLast = 0;
    for (size_t k = 0; k < byOffset.size(); ++k) {
        const auto [offset, index] = byOffset[k];
        if (k == 0 || offset != byOffset[k - 1].first) {
            ResourceEntry e;
            e.offset = offset;
            e.firstIndex = index;
            e.reserved[0] = uint16_t(ReadU16(&data[offset]));  // inside: ParsePictureResource checked that
            e.reserved[1] = uint16_t(ReadU16(&data[offset + 2]));
            // An overlapping entry leaves checkedEnd alone, so later ones are still measured
            // against the last checked entry. If that one read 2000 to 2599, an entry at 2100 is
            // marked, while one at 2600 is checked.
            if (offset < checkedEnd) {
                e.overlaps = checkedLast;
            } else {
                const size_t blockAt = offset + 4;
                e.error = CheckRleBlock(data.data() + blockAt, data.size() - blockAt, &e.info);
                // A failed check counts as having read up to and including the byte at
                // errorOffset: 10 means 11 bytes. The cap covers an error at the very end, where
                // 50 bytes left and errorOffset 50 would give 51.
                const size_t read = e.error == PICTURE_OK ? e.info.size : std::min(data.size() - blockAt, e.info.errorOffset + 1);
                checkedEnd = blockAt + read;
                checkedLast = index;
                // A failed entry moves checkedEnd but not out.end, which covers valid pictures
                // only.
                if (e.error == PICTURE_OK) out.end = std::max(out.end, checkedEnd);
            }
            out.distinct.push_back(e);
        }
        // Equal offsets are neighbours after the sort, so the last distinct element is the right
        // one for repeats too. Offsets 500, 300, 500 give ofEntry 1, 0, 1.
        out.ofEntry[index] = uint32_t(out.distinct.size() - 1);
    }
    return out;
}

const char* KindName(PictureKind kind) {
    switch (kind) {
    case PictureKind::Resource:
        return "picture resource";
    case PictureKind::Block:
        return "column-RLE picture block";
    case PictureKind::Raw:
        return "raw picture block";
    case PictureKind::Detect:
        break;
    }
    return "picture";
}

CheckedPicture CheckPicture(const std::vector<uint8_t>& data, PictureKind kind) {
    if (data.empty()) throw Error("the file is empty");
    if (kind == PictureKind::Raw) return CheckRaw(data);

    PictureResource resource{};
    // This starting value is never reported: with Block, the only kind that skips the parse, the
    // function returns or throws before the message that uses it.
    PictureError resourceError = PICTURE_ERROR_RESOURCE_TRUNCATED;
    if (kind != PictureKind::Block) {
        resourceError = ParsePictureResource(data.data(), data.size(), 0, &resource);
        if (resourceError == PICTURE_OK) return FromResource(data, resource);
        if (kind == PictureKind::Resource)
            throw Error("not a valid picture resource: " + Describe(resourceError, resource.picture.errorOffset));
    }

    PictureInfo info{};
    const PictureError blockError = CheckRleBlock(data.data(), data.size(), &info);
    if (blockError == PICTURE_OK) return FromBlock(data, PictureKind::Block, info);
    if (kind == PictureKind::Block)
        throw Error("not a valid picture block: " + Describe(blockError, info.errorOffset) + RawHint(data));
    // Only Detect gets here, and either format may have been meant, so both reasons are given.
    throw Error("neither a picture resource (" + Describe(resourceError, resource.picture.errorOffset) +
                ") nor a picture block (" + Describe(blockError, info.errorOffset) + ")" + RawHint(data));
}

DecodedPicture DrawPicture(const CheckedPicture& checked, uint64_t maxPixels) {
    CheckPixelLimit("the picture", checked.info.width, checked.info.height, maxPixels, "drawing", 1);
    DecodedPicture out;
    out.kind = checked.kind;
    out.unusedBytes = checked.unusedBytes;
    out.alsoRaw = checked.alsoRaw;
    out.image.width = checked.info.width;
    out.image.height = checked.info.height;
    // The zero fill decides what uncovered pixels hold: at width 10, two columns of 4 leave the
    // last 2 pixels of each row at index 0.
    out.image.pixels.assign(size_t(checked.info.width) * checked.info.height, 0);
    if (checked.kind == PictureKind::Raw) DrawRaw(out.image.pixels.data(), checked.block, int32_t(checked.info.width));
    else DrawRle(out.image.pixels.data(), checked.block, int32_t(checked.info.width));

    if (checked.kind == PictureKind::Resource) {
        for (size_t i = 0; i < 256; ++i) {
            // Palette entries are three bytes in the order blue, green, red, hence the swap below:
            // entry 2 is at bytes 6 to 8, its red at 8.
            const uint8_t* bgr = checked.resource.palette + 3 * i;
            out.image.palette[i] = {bgr[2], bgr[1], bgr[0]};
        }
    } else {
        for (size_t i = 0; i < 256; ++i) out.image.palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    }
    return out;
}

DecodedPicture DecodePicture(const std::vector<uint8_t>& data, PictureKind kind, uint64_t maxPixels) {
    // The checked picture points into the data, which must stay alive until drawing ends; the
    // result has its own pixels and palette.
    return DrawPicture(CheckPicture(data, kind), maxPixels);
}

std::vector<std::string> DecodeNotes(const DecodedPicture& picture) {
    std::vector<std::string> notes;
    if (picture.unusedBytes != 0)
        notes.push_back("note: " + std::to_string(picture.unusedBytes) + " bytes after the picture are not used");
    // FromBlock sets alsoRaw only when bytes are left over, so for its pictures this note follows
    // the one above.
    if (picture.alsoRaw)
        notes.push_back("note: the file also has exactly the size of a raw picture block; add --raw to read it as one");
    return notes;
}

}  // namespace pictool
