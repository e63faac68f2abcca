// The background-picture resource: palette, directory, entries, block.
#include <gtest/gtest.h>

#include "picture.h"
#include "picture_testing.h"

namespace {

using picture_testing::Block;
using picture_testing::Bytes;
using picture_testing::PutU16;
using picture_testing::PutU32;

// Two equal cells in a column announce a count byte. The first column is the literal 1 2 3 4, the
// same cell again and a count of 1, filling both rows in 9 bytes; the second is two different
// literals in 8. With the 4-byte header the block has 21 bytes.
const Bytes kPicture = Block(8, 2, {1, 2, 3, 4, 1, 2, 3, 4, 1, 5, 6, 7, 8, 9, 9, 9, 9});

// A resource with the given entries laid out one after another behind the
// offset list, each entry's reserved fields holding (7 + i, 9 + i).
Bytes Resource(const std::vector<Bytes>& blocks) {
    Bytes r;
    for (int i = 0; i < 256; ++i) {
        r.push_back(uint8_t(i));  // blue
        r.push_back(uint8_t(i / 2));  // green
        r.push_back(uint8_t(255 - i));  // red
    }
    PutU32(r, uint32_t(blocks.size()));
    // Offsets count from the start of the offset list, at 768 + 4 = 772, not from the start of the
    // resource. The first entry follows the list, so with one block its offset is 4 and it begins
    // at 776.
    uint32_t offset = 4 * uint32_t(blocks.size());
    for (const auto& b : blocks) {
        PutU32(r, offset);
        // Each entry is 4 bytes of reserved fields plus its block, so the next one starts that
        // much further on.
        offset += 4 + uint32_t(b.size());
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        PutU16(r, 7 + uint32_t(i));
        PutU16(r, 9 + uint32_t(i));
        r.insert(r.end(), blocks[i].begin(), blocks[i].end());
    }
    return r;
}

TEST(ParsePictureResource, FindsPaletteEntryAndBlock) {
    const Bytes r = Resource({kPicture});
    PictureResource res{};
    ASSERT_EQ(ParsePictureResource(r.data(), r.size(), 0, &res), PICTURE_OK);
    // The result points into the caller's bytes, so the resource must outlive it.
    EXPECT_EQ(res.palette, r.data());
    EXPECT_EQ(res.palette[3 * 5 + 2], 250);  // entry 5's red
    EXPECT_EQ(res.pictureCount, 1u);
    EXPECT_EQ(res.reserved[0], 7);
    EXPECT_EQ(res.reserved[1], 9);
    EXPECT_EQ(res.block, r.data() + 780);  // one entry: block right after the list
    EXPECT_EQ(res.blockLength, kPicture.size());
    EXPECT_EQ(res.picture.size, kPicture.size());
    EXPECT_EQ(res.picture.width, 8u);
    EXPECT_EQ(res.picture.height, 2u);
}

TEST(ParsePictureResource, PicksTheEntryAskedFor) {
    const Bytes second = Block(4, 1, {4, 4, 4, 4});
    const Bytes r = Resource({kPicture, second});
    PictureResource res{};
    ASSERT_EQ(ParsePictureResource(r.data(), r.size(), 1, &res), PICTURE_OK);
    EXPECT_EQ(res.pictureCount, 2u);
    EXPECT_EQ(res.reserved[0], 8);
    EXPECT_EQ(res.reserved[1], 10);
    // The second entry is the last thing in the resource. Its offset is 8 + 4 + 21 = 33, which
    // puts the entry at 805 and its block at 809 of 817 bytes.
    EXPECT_EQ(res.block, r.data() + r.size() - second.size());
    EXPECT_EQ(res.picture.size, second.size());
    // Indexes start at 0, so 2 is the first one past a directory of two.
    EXPECT_EQ(ParsePictureResource(r.data(), r.size(), 2, &res), PICTURE_ERROR_NO_SUCH_PICTURE);
}

TEST(ParsePictureResource, RejectsBrokenLayouts) {
    const Bytes good = Resource({kPicture});
    // Patches one little-endian field in a copy, leaving the good resource intact for the other
    // cases.
    auto withU32 = [&](size_t at, uint32_t v) {
        Bytes r = good;
        for (int i = 0; i < 4; ++i) r[at + i] = uint8_t(v >> (8 * i));
        return r;
    };
    // The good resource is 801 bytes long. A count of 8 needs a list up to 772 + 32 = 804, just
    // too far, while 7 would still fit. The huge values catch 32-bit wraparound: 772 + 0xFFFFFFFC
    // would wrap to 768, which lies inside the resource.
    struct Case {
        const char* name;
        Bytes resource;
        PictureError error;
        // Counted from the start of the resource even for faults inside a block: the cut last cell
        // starts 17 bytes into the block, after the header and the 9-byte first column.
        size_t errorOffset;
    } cases[] = {
        {"palette only", Bytes(good.begin(), good.begin() + 768), PICTURE_ERROR_RESOURCE_TRUNCATED, 768},
        {"count cut", Bytes(good.begin(), good.begin() + 771), PICTURE_ERROR_RESOURCE_TRUNCATED, 771},
        {"no pictures", withU32(768, 0), PICTURE_ERROR_RESOURCE_EMPTY, 768},
        {"offset list past the end", withU32(768, 8), PICTURE_ERROR_DIRECTORY_TRUNCATED, 768},
        {"huge count", withU32(768, 0xFFFFFFFF), PICTURE_ERROR_DIRECTORY_TRUNCATED, 768},
        {"offset list cut", Bytes(good.begin(), good.begin() + 774), PICTURE_ERROR_DIRECTORY_TRUNCATED, 768},
        {"entry beyond the end", withU32(772, uint32_t(good.size())), PICTURE_ERROR_ENTRY_OUTSIDE, 772},
        {"huge offset", withU32(772, 0xFFFFFFFC), PICTURE_ERROR_ENTRY_OUTSIDE, 772},
        {"reserved fields only", Bytes(good.begin(), good.begin() + 780), PICTURE_ERROR_HEADER_TRUNCATED, 780},
        {"last cell cut", Bytes(good.begin(), good.end() - 1), PICTURE_ERROR_CELL_TRUNCATED, 780 + 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh result for each case keeps an offset left by the previous one from passing.
        PictureResource res{};
        EXPECT_EQ(ParsePictureResource(c.resource.data(), c.resource.size(), 0, &res), c.error);
        EXPECT_EQ(res.picture.errorOffset, c.errorOffset);
    }
}

TEST(ParsePictureResource, ChecksEveryOffsetNotOnlyTheChosenOne) {
    Bytes r = Resource({kPicture, kPicture});
    // The second offset is stored at 772 + 4 = 776, and byte 3 is its highest, so 33 becomes
    // 0x7F000021. Asking for entry 0 must still fail.
    r[776 + 3] = 0x7F;  // entry 1's offset far beyond the end
    PictureResource res{};
    EXPECT_EQ(ParsePictureResource(r.data(), r.size(), 0, &res), PICTURE_ERROR_ENTRY_OUTSIDE);
}

TEST(ParsePictureResource, ParsedBlockDrawsLikeTheModel) {
    auto rng = picture_testing::TestRng();
    const auto image = picture_testing::RandomImage(rng, 580, 440, 5, 10);
    const Bytes block = picture_testing::EncodeRle(image);
    const Bytes r = Resource({block});
    PictureResource res{};
    ASSERT_EQ(ParsePictureResource(r.data(), r.size(), 0, &res), PICTURE_OK);
    EXPECT_EQ(780 + res.picture.size, r.size());  // the columns end with the resource
    // The width is a multiple of 4, so the columns cover every pixel and the buffer can be
    // compared with the whole image.
    Bytes out(580 * 440, 0);
    DrawRle(out.data(), res.block, 580);
    EXPECT_TRUE(picture_testing::SameBytes(image.pixels, out));
}

TEST(ParsePictureResource, NullArguments) {
    const Bytes r = Resource({kPicture});
    PictureResource res{};
    // The length is not zero here, so the null pointer itself has to be refused before a byte is
    // read.
    EXPECT_EQ(ParsePictureResource(nullptr, 10, 0, &res), PICTURE_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(ParsePictureResource(r.data(), r.size(), 0, nullptr), PICTURE_ERROR_NULL_ARGUMENT);
}

}  // namespace
