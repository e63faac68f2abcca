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

// Runs the destination dialog and then the copy dialog, owned by
// `mainDialog`, once the install record has shown that it can be written (it
// says so otherwise, and copies nothing). Returns 1 when everything was
// copied and recorded, 0 otherwise (a new directory left by a failed or
// aborted copy, or by a record that could not be written, is removed again).
int RunInstall(HWND mainDialog);

// Asks once; on Yes removes the install directory and the install record's
// value and returns 1. Returns 0 when the user declines, and when the record
// cannot be deleted (said before anything is removed, or after the removal
// when the delete itself fails).
int RunUninstall(HWND mainDialog);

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
