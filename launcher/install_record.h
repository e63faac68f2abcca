// The install record: one registry value that says whether the game is
// installed and where.
//
//   HKEY_USERS\.Default\Software\TAKRO\M42\FERN   (class "KEL")
//       InstallDir   REG_SZ   the install directory, ANSI, terminator counted
//
// Every operation opens the key by creating it when it is missing, so the key
// stays once the launcher has run; only the value comes and goes. A record
// that cannot be read leaves the launcher as it would be without one. The
// write and the delete say whether they succeeded, and the installer tells
// the user when they did not (on Windows Vista and later only an elevated
// administrator may write below HKEY_USERS\.Default).
#pragma once

#include <windows.h>

#include <cstddef>

constexpr std::size_t kInstallDirSize = 260;

// Signature of RegEnumValueA; the read takes it as a parameter so that a test
// can stand in for the registry.
using EnumValueFn = LONG(WINAPI*)(HKEY, DWORD, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD);

// The most values the read looks at before it gives up. A key whose
// enumeration keeps failing with something other than ERROR_NO_MORE_ITEMS
// would otherwise be enumerated forever.
constexpr DWORD kMaxRecordValues = 4096;

// Looks through the values of an open key for "InstallDir" (exact case, any
// type). Returns true and leaves its data, terminated, in `installDir` when it
// is there and fits; returns false (and leaves `installDir` empty) otherwise.
bool FindInstallDirValue(HKEY key, char (&installDir)[kInstallDirSize],
                         EnumValueFn enumValue = RegEnumValueA);

// Start-up read. Sets `installed` to 1 and fills `installDir` when the record
// holds a usable "InstallDir": one that fits, and a directory below a drive's
// root ("X:\" and a name). Leaves `installed` alone otherwise.
void ReadInstallRecord(int& installed, char (&installDir)[kInstallDirSize]);

// Whether the record's key opens as the write and the delete open it (created
// when missing, all access). Writes nothing.
bool CanWriteInstallRecord();

// Stores `installDir` as "InstallDir" (REG_SZ, its length plus 1). False when
// the key cannot be opened or the value cannot be set.
bool WriteInstallRecord(const char* installDir);

// Removes "InstallDir". False when the key cannot be opened or the value
// stays; a value that was not there counts as removed.
bool DeleteInstallRecord();
