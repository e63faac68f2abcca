// Opaque drawing of whole column-RLE pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "picture.h"

namespace {

std::vector<uint8_t> Block(uint16_t width, uint16_t height, std::vector<uint8_t> columns) {
    std::vector<uint8_t> b = {uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8)};
    b.insert(b.end(), columns.begin(), columns.end());
    return b;
}

TEST(DrawRle, TwoEqualCellsAreARunOfCountOne) {
    auto block = Block(4, 2, {1, 2, 3, 4, 1, 2, 3, 4, 1});
    std::vector<uint8_t> out(8, 0xEE);
    DrawRle(out.data(), block.data(), 4);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4}));
}

TEST(DrawRle, NegativeStrideWritesUpwards) {
    auto block = Block(4, 3, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
    std::vector<uint8_t> out(12, 0);
    DrawRle(out.data() + 8, block.data(), -4);
    EXPECT_EQ(out, (std::vector<uint8_t>{3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}));
}

}  // namespace
