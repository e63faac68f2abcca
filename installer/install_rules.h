// The installer's small rules of arithmetic and path handling, kept free of
// any window or file so that they can be checked on their own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "../launcher/launcher.h"  // kPathSize: every path buffer, 259 characters and the terminator

// The engine is started from "<install directory>\KEL.EXE", and that path
// must fit a path buffer too; an install directory longer than this is
// refused by the destination dialog.
constexpr char kEnginePathSuffix[] = "\\KEL.EXE";
constexpr std::size_t kMaxInstallDirLength = kPathSize - 1 - (sizeof kEnginePathSuffix - 1);

// The "M byte" of the required-size text is 972,800 bytes, shown with one
// decimal in steps of 97,280 bytes.
constexpr std::uint64_t kRequiredSizeStep = 97280;

// "インストールに必用な容量 = %3d.%1d M byte", the counts widened to 64 bits.
constexpr char kRequiredSizeFormat[] =
    "\x83" "C\x83\x93\x83X\x83g\x81[\x83\x8B\x82\xC9\x95K\x97p\x82\xC8\x97" "e\x97\xCA = %3llu.%1llu M byte";

// Formats the required-size text (Shift-JIS) for `totalSourceSize` bytes.
inline void FormatRequiredSize(std::uint64_t totalSourceSize, char* text, std::size_t textSize)
{
    const std::uint64_t tenths = totalSourceSize / kRequiredSizeStep;
    std::snprintf(text, textSize, kRequiredSizeFormat, static_cast<unsigned long long>(tenths / 10),
                  static_cast<unsigned long long>(tenths % 10));
}

// A copyable entry has no attribute bit but read-only (0x1), archive (0x20)
// and normal (0x80): no directory, hidden, system, temporary, ... entry.
inline bool IsCopyableEntry(DWORD attributes)
{
    return (attributes & 0xFFFFFF5Eu) == 0;
}

// Width in pixels of the progress bar inside a control `controlWidth` pixels
// wide, after `copied` of `total` bytes. Below 65,536 bytes in all the counts
// are used as they are; from 65,536 on both are taken in units of 65,536
// bytes, so the bar moves at most once per 65,536 bytes. A count that has
// reached the total (also when the source grew after it was measured, or
// measured 0) fills the bar exactly, and it never leaves its frame.
inline LONG ProgressBarWidth(LONG controlWidth, std::uint64_t copied, std::uint64_t total)
{
    const LONG innerWidth = controlWidth - 2;
    if (innerWidth <= 0) return 0;
    if (copied >= total) return innerWidth;
    const std::uint64_t inner = static_cast<std::uint64_t>(innerWidth);
    if (total < 65536) return static_cast<LONG>(inner * copied / total);
    return static_cast<LONG>(inner * (copied >> 16) / (total >> 16));
}

// Writes `dir`, a backslash and `name` into `path` (`pathSize` characters,
// char or wchar_t). Returns false, leaving `path` empty, when that would not
// fit.
template <class Char>
bool JoinPath(Char* path, std::size_t pathSize, const Char* dir, const Char* name)
{
    const std::size_t dirLength = std::char_traits<Char>::length(dir);
    const std::size_t nameLength = std::char_traits<Char>::length(name);
    if (pathSize == 0) return false;
    if (dirLength + 1 + nameLength + 1 > pathSize) {
        path[0] = Char{};
        return false;
    }
    std::char_traits<Char>::copy(path, dir, dirLength);
    path[dirLength] = Char{'\\'};
    std::char_traits<Char>::copy(path + dirLength + 1, name, nameLength + 1);
    return true;
}

// Calls `visit` with each parent directory of the full path `fullPath`
// (C:\A\B\C gives C:\A, then C:\A\B), left to right. The separators are
// looked for from the fourth character on, past "C:\". In a double-byte code
// page such as Shift-JIS (932), the second byte of a character can be 0x5C
// too (ソ is 83 5C, 表 is 95 5C); it is stepped over, never taken for a
// backslash. `codePage` is the code page the path is written in.
template <class Visit>
void ForEachParentDirectory(const char* fullPath, UINT codePage, Visit&& visit)
{
    char parent[kPathSize];
    const std::size_t length = strnlen(fullPath, kPathSize - 1);
    for (std::size_t i = 3; i < length; ++i) {
        const auto byte = static_cast<BYTE>(fullPath[i]);
        if (IsDBCSLeadByteEx(codePage, byte)) {
            ++i;
            continue;
        }
        if (byte != '\\') continue;
        std::memcpy(parent, fullPath, i);
        parent[i] = '\0';
        visit(static_cast<const char*>(parent));
    }
}
