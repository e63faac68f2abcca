// picture_reader.cpp - checked decoding of resources and picture blocks.
#include "picture_reader.h"

#include <string>

#include "picture.h"

namespace pictool {
namespace {

std::string Describe(PictureError error, size_t offset) {
    return std::string(PictureErrorText(error)) + " (at byte " + std::to_string(offset) + ")";
}

IndexedImage Draw(const uint8_t* block, const PictureInfo& info) {
    IndexedImage image;
    image.width = info.width;
    image.height = info.height;
    image.pixels.assign(size_t(info.width) * info.height, 0);
    DrawRle(image.pixels.data(), block, int32_t(info.width));
    return image;
}

DecodedPicture FromResource(const std::vector<uint8_t>& data, const PictureResource& resource) {
    DecodedPicture out;
    out.kind = PictureKind::Resource;
    out.image = Draw(resource.block, resource.picture);
    for (size_t i = 0; i < 256; ++i) {
        const uint8_t* bgr = resource.palette + 3 * i;
        out.image.palette[i] = {bgr[2], bgr[1], bgr[0]};
    }
    out.unusedBytes = size_t(data.data() + data.size() - resource.block) - resource.picture.size;
    return out;
}

DecodedPicture FromBlock(const std::vector<uint8_t>& data, const PictureInfo& info) {
    DecodedPicture out;
    out.kind = PictureKind::Block;
    out.image = Draw(data.data(), info);
    for (size_t i = 0; i < 256; ++i) out.image.palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    out.unusedBytes = data.size() - info.size;
    return out;
}

}  // namespace

DecodedPicture DecodePicture(const std::vector<uint8_t>& data, PictureKind kind) {
    if (data.empty()) throw Error("the file is empty");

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
    if (blockError == PICTURE_OK) return FromBlock(data, info);
    if (kind == PictureKind::Block)
        throw Error("not a valid picture block: " + Describe(blockError, info.errorOffset));
    throw Error("neither a picture resource (" + Describe(resourceError, resource.picture.errorOffset) +
                ") nor a picture block (" + Describe(blockError, info.errorOffset) + ")");
}

}  // namespace pictool
