// Removal of the install directory: the files directly inside it, then the
// directory. One level only; whatever cannot be deleted (a subdirectory, a
// file in use) stays, and so does the directory. Nothing is reported.
#include "../launcher/launcher.h"
#include "install_rules.h"
#include "installer.h"

namespace {

// Hands every entry of the install directory to DeleteFileA ("." , ".." and
// subdirectories simply fail there). A pattern or an entry's path that would
// not fit its buffer is passed over: nothing is deleted that was not named
// exactly.
void DeleteFilesInside(const char* dir)
{
    char pattern[kPathSize];
    if (!JoinPath(pattern, sizeof pattern, dir, "*.*")) return;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(pattern, &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        char path[kPathSize];
        if (JoinPath(path, sizeof path, dir, entry.cFileName)) DeleteFileA(path);
    } while (FindNextFileA(search, &entry) == TRUE);
    FindClose(search);
}

}  // namespace

void RemoveInstallDir()
{
    if (RemoveDirectoryA(g_installDir) == TRUE) return;
    DeleteFilesInside(g_installDir);
    RemoveDirectoryA(g_installDir);
}
