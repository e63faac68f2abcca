// picture_info.cpp - statistics and verdicts for picture files.
#include "picture_info.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace pictool {
namespace {

// Turns picture files into the text that info and check print. DescribePictureFile and
// CheckPictureFile both start with CheckPicture, and for a resource then run CheckEveryEntry,
// before they read any sizes or pixels. That order matters, because CountRuns and RawColours walk
// the block without bounds checks and rely on it having been accepted. Text is assembled from
// pieces made by Format, whose buffer cuts a piece at 255 characters, so longer text has to be
// joined with + instead.
std::string Format(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Gives one decimal, so 50 of 200 becomes \"25.0%\"; a whole of 0 gives \"-\" rather than a
// division by zero.
std::string Percent(uint64_t part, uint64_t whole) {
    return whole == 0 ? "-" : Format("%.1f%%", 100.0 * double(part) / double(whole));
}

// The colour indices used: how many, the lowest and highest.
std::string ColoursUsed(const std::array<bool, 256>& used) {
    const auto first = std::find(used.begin(), used.end(), true);
    // No index is marked when the picture has no pixels, and the positions below would then be
    // meaningless.
    if (first == used.end()) return "none";
    // Searching backwards makes the distance count down from 255. With indices 10, 12 and 245
    // used, the distance is 10, 255 - 10 is 245, and the text reads \"3, from 10 to 245\".
    const auto last = std::find(used.rbegin(), used.rend(), true);
    return Format("%d, from %d to %d", int(std::count(used.begin(), used.end(), true)), int(first - used.begin()),
                  int(255 - (last - used.rbegin())));
}

// Raw blocks hold one byte a pixel after 4 bytes of width and height, so every pixel is visited.
// The cast to size_t comes before the multiplication, so that the product is formed in that type.
std::array<bool, 256> RawColours(const CheckedPicture& picture) {
    std::array<bool, 256> used{};
    const uint8_t* pixels = picture.block + 4;
    for (size_t i = 0, n = size_t(picture.info.width) * picture.info.height; i < n; ++i) used[pixels[i]] = true;
    return used;
}

std::string DescribeBlock(const CheckedPicture& picture, const std::string& indent) {
    const PictureInfo& info = picture.info;
    // The size the same picture would have as a raw block: 320 x 200 gives 4 + 64000 = 64004. The
    // 4 also keeps the divisor in Percent above zero.
    const uint64_t rawBytes = 4 + uint64_t(info.width) * info.height;
    std::string out;
    out += indent + Format("size:        %u x %u pixels\n", info.width, info.height);
    out += indent + Format("columns:     %u", info.columns);
    // A column is 4 pixels wide, so a width of 322 gives 80 columns and leaves 2 pixels over.
    if (info.width % 4 != 0) out += Format(" (the last %u pixels of each row are not coded)", info.width % 4);
    out += "\n";
    // Pictures from a resource take this branch too, since Entry marks them as Resource; only raw
    // blocks have no runs to count.
    if (picture.kind != PictureKind::Raw) {
        const RunStatistics runs = CountRuns(picture.block, info);
        out += indent + "colours:     " + ColoursUsed(runs.colours) + "\n";
        // The casts match %llu, because the type behind uint64_t differs between platforms.
        out += indent + Format("cells:       %llu, %llu of them literal\n", (unsigned long long)runs.cells,
                               (unsigned long long)runs.literalCells);
        out += indent + Format("runs:        %llu (%llu with count 1, %llu with a two-byte count)\n",
                               (unsigned long long)runs.runs, (unsigned long long)runs.countOneRuns,
                               (unsigned long long)runs.twoByteCounts);
        out += indent + Format("longest run: %u cells\n", runs.longestRun);
        out += indent + Format("bytes:       %zu (%s of the raw picture block's %llu)\n", info.size,
                               Percent(info.size, rawBytes).c_str(), (unsigned long long)rawBytes);
    } else {
        out += indent + "colours:     " + ColoursUsed(RawColours(picture)) + "\n";
        out += indent + Format("bytes:       %zu\n", info.size);
    }
    return out;
}

// Throws for the lowest-numbered entry of a resource that is no valid
// picture or overlaps another.
void CheckEveryEntry(const ResourceEntries& entries) {
    // Going up from 0 and throwing at the first bad entry is what makes the lowest number the one
    // reported.
    for (uint32_t i = 0; i < entries.ofEntry.size(); ++i) {
        const ResourceEntry& e = entries[i];
        if (e.overlaps == ResourceEntry::kNone && e.error == PICTURE_OK) continue;
        const std::string picture = "not a valid picture resource: picture " + std::to_string(i) + ": ";
        // Tested before the picture error, so an entry with both faults is reported as an overlap.
        if (e.overlaps != ResourceEntry::kNone)
            throw Error(picture + "its entry (at byte " + std::to_string(e.offset) + ") starts inside the data of picture " +
                        std::to_string(e.overlaps) + "; pictures may share an entry but not overlap");
        // errorOffset counts from the start of the block, which lies 4 bytes into the entry. An
        // entry at byte 800 with an error at 10 is reported at byte 814.
        throw Error(picture + PictureErrorText(e.error) + " (at byte " + std::to_string(e.offset + 4 + e.info.errorOffset) +
                    ")");
    }
}

// The block pointer refers into data without copying it, so the result may be used only while data
// is alive and unchanged.
CheckedPicture Entry(const std::vector<uint8_t>& data, const ResourceEntry& entry) {
    CheckedPicture out;
    out.kind = PictureKind::Resource;
    out.block = data.data() + entry.offset + 4;
    out.info = entry.info;
    return out;
}

// Both notes can apply at once; with neither, the empty string lets callers append the result
// unconditionally.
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
        // Starts afresh in each column, so a run cannot continue from the bottom of one column
        // into the top of the next.
        bool afterLiteral = false;
        for (uint32_t rows = 0; rows < info.height;) {
            // A run is marked by repeating the 4 bytes of the literal just before it. The flag is
            // tested first because p - 4 holds a cell only directly after a literal; otherwise it
            // would point at the header or at count bytes.
            if (afterLiteral && std::memcmp(p, p - 4, 4) == 0) {
                p += 4;
                uint32_t count = *p++;
                if (count == 0) {
                    // A count byte of 0 announces a second byte: 0 then 44 means 256 + 44 = 300
                    // further cells.
                    count = 256 + *p++;
                    ++stats.twoByteCounts;
                }
                if (count == 1) ++stats.countOneRuns;
                ++stats.runs;
                // The literal was already counted as a row, so the count covers only the repeats.
                // Literal, marker and count 5 make six equal cells: rows grows by 1 and then 5,
                // and the run's length is 6.
                stats.longestRun = std::max(stats.longestRun, 1 + count);
                rows += count;
                // The next cell must be a literal again, even if it equals the one just repeated.
                afterLiteral = false;
            } else {
                // Recording colours at literals is enough, since a run only repeats the 4 pixels
                // of its literal.
                for (int i = 0; i < 4; ++i) stats.colours[p[i]] = true;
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

    const ResourceEntries& entries = picture.entries;
    // Runs before the entries are described, because DescribeBlock walks each block by its info
    // and needs every one to be valid.
    CheckEveryEntry(entries);
    const uint32_t count = picture.resource.pictureCount;
    out += Format(", %u picture%s, %zu bytes\n", count, count == 1 ? "" : "s", data.size());
    for (uint32_t i = 0; i < count; ++i) {
        const ResourceEntry& e = entries[i];
        if (e.firstIndex != i) {  // a shared entry; a row of them is named once
            // Extends over neighbours that share the entry. If pictures 0, 1 and 2 share one, i =
            // 1 reaches last = 2 and prints \"pictures 1 to 2: the same entry as picture 0\".
            uint32_t last = i;
            while (last + 1 < count && entries.ofEntry[last + 1] == entries.ofEntry[i]) ++last;
            out += last == i ? Format("  picture %u: the same entry as picture %u\n", i, e.firstIndex)
                             : Format("  pictures %u to %u: the same entry as picture %u\n", i, last, e.firstIndex);
            // Skips the pictures just named; the loop's own ++i then moves on to the one after
            // them.
            i = last;
            continue;
        }
        out += Format("  picture %u (reserved fields %u, %u):\n", i, e.reserved[0], e.reserved[1]);
        out += DescribeBlock(Entry(data, e), "    ");
    }
    return out + UnusedNote(picture);
}

std::string CheckPictureFile(const std::vector<uint8_t>& data, PictureKind kind) {
    const CheckedPicture picture = CheckPicture(data, kind);
    std::string out = "valid " + std::string(KindName(picture.kind));
    if (picture.kind == PictureKind::Resource) {
        // Every entry is checked although the verdict prints the measurements of picture 0 only,
        // so a fault in a later picture still prevents a \"valid\" line.
        CheckEveryEntry(picture.entries);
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
