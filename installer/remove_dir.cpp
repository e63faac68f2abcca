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
