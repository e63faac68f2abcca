// The install directory's checks, in the order the destination dialog makes
// them, shared by that dialog and by the command line's /install DIR: the
// source measured, the directory named, its full path stored as the install
// directory, its drive and free space, and the directory made.
#pragma once

#include <cstdint>
#include <string>

#include "installer.h"

// A refusal: the outcome it ends an unattended install with and its
// message (Shift-JIS); no text when the check passed.
struct Refusal {
    Outcome outcome = Outcome::kInstalled;
    const char* text = nullptr;
    explicit operator bool() const { return text != nullptr; }
};

// Sums the sizes of every entry of the current (source) directory, whatever
// its attributes, into g_totalSourceSize. False when the search finds no
// entry at all.
bool MeasureSource();

// The directory that the destination dialog proposes: the Windows drive
// (as "C:") followed by the default install subpath.
std::wstring DefaultInstallDirectory();

// Steps 1 to 5 for the directory `chosen` as typed: not empty, its full path
// (resolved against the source directory) held exactly by the ANSI code page
// and short enough, stored into g_installDir; not a UNC path; a drive that
// tells its free space and can hold the source.
Refusal CheckChosenDirectory(const std::wstring& chosen);

// Steps 7 and 8, once the user agreed: the missing parents of the install
// directory, then the directory itself, which must be new.
Refusal CreateInstallDirectory();
