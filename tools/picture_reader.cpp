// picture_reader.cpp - checked decoding of resources and picture blocks.
#include "picture_reader.h"

#include <algorithm>

namespace pictool {
namespace {

std::string Describe(PictureError error, size_t offset) {
    return std::string(PictureErrorText(error)) + " (at byte " + std::to_string(offset) + ")";
}

uint32_t ReadU16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// True when the data is, byte for byte, a raw block of at least one column.
bool IsExactRawBlock(const std::vector<uint8_t>& data) {
    PictureInfo info{};
    return CheckRawBlock(data.data(), data.size(), &info) == PICTURE_OK && info.width >= 4 &&
           info.size == data.size();
}

std::string RawHint(const std::vector<uint8_t>& data) {
    if (!IsExactRawBlock(data)) return "";
    return "; its size fits a raw picture block of " + std::to_string(ReadU16(data.data())) + " x " +
           std::to_string(ReadU16(data.data() + 2)) + ": try --raw";
}

// The bytes after the end of the last valid picture entry.
size_t UnusedAfterEntries(const std::vector<uint8_t>& data, const PictureResource& first) {
    const uint8_t* end = first.block + first.picture.size;
    for (uint32_t i = 1; i < first.pictureCount; ++i) {
        PictureResource entry{};
        if (ParsePictureResource(data.data(), data.size(), i, &entry) == PICTURE_OK)
            end = std::max(end, entry.block + entry.picture.size);
    }
    return size_t(data.data() + data.size() - end);
}

CheckedPicture FromResource(const std::vector<uint8_t>& data, const PictureResource& resource) {
    CheckedPicture out;
    out.kind = PictureKind::Resource;
    out.block = resource.block;
    out.info = resource.picture;
    out.resource = resource;
    out.unusedBytes = UnusedAfterEntries(data, resource);
    return out;
}

CheckedPicture FromBlock(const std::vector<uint8_t>& data, PictureKind kind, const PictureInfo& info) {
    CheckedPicture out;
    out.kind = kind;
    out.block = data.data();
    out.info = info;
    out.unusedBytes = data.size() - info.size;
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
    throw Error("neither a picture resource (" + Describe(resourceError, resource.picture.errorOffset) +
                ") nor a picture block (" + Describe(blockError, info.errorOffset) + ")" + RawHint(data));
}

DecodedPicture DecodePicture(const std::vector<uint8_t>& data, PictureKind kind) {
    const CheckedPicture checked = CheckPicture(data, kind);
    DecodedPicture out;
    out.kind = checked.kind;
    out.unusedBytes = checked.unusedBytes;
    out.alsoRaw = checked.alsoRaw;
    out.image.width = checked.info.width;
    out.image.height = checked.info.height;
    out.image.pixels.assign(size_t(checked.info.width) * checked.info.height, 0);
    if (checked.kind == PictureKind::Raw) DrawRaw(out.image.pixels.data(), checked.block, int32_t(checked.info.width));
    else DrawRle(out.image.pixels.data(), checked.block, int32_t(checked.info.width));

    if (checked.kind == PictureKind::Resource) {
        for (size_t i = 0; i < 256; ++i) {
            const uint8_t* bgr = checked.resource.palette + 3 * i;
            out.image.palette[i] = {bgr[2], bgr[1], bgr[0]};
        }
    } else {
        for (size_t i = 0; i < 256; ++i) out.image.palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    }
    return out;
}

std::vector<std::string> DecodeNotes(const DecodedPicture& picture) {
    std::vector<std::string> notes;
    if (picture.unusedBytes != 0)
        notes.push_back("note: " + std::to_string(picture.unusedBytes) + " bytes after the picture are not used");
    if (picture.alsoRaw)
        notes.push_back("note: the file also has exactly the size of a raw picture block; add --raw to read it as one");
    return notes;
}

}  // namespace pictool
