// picture_info.cpp - statistics and verdicts for picture files.
#include "picture_info.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace pictool {
namespace {

std::string Format(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string Percent(uint64_t part, uint64_t whole) {
    return whole == 0 ? "-" : Format("%.1f%%", 100.0 * double(part) / double(whole));
}

// The colour indices a drawn picture uses: how many, the lowest and highest.
std::string ColoursUsed(const std::vector<uint8_t>& pixels) {
    std::array<bool, 256> used{};
    for (uint8_t p : pixels) used[p] = true;
    const auto first = std::find(used.begin(), used.end(), true);
    if (first == used.end()) return "none";
    const auto last = std::find(used.rbegin(), used.rend(), true);
    return Format("%d, from %d to %d", int(std::count(used.begin(), used.end(), true)), int(first - used.begin()),
                  int(255 - (last - used.rbegin())));
}

std::vector<uint8_t> Draw(const CheckedPicture& picture) {
    std::vector<uint8_t> pixels(size_t(picture.info.width) * picture.info.height);
    if (picture.kind == PictureKind::Raw) DrawRaw(pixels.data(), picture.block, int32_t(picture.info.width));
    else DrawRle(pixels.data(), picture.block, int32_t(picture.info.width));
    return pixels;
}

std::string DescribeBlock(const CheckedPicture& picture, const std::string& indent) {
    const PictureInfo& info = picture.info;
    const uint64_t rawBytes = 4 + uint64_t(info.width) * info.height;
    std::string out;
    out += indent + Format("size:        %u x %u pixels\n", info.width, info.height);
    out += indent + Format("columns:     %u", info.columns);
    if (info.width % 4 != 0) out += Format(" (the last %u pixels of each row are not coded)", info.width % 4);
    out += "\n";
    out += indent + "colours:     " + ColoursUsed(Draw(picture)) + "\n";
    if (picture.kind != PictureKind::Raw) {
        const RunStatistics runs = CountRuns(picture.block, info);
        out += indent + Format("cells:       %llu, %llu of them literal\n", (unsigned long long)runs.cells,
                               (unsigned long long)runs.literalCells);
        out += indent + Format("runs:        %llu (%llu with count 1, %llu with a two-byte count)\n",
                               (unsigned long long)runs.runs, (unsigned long long)runs.countOneRuns,
                               (unsigned long long)runs.twoByteCounts);
        out += indent + Format("longest run: %u cells\n", runs.longestRun);
        out += indent + Format("bytes:       %zu (%s of the raw picture block's %llu)\n", info.size,
                               Percent(info.size, rawBytes).c_str(), (unsigned long long)rawBytes);
    } else {
        out += indent + Format("bytes:       %zu\n", info.size);
    }
    return out;
}

// Checks every entry of a resource whose entry 0 is valid.
void CheckEveryEntry(const std::vector<uint8_t>& data, const PictureResource& first) {
    for (uint32_t i = 1; i < first.pictureCount; ++i) {
        PictureResource entry{};
        const PictureError error = ParsePictureResource(data.data(), data.size(), i, &entry);
        if (error != PICTURE_OK)
            throw Error("not a valid picture resource: picture " + std::to_string(i) + ": " + PictureErrorText(error) +
                        " (at byte " + std::to_string(entry.picture.errorOffset) + ")");
    }
}

CheckedPicture Entry(const std::vector<uint8_t>& data, uint32_t index) {
    PictureResource entry{};
    ParsePictureResource(data.data(), data.size(), index, &entry);  // checked by CheckEveryEntry
    CheckedPicture out;
    out.kind = PictureKind::Resource;
    out.block = entry.block;
    out.info = entry.picture;
    out.resource = entry;
    return out;
}

std::string UnusedNote(const CheckedPicture& picture) {
    std::string out;
    if (picture.unusedBytes != 0)
        out += Format("note: %zu bytes after the picture are not used\n", picture.unusedBytes);
    if (picture.alsoRaw) out += "note: the file also has exactly the size of a raw picture block (see --raw)\n";
    return out;
}

}  // namespace

RunStatistics CountRuns(const uint8_t* block, const PictureInfo& info) {
    RunStatistics stats;
    stats.cells = uint64_t(info.columns) * info.height;
    const uint8_t* p = block + 4;
    for (uint32_t column = 0; column < info.columns; ++column) {
        bool afterLiteral = false;
        for (uint32_t rows = 0; rows < info.height;) {
            if (afterLiteral && std::memcmp(p, p - 4, 4) == 0) {
                p += 4;
                uint32_t count = *p++;
                if (count == 0) {
                    count = 256 + *p++;
                    ++stats.twoByteCounts;
                }
                if (count == 1) ++stats.countOneRuns;
                ++stats.runs;
                stats.longestRun = std::max(stats.longestRun, 1 + count);
                rows += count;
                afterLiteral = false;
            } else {
                p += 4;
                ++stats.literalCells;
                ++rows;
                afterLiteral = true;
            }
        }
    }
    return stats;
}

std::string DescribePictureFile(const std::vector<uint8_t>& data, PictureKind kind) {
    const CheckedPicture picture = CheckPicture(data, kind);
    std::string out = std::string(KindName(picture.kind));
    if (picture.kind != PictureKind::Resource) return out + "\n" + DescribeBlock(picture, "  ") + UnusedNote(picture);

    CheckEveryEntry(data, picture.resource);
    const uint32_t count = picture.resource.pictureCount;
    out += Format(", %u picture%s, %zu bytes\n", count, count == 1 ? "" : "s", data.size());
    for (uint32_t i = 0; i < count; ++i) {
        const CheckedPicture entry = Entry(data, i);
        out += Format("  picture %u (reserved fields %u, %u):\n", i, entry.resource.reserved[0],
                      entry.resource.reserved[1]);
        out += DescribeBlock(entry, "    ");
    }
    return out + UnusedNote(picture);
}

std::string CheckPictureFile(const std::vector<uint8_t>& data, PictureKind kind) {
    const CheckedPicture picture = CheckPicture(data, kind);
    std::string out = "valid " + std::string(KindName(picture.kind));
    if (picture.kind == PictureKind::Resource) {
        CheckEveryEntry(data, picture.resource);
        const uint32_t count = picture.resource.pictureCount;
        out += Format(" (%u picture%s); picture 0:", count, count == 1 ? "" : "s");
    } else {
        out += ",";
    }
    out += Format(" %u x %u, %zu bytes", picture.info.width, picture.info.height, picture.info.size);
    if (picture.unusedBytes != 0) out += Format(" (%zu bytes after it not used)", picture.unusedBytes);
    return out + "\n";
}

}  // namespace pictool
