// The installer: the install and uninstall sequences behind the main
// dialog's button 200, the destination dialog DLG_SELECT, the copy dialog
// DLG_INST and the removal of an install directory.
//
// Everything runs on the launcher's one GUI thread. The installer reads the
// launcher state (instance, title, default install subpath, desktop
// rectangle) and shares two values with it: the install directory, which the
// destination dialog fills, and the total source size below.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "../launcher/command_line.h"

// Control ids of the two dialogs.
constexpr int IDC_INSTALL_START = 400;
constexpr int IDC_INSTALL_DIR = 401;
constexpr int IDC_INSTALL_STOP = 402;
constexpr int IDC_REQUIRED_SIZE = 500;
constexpr int IDC_PROGRESS = 600;

// The copy dialog's two steps, posted to itself with wParam 0 and lParam 0.
constexpr UINT WM_COPY_OPEN = WM_USER + 1000;   // 2024: open the next file and its copy
constexpr UINT WM_COPY_BLOCK = WM_USER + 1001;  // 2025: copy the next block of it

constexpr DWORD kCopyBlockSize = 65536;

// Sum of the sizes of every entry of the source directory, taken when the
// destination dialog opens; the free-space test and the progress bar use it.
// Kept in 64 bits so that a source of 4 GiB or more is measured, compared and
// shown truthfully; below 4 GiB every result equals 32-bit arithmetic.
extern uint64_t g_totalSourceSize;

// What an install or uninstall sequence came to. An instance started for
// one sequence (M42.EXE /install, M42.EXE /uninstall) ends with it as its
// exit code, one code for each outcome and each kind of failure; the README
// lists them for scripts. The codes are kept as they are once published.
enum class Outcome : int {
    kInstalled = 1,         // copied and recorded
    kRemoved = 2,           // the install directory, the record's value and the entry removed
    kDeclined = 3,          // the user said no: stopped the destination dialog,
                            // answered No, or declined the elevation prompt
    kAborted = 4,           // the copy was stopped and taken back
    kFailed = 5,            // the system failed: the start-up, a dialog, the memory
    kRefused = 6,           // a command line the launcher does not know: said, nothing done
    kAlreadyInstalled = 7,  // /install while the record holds an install
    kNotInstalled = 8,      // /uninstall while it holds none
    kRecordNotWritable = 9, // the record or the entry may not be written (or deleted)
    kElevationFailed = 10,  // the elevated instance could not be started
    kNoFilesToInstall = 11, // the source directory has no entry
    kNoDirectory = 12,      // the directory named is empty
    kDirectoryNotRepresentable = 13,  // the ANSI code page cannot hold its name
    kPathTooLong = 14,      // its path leaves no room for "\KEL.EXE" in a path buffer
    kNetworkDrive = 15,     // a UNC path
    kDriveRefused = 16,     // its drive does not tell its free space
    kNotEnoughSpace = 17,   // its drive cannot hold the source
    kDirectoryExists = 18,  // it exists already
    kCannotCreate = 19,     // it cannot be made
    kCopyFailed = 20,       // a file could not be read or written: the copy is taken back
};
constexpr int kLastOutcome = static_cast<int>(Outcome::kCopyFailed);

// How the copy dialog ends (its EndDialog result).
constexpr INT_PTR kCopyFailed = 0;       // the failure was said; the copy is taken back
constexpr INT_PTR kCopyRecorded = 1;     // everything copied and recorded, "finished" said
constexpr INT_PTR kCopyAborted = 2;      // stopped by the user
constexpr INT_PTR kCopyNotRecorded = 3;  // everything copied, the record could not be written

// Why the copy dialog ended with kCopyFailed: kNoFilesToInstall, kFailed
// (no memory for the copy buffer) or kCopyFailed.
extern Outcome g_copyFailure;

// Runs the copy dialog hidden, for /quiet: from a copy of its template
// without WS_VISIBLE, as a modeless dialog driven by a message loop of its
// own until it ends. Returns its kCopy... result, or -1 when it could not be
// made.
INT_PTR RunHiddenCopyDialog();

// Set for an instance started to run one sequence elevated (/elevated).
// Such an instance never starts another: where it cannot write the record
// either, it says so.
extern bool g_startedForElevation;

// Set by the destination dialog when the source directory has no entry; it
// then ends as if stopped, after saying so.
extern bool g_nothingToInstall;

// The install sequence, for the main dialog's button 200 (`mainDialog`) or
// for a command line (no owner). Once the install record and the entry have
// shown that they can be written, the install directory is chosen in the
// destination dialog, or taken from `request` (its directory, or with
// /quiet the one the dialog would propose) through the same checks and
// without a question; then the copy dialog copies, hidden with /quiet. When
// the record cannot be written because access is denied and the launcher is
// not elevated, the same request runs in an elevated instance instead
// (RunElevated); otherwise it says so and copies nothing. A new directory
// left by a failed or aborted copy, or by a record that could not be
// written, is removed again. Sets g_installed on success, or from the
// record after an elevated instance.
Outcome RunInstall(HWND mainDialog, const LaunchRequest& request);

// Asks once (not with /quiet); on Yes removes the install directory, the
// entry and the install record's value. Elevates as RunInstall does when the
// record cannot be deleted because access is denied; says so otherwise,
// before anything is removed (or after the removal when the delete itself
// fails). Clears g_installed on success, or sets it from the record after an
// elevated instance.
Outcome RunUninstall(HWND mainDialog, const LaunchRequest& request);

// The sequences as a command line asks for them, with no main dialog:
// refuse (with a message) to install what is installed or to uninstall what
// is not, and otherwise run RunInstall or RunUninstall with no owner. The
// uninstall first leaves the install directory, which this process may run
// from (RemoveInstallDir).
Outcome RunInstallAlone(const LaunchRequest& request);
Outcome RunUninstallAlone(const LaunchRequest& request);

// Starts this executable elevated ("runas") for `request` (with /elevated), in the
// current directory, and waits for it while `mainDialog` stays painted but
// disabled; then reads the install record again. Returns the instance's
// outcome; kDeclined when the user declined the elevation prompt (nothing is
// shown), kFailed after a message of ours when it could not be started.
Outcome RunElevated(HWND mainDialog, const LaunchRequest& request);

// This executable's full path, of any length; empty when it cannot be had.
std::wstring OwnExecutable();

// The current directory, of any length; empty when it cannot be had.
std::wstring CurrentDirectory();

// `path` made full against the current directory (GetFullPathNameW); empty
// when that fails.
std::wstring FullPathOf(const std::wstring& path);

// Whether this process runs with an elevated token (false when that cannot
// be told, as on systems that have no elevation).
bool IsElevated();

// Deletes the files directly inside the install directory and then the
// directory itself. Whatever cannot be deleted stays; nothing is reported.
void RemoveInstallDir();

// For a process that ends with the uninstall: when its current directory
// lies inside the install directory, it moves to the temporary directory;
// when its own executable lies there (the uninstall that the list of
// installed programs starts), that file is moved to the temporary directory
// too and marked for deletion at the next restart. A running executable
// cannot be deleted, but it can be renamed on its volume; where it cannot be
// moved, it and the directory are marked for deletion at the next restart
// instead.
void LeaveInstallDir();
void MoveOwnExecutableOut();

// Centres an installer dialog on the desktop rectangle (its window size
// counted inclusive, one pixel more than the main dialog's rule).
void CentreInstallerDialog(HWND dialog);

// Dispatches at most one waiting message of the thread (PeekMessageA with
// PM_REMOVE, then DispatchMessageA): no translation, no dialog keyboard
// handling. The copy dialog calls it once between two steps.
void PumpOneMessage();

// Paints the copy dialog's progress bar (control 600) for the bytes copied
// so far: green from the left inside the control's one-pixel black border.
void PaintProgress(HWND dialog);

extern "C" {
__declspec(dllexport) INT_PTR CALLBACK DlgSelectProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
__declspec(dllexport) INT_PTR CALLBACK DlgInstallProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
}
