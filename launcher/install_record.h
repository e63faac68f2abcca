// The install record: one registry value that says whether the game is
// installed and where.
//
//   HKEY_USERS\.Default\Software\TAKRO\M42\FERN   (class "KEL")
//       InstallDir   REG_SZ   the install directory, ANSI, terminator counted
//
// Every operation opens the key by creating it when it is missing, so the key
// stays once the launcher has run; only the value comes and goes. No
// operation reports anything: a record that cannot be read, written or
// deleted simply leaves the launcher in the state it would have without it.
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

// Stores `installDir` as "InstallDir" (REG_SZ, its length plus 1).
void WriteInstallRecord(const char* installDir);

// Removes "InstallDir".
void DeleteInstallRecord();
