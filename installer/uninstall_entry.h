// The game's entry in the system's list of installed programs, which Windows'
// Settings and Wine's uninstaller read:
//
//   HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\TAKRO_M42_FERN
//       DisplayName           REG_SZ     the title
//       DisplayIcon           REG_SZ     the installed M42.EXE
//       DisplayVersion        REG_SZ     the version block's FileVersion
//       Publisher             REG_SZ     the version block's CompanyName
//       InstallLocation       REG_SZ     the install directory
//       EstimatedSize         REG_DWORD  KiB copied, rounded up
//       NoModify, NoRepair    REG_DWORD  1
//       UninstallString       REG_SZ     "<dir>\M42.EXE" /uninstall
//       QuietUninstallString  REG_SZ     "<dir>\M42.EXE" /uninstall /quiet
//
// The entry goes with the install record: checked before anything is copied,
// written after the record, removed with it. Only the installer writes or
// removes it; nothing reads it at start-up. Like the record, only an elevated
// administrator may write there on Windows Vista and later.
#pragma once

#include <windows.h>

#include <cstdint>

// Whether the entry could be written: its key opens for setting values, or,
// when it is missing, the Uninstall key opens for creating it. Creates
// nothing. ERROR_SUCCESS or the registry's error.
LONG CheckUninstallEntryWritable();

// Whether the entry could be removed: its key opens for deleting.
// ERROR_SUCCESS also when it is missing.
LONG CheckUninstallEntryDeletable();

// Writes the whole entry for an install into `installDir` (ANSI code page)
// of `copiedBytes`. False when the key cannot be made or a value cannot be
// set; what was written then stays for DeleteUninstallEntry to take back.
bool WriteUninstallEntry(const char* installDir, uint64_t copiedBytes);

// Removes the entry's key. True when it is gone, also when it was missing.
bool DeleteUninstallEntry();
