// launcher.h - the launcher's state and the functions that share it.
//
// The state is a handful of globals, zero at process start (the logical
// palette's header aside), filled by the start-up in startup.cpp and read by
// the main dialog and the installer's dialogs, all on the one GUI thread.
//
// Text: constant texts are Shift-JIS byte strings (texts.h) and the title
// string is kept in Shift-JIS too, whatever the system's ANSI code page;
// text.h shows them as UTF-16. Paths (the default install subpath, the
// source directory, the install directory) are in the system's ANSI code
// page, as the file system and the registry take them.
#ifndef M42_LAUNCHER_H
#define M42_LAUNCHER_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

constexpr std::size_t kTitleSize = 82;  // at most 81 bytes of Shift-JIS text
constexpr std::size_t kPathSize = 260;

// ---- Launcher state -------------------------------------------------------

extern HINSTANCE g_instance;                // strings, resources, dialogs
extern char g_title[kTitleSize];            // string 1, Shift-JIS: dialog title, message captions
extern char g_installSubpath[kPathSize];    // string 2, "\Program Files\Takro\M42\FERN"
extern char g_sourceDir[kPathSize];         // string 3, "."; the current directory from start-up on
extern RECT g_desktop;                      // the desktop window's rectangle, taken at start-up
extern char g_installDir[kPathSize];        // from the install record or the destination dialog
extern int g_installed;                     // 1 while the install record holds "InstallDir"
extern bool g_quiet;                        // /quiet: no window; messages go to standard error

// The background picture, as the main dialog paints it: a bottom-up 8-bit
// DIB of the picture's width x height bytes (width a multiple of 4, so the
// rows need no padding) and its colour table, and the logical palette made
// from the same colours with the system's static colours in entries 0-9 and
// 246-255.
struct PictureBitmapInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
};
extern HPALETTE g_palette;
extern uint8_t* g_pixels;
extern PictureBitmapInfo g_bitmapInfo;

// ---- Start-up (startup.cpp) -----------------------------------------------

// Runs the whole launcher with the resources of `instance`: loads the
// strings, checks the Windows version, prepares the picture, runs the main
// dialog DLG_MAIN, shows the message of a failed start-up, releases
// everything and returns 0 (the process exit code). A `commandLine` that
// names a sequence (command_line.h) runs that sequence instead of the
// picture and the main dialog, and returns its outcome (installer.h); one
// that the launcher does not know is refused with a message.
int RunLauncher(HINSTANCE instance, const wchar_t* commandLine);

// ---- Main dialog (main_dialog.cpp) ----------------------------------------

extern "C" __declspec(dllexport) INT_PTR CALLBACK DlgMainProc(HWND dialog, UINT message, WPARAM wParam,
                                                              LPARAM lParam);

// Draws the background picture into `dc` so that it covers a client area of
// `clientWidth` x `clientHeight` pixels, centred, through the launcher's
// palette: at its own size when it is at least as large as the area,
// otherwise scaled up by the smallest factor that covers it.
void PaintPicture(HDC dc, int clientWidth, int clientHeight);

// Places `window` at ((desktop right - width) / 2, (desktop bottom - height) / 2),
// both divisions truncating toward zero; the size stays.
void PlaceCentred(HWND window, int width, int height);

#endif
