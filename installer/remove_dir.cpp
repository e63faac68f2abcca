// Removal of the install directory: the files directly inside it, then the
// directory. One level only; whatever cannot be deleted (a subdirectory, a
// file in use) stays, and so does the directory. Nothing is reported.
#include <string>

#include "../launcher/launcher.h"
#include "../launcher/text.h"
#include "install_rules.h"
#include "installer.h"

namespace {

// Hands every entry of the install directory to DeleteFileW ("." , ".." and
// subdirectories simply fail there). The wide functions see each name as it
// is, also one that the ANSI code page cannot hold. A pattern or an entry's
// path that would not fit its buffer is passed over: nothing is deleted that
// was not named exactly.
void DeleteFilesInside(const wchar_t* dir)
{
    wchar_t pattern[kPathSize];
    if (!JoinPath(pattern, kPathSize, dir, L"*.*")) return;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern, &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        wchar_t path[kPathSize];
        if (JoinPath(path, kPathSize, dir, entry.cFileName)) DeleteFileW(path);
    } while (FindNextFileW(search, &entry) == TRUE);
    FindClose(search);
}

}  // namespace

// An install directory that has no exact UTF-16 form names nothing that
// could be removed safely: it is left alone.
void RemoveInstallDir()
{
    const std::wstring dir = WidePathFromAnsi(g_installDir);
    if (dir.empty()) return;
    if (RemoveDirectoryW(dir.c_str()) == TRUE) return;
    DeleteFilesInside(dir.c_str());
    RemoveDirectoryW(dir.c_str());
}

namespace {

// The long form of an existing path, made full; empty when it cannot be had.
std::wstring LongFullPath(const std::wstring& path)
{
    const std::wstring full = FullPathOf(path);
    if (full.empty()) return {};
    const DWORD longSize = GetLongPathNameW(full.c_str(), nullptr, 0);
    if (longSize == 0) return full;
    std::wstring longer(longSize, L'\0');
    const DWORD length = GetLongPathNameW(full.c_str(), longer.data(), longSize);
    if (length == 0 || length >= longSize) return full;
    longer.resize(length);
    return longer;
}

// Whether `path` is the install directory or lies inside it, told by the
// long full forms of both, without regard to case.
bool IsInsideInstallDir(const std::wstring& path)
{
    const std::wstring dir = LongFullPath(WidePathFromAnsi(g_installDir));
    std::wstring inside = LongFullPath(path);
    if (dir.empty() || inside.empty()) return false;
    while (inside.size() > dir.size() && inside.back() == L'\\') inside.pop_back();
    if (inside.size() < dir.size()) return false;
    if (inside.size() > dir.size() && inside[dir.size()] != L'\\' && dir.back() != L'\\') return false;
    return CompareStringOrdinal(inside.c_str(), static_cast<int>(dir.size()), dir.c_str(),
                                static_cast<int>(dir.size()), TRUE) == CSTR_EQUAL;
}

std::wstring TempDirectory()
{
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    return length == 0 || length > MAX_PATH ? std::wstring{} : std::wstring(temp, length);
}

}  // namespace

// A directory that is some process's current directory cannot be removed.
void LeaveInstallDir()
{
    if (!IsInsideInstallDir(CurrentDirectory())) return;
    const std::wstring temp = TempDirectory();
    if (!temp.empty()) SetCurrentDirectoryW(temp.c_str());
}

// The file is renamed into a unique name that GetTempFileNameW reserves in
// the temporary directory; the system deletes it at the next restart
// (MOVEFILE_DELAY_UNTIL_REBOOT needs an administrator, as the record does).
void MoveOwnExecutableOut()
{
    const std::wstring self = OwnExecutable();
    if (self.empty() || !IsInsideInstallDir(self)) return;
    const std::wstring temp = TempDirectory();
    wchar_t moved[MAX_PATH] = {};
    if (!temp.empty() && GetTempFileNameW(temp.c_str(), L"M42", 0, moved) != 0) {
        if (MoveFileExW(self.c_str(), moved, MOVEFILE_REPLACE_EXISTING)) {
            MoveFileExW(moved, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
            return;
        }
        DeleteFileW(moved);
    }
    // Another volume: the file and then the directory go at the restart.
    MoveFileExW(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    const std::wstring dir = WidePathFromAnsi(g_installDir);
    if (!dir.empty()) MoveFileExW(dir.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}
