// The install record: one registry value that says whether the game is
// installed and where.
//
//   HKEY_USERS\.Default\Software\TAKRO\M42\FERN   (class "KEL")
//       InstallDir   REG_SZ   the install directory, terminator counted
//
// Each operation asks for the access it uses and no more. The start-up read
// only queries, and a missing key means "not installed"; the check before an
// install and the write create the key when it is missing and ask to set
// values; the check before an uninstall and the delete ask to set values and
// create nothing, a missing key being as good as a deleted value. On Windows
// Vista and later only an elevated administrator may write below
// HKEY_USERS\.Default, while everyone may read there: so the start-up sees an
// install whatever rights the launcher has, and a write or a delete fails
// with ERROR_ACCESS_DENIED for a standard user.
//
// The registry keeps a REG_SZ in UTF-16. The launcher works with paths in
// the ANSI code page, so the value is read as UTF-16 and taken only when the
// ANSI code page holds it exactly: a look-alike ("C:\Ｇａｍｅｓ" read as
// "C:\Games") would name another directory than the one recorded.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>

constexpr std::size_t kInstallDirSize = 260;

// An open registry key, closed when it goes.
struct OpenKey {
    HKEY key = nullptr;
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey()
    {
        if (key != nullptr) RegCloseKey(key);
    }
};

// Signature of RegEnumValueW; the read takes it as a parameter so that a test
// can stand in for the registry.
using EnumValueFn = LONG(WINAPI*)(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD);

// The most values the read looks at before it gives up. A key whose
// enumeration keeps failing with something other than ERROR_NO_MORE_ITEMS
// would otherwise be enumerated forever.
constexpr DWORD kMaxRecordValues = 4096;

// `wide` in the ANSI code page, when that code page holds every character of
// it exactly (converting back gives `wide` again); nullopt when it does not,
// or when `wide` is empty.
std::optional<std::string> ExactAnsiFromWide(const std::wstring& wide);

// Looks through the values of an open key for "InstallDir" (exact case, any
// type). Returns true and leaves its data, terminated, in `installDir` when it
// is there, fits, and (for a string type, read as UTF-16) is held exactly by
// the ANSI code page; a value of another type is taken byte for byte. Returns
// false (and leaves `installDir` empty) otherwise.
bool FindInstallDirValue(HKEY key, char (&installDir)[kInstallDirSize],
                         EnumValueFn enumValue = RegEnumValueW);

// Start-up read: opens the key for queries only, creates nothing. Sets
// `installed` to 1 and fills `installDir` when the record holds a usable
// "InstallDir": one that FindInstallDirValue takes, and a directory below a
// drive's root ("X:\" and a name). Leaves `installed` alone otherwise.
void ReadInstallRecord(int& installed, char (&installDir)[kInstallDirSize]);

// Whether the install could be recorded: opens the key as the write does
// (created when missing, with its class; set-value access) and writes no
// value. ERROR_SUCCESS, or the registry's error (ERROR_ACCESS_DENIED for a
// standard user on Windows Vista and later).
LONG CheckInstallRecordWritable();

// Whether the record could be deleted: opens the key as the delete does
// (set-value access, nothing created). ERROR_SUCCESS also when the key is
// missing; the registry's error otherwise.
LONG CheckInstallRecordDeletable();

// Stores `installDir` as "InstallDir" (REG_SZ, its length plus 1), creating
// the key when it is missing. False when the key cannot be opened or the
// value cannot be set.
bool WriteInstallRecord(const char* installDir);

// Removes "InstallDir". False when the key exists but cannot be opened, or
// the value stays; a missing key or value counts as removed.
bool DeleteInstallRecord();
