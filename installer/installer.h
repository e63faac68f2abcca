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
// exit code.
enum class Outcome : int {
    kInstalled = 1,  // copied and recorded
    kRemoved = 2,    // the install directory and the record's value removed
    kDeclined = 3,   // the user said no: stopped the destination dialog,
                     // answered No, or declined the elevation prompt
    kAborted = 4,    // the copy was stopped and taken back
    kFailed = 5,     // a failure, said in a message
    kRefused = 6,    // a command line the launcher does not know: said, nothing done
};

// How the copy dialog ends (its EndDialog result).
constexpr INT_PTR kCopyFailed = 0;       // the failure was said; the copy is taken back
constexpr INT_PTR kCopyRecorded = 1;     // everything copied and recorded, "finished" said
constexpr INT_PTR kCopyAborted = 2;      // stopped by the user
constexpr INT_PTR kCopyNotRecorded = 3;  // everything copied, the record could not be written

// Set for an instance started to run one sequence elevated. Such an instance
// never starts another: where it cannot write the record either, it says so.
extern bool g_startedForElevation;

// Runs the destination dialog and then the copy dialog, owned by
// `mainDialog` (none in an instance started for the sequence), once the
// install record has shown that it can be written. When it cannot because
// access is denied and the launcher is not elevated, the same sequence runs
// in an elevated instance instead (RunElevated); otherwise it says so and
// copies nothing. A new directory left by a failed or aborted copy, or by a
// record that could not be written, is removed again. Sets g_installed on
// success, or from the record after an elevated instance.
Outcome RunInstall(HWND mainDialog);

// Asks once; on Yes removes the install directory and the install record's
// value. Elevates as RunInstall does when the record cannot be deleted
// because access is denied; says so otherwise, before anything is removed
// (or after the removal when the delete itself fails). Clears g_installed on
// success, or sets it from the record after an elevated instance.
Outcome RunUninstall(HWND mainDialog);

// The command line that starts an instance for each sequence.
constexpr wchar_t kInstallSwitch[] = L"/install";
constexpr wchar_t kUninstallSwitch[] = L"/uninstall";

// The sequences as an instance started for them runs them, with no main
// dialog: marks the instance as started for elevation, refuses (with a
// message) to install what is installed or to uninstall what is not, and
// otherwise runs RunInstall or RunUninstall with no owner.
Outcome RunInstallAlone();
Outcome RunUninstallAlone();

// Starts this executable elevated ("runas") with `parameters`, in the
// current directory, and waits for it while `mainDialog` stays painted but
// disabled; then reads the install record again. Returns the instance's
// outcome; kDeclined when the user declined the elevation prompt (nothing is
// shown), kFailed after a message of ours when it could not be started.
Outcome RunElevated(HWND mainDialog, const wchar_t* parameters);

// This executable's full path, of any length; empty when it cannot be had.
std::wstring OwnExecutable();

// Whether this process runs with an elevated token (false when that cannot
// be told, as on systems that have no elevation).
bool IsElevated();

// Deletes the files directly inside the install directory and then the
// directory itself. Whatever cannot be deleted stays; nothing is reported.
void RemoveInstallDir();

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
