#include "destination.h"

#include <cstring>
#include <optional>

#include "../launcher/install_record.h"
#include "../launcher/launcher.h"
#include "../launcher/text.h"
#include "install_rules.h"
#include "texts.h"

uint64_t g_totalSourceSize = 0;

namespace {

// Stores `fullPath` into the install directory in the ANSI code page, the
// form in which the directory is checked, shown, recorded and started from.
// Only a path that this code page holds exactly is stored: a character it
// lacks would silently become "?" or a look-alike (in code page 932 "¥"
// becomes a backslash), naming another directory than the one typed. The
// path must leave room for "\KEL.EXE" behind it, since Play starts the engine
// from there; a longer one is refused rather than cut.
Refusal StoreInstallDir(const std::wstring& fullPath)
{
    g_installDir[0] = '\0';
    const std::optional<std::string> ansi = ExactAnsiFromWide(fullPath);
    if (!ansi) return {Outcome::kDirectoryNotRepresentable, kDirectoryNotRepresentable};
    if (ansi->size() > kMaxInstallDirLength) return {Outcome::kPathTooLong, kPathTooLong};
    std::memcpy(g_installDir, ansi->c_str(), ansi->size() + 1);
    return {};
}

// Creates every missing parent of `fullPath`; failures show up, if at all,
// when the directory itself is created.
void CreateParentDirectories(const char* fullPath)
{
    ForEachParentDirectory(fullPath, GetACP(), [](const char* parent) {
        SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
        CreateDirectoryA(parent, &security);
    });
}

}  // namespace

std::wstring FullPathOf(const std::wstring& path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return {};
    full.resize(length);
    return full;
}

// The wide search sees every name as it is, whatever the ANSI code page
// holds.
bool MeasureSource()
{
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(L"*.*", &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    uint64_t total = 0;
    do {
        total += (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    } while (FindNextFileW(search, &entry) == TRUE);
    FindClose(search);
    g_totalSourceSize = total;
    return true;
}

std::wstring DefaultInstallDirectory()
{
    char text[kPathSize] = {};
    const UINT length = GetWindowsDirectoryA(text, sizeof text);
    if (length == 0 || length >= sizeof text) text[0] = '\0';
    text[2] = '\0';
    strncat(text, g_installSubpath, sizeof text - 1 - strlen(text));
    return WideFromAnsi(text);
}

Refusal CheckChosenDirectory(const std::wstring& chosen)
{
    // 1. The user's choice.
    if (chosen.empty()) return {Outcome::kNoDirectory, kSpecifyDirectory};

    // 2. Its full path, resolved against the source directory, as the
    // install directory in the ANSI code page.
    const std::wstring fullPath = FullPathOf(chosen);
    if (fullPath.empty()) return {Outcome::kCannotCreate, kCannotCreate};
    if (const Refusal refused = StoreInstallDir(fullPath)) return refused;

    // 3. A UNC path (\\server\share\...).
    if (g_installDir[0] == '\\') return {Outcome::kNetworkDrive, kNetworkDrive};

    // 4. The drive must answer for its free space...
    char root[] = "A:\\";
    root[0] = g_installDir[0];
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters) != TRUE)
        return {Outcome::kDriveRefused, kDriveRefused};

    // 5. ...and hold the whole source.
    const uint64_t freeBytes = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector * freeClusters;
    if (freeBytes < g_totalSourceSize) return {Outcome::kNotEnoughSpace, kNotEnoughSpace};
    return {};
}

// The ANSI path names exactly the directory typed, so the ANSI functions
// create it as it is.
Refusal CreateInstallDirectory()
{
    CreateParentDirectories(g_installDir);
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    if (CreateDirectoryA(g_installDir, &security) == TRUE) return {};
    if (GetLastError() == ERROR_ALREADY_EXISTS) return {Outcome::kDirectoryExists, kAlreadyExists};
    return {Outcome::kCannotCreate, kCannotCreate};
}
