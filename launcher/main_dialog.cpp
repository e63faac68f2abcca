// main_dialog.cpp - the main dialog DLG_MAIN: the background picture through
// the launcher's palette, Play (start the engine), Install/Uninstall, Exit.
#include "launcher.h"
#include "resource.h"
#include "text.h"
#include "texts.h"
#include "installer.h"

#include <cstring>
#include <string>

namespace {

constexpr char kEngineFile[] = "KEL.EXE";             // in the source directory
constexpr char kEngineBelowInstallDir[] = "\\KEL.EXE";
constexpr char kEngineCommandLine[] = "KEL Velmora";  // the engine's name, then its argument

// The labels' font on systems whose own font lacks Japanese (text.h).
HFONT g_labelFont;

// Owns the two handles that a started process comes with.
struct ProcessHandles {
    PROCESS_INFORMATION info{};
    ~ProcessHandles()
    {
        if (info.hThread != nullptr) CloseHandle(info.hThread);
        if (info.hProcess != nullptr) CloseHandle(info.hProcess);
    }
};

// Starts the engine `application` (a full path, or a bare name that the
// system completes with the current directory without searching) with the
// launcher's environment and current directory. True when it started.
bool StartEngine(const char* application)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    char commandLine[sizeof kEngineCommandLine];
    std::memcpy(commandLine, kEngineCommandLine, sizeof commandLine);
    ProcessHandles process;
    return CreateProcessA(application, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process.info) != FALSE;
}

// Sets the title and button 200's label (and a font that can show them),
// and centres the dialog.
void OnInitDialog(HWND dialog)
{
    g_labelFont = UseJapaneseFont(dialog);
    if (g_installed != 0) SetItemTextSjis(dialog, IDC_INSTALL, kTextUninstallButton);
    SetTextSjis(dialog, g_title);
    RECT window;
    GetWindowRect(dialog, &window);
    PlaceCentred(dialog, window.right - window.left, window.bottom - window.top);
}

// Releases the labels' font with the dialog.
void OnDestroy()
{
    if (g_labelFont != nullptr) DeleteObject(g_labelFont);
    g_labelFont = nullptr;
}

// Paints the picture into the update region.
void OnPaint(HWND dialog)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(dialog, &paint);
    RECT client;
    GetClientRect(dialog, &client);
    PaintPicture(dc, client.right, client.bottom);
    EndPaint(dialog, &paint);
}

// Realises the palette again when the system palette may have changed, and
// repaints when that changed any entry.
void OnPaletteChange(HWND dialog)
{
    HDC dc = GetDC(dialog);
    HPALETTE previous = SelectPalette(dc, g_palette, FALSE);
    const UINT changed = RealizePalette(dc);
    SelectPalette(dc, previous, FALSE);
    ReleaseDC(dialog, dc);
    if (changed != 0) InvalidateRect(dialog, nullptr, TRUE);
}

// Play: starts the engine from the install directory when installed, from
// the source directory otherwise, says so when it cannot, and ends the
// launcher either way.
void OnPlay(HWND dialog)
{
    if (g_installed != 0) {
        const std::string engine =
            std::string(g_installDir, strnlen(g_installDir, kPathSize)) + kEngineBelowInstallDir;
        if (!StartEngine(engine.c_str())) ShowPathMessage(dialog, engine.c_str(), kTextNotFoundSuffix, MB_OK);
    } else {
        if (!StartEngine(kEngineFile)) ShowMessage(dialog, kTextEngineMissing, MB_OK);
    }
    EndDialog(dialog, 0);
}

// Install or Uninstall: the installer's sequences hook in here. The label
// follows the install state that the sequence leaves (read from the record
// again when the sequence ran in an elevated instance).
void OnInstallButton(HWND dialog)
{
    if (g_installed != 0)
        RunUninstall(dialog, RequestFor(LaunchMode::kUninstall));
    else
        RunInstall(dialog, RequestFor(LaunchMode::kInstall));
    SetItemTextSjis(dialog, IDC_INSTALL, g_installed != 0 ? kTextUninstallButton : kTextInstallButton);
}

// Button clicks, by the whole wParam. Anything else, the cancel command that
// Esc sends included, does nothing.
void OnCommand(HWND dialog, WPARAM command)
{
    switch (command) {
    case IDC_PLAY:
        OnPlay(dialog);
        break;
    case IDC_INSTALL:
        OnInstallButton(dialog);
        break;
    case IDC_EXIT:
        EndDialog(dialog, 0);
        break;
    default:
        break;
    }
}

// The rectangle, in client coordinates, that the whole picture is stretched
// onto; it covers the client area and may reach beyond it on every side.
struct PicturePlacement {
    int x;
    int y;
    int width;
    int height;
};

// Where the picture lies on a client area of `clientWidth` x `clientHeight`:
// at its own size when it covers the area, otherwise scaled up by the one
// factor that makes it cover both directions (the larger of the two ratios,
// the other side rounded up so that no row or column of the area is left
// bare). Centred either way, the overflow cut evenly; an odd surplus loses
// its extra column on the right and its extra row at the top, as the
// unscaled picture always has.
PicturePlacement PlacePicture(int pictureWidth, int pictureHeight, int clientWidth, int clientHeight)
{
    int64_t width = pictureWidth;
    int64_t height = pictureHeight;
    const bool widthDecides = int64_t{clientWidth} * pictureHeight >= int64_t{clientHeight} * pictureWidth;
    if (widthDecides && clientWidth > pictureWidth) {
        width = clientWidth;
        height = (int64_t{pictureHeight} * clientWidth + pictureWidth - 1) / pictureWidth;
    } else if (!widthDecides && clientHeight > pictureHeight) {
        height = clientHeight;
        width = (int64_t{pictureWidth} * clientHeight + pictureHeight - 1) / pictureHeight;
    }
    const int64_t surplusX = width - clientWidth;
    const int64_t surplusY = height - clientHeight;
    return {static_cast<int>(-(surplusX / 2)), static_cast<int>(-((surplusY + 1) / 2)), static_cast<int>(width),
            static_cast<int>(height)};
}

}  // namespace

void PaintPicture(HDC dc, int clientWidth, int clientHeight)
{
    HPALETTE previous = SelectPalette(dc, g_palette, FALSE);
    RealizePalette(dc);
    const int pictureWidth = g_bitmapInfo.header.biWidth;
    const int pictureHeight = g_bitmapInfo.header.biHeight;
    const PicturePlacement place = PlacePicture(pictureWidth, pictureHeight, clientWidth, clientHeight);
    // Scaled up, each picture pixel becomes a block of whole screen pixels of
    // its own colour: no blending into colours the palette lacks.
    const int previousMode = SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, place.x, place.y, place.width, place.height, 0, 0, pictureWidth, pictureHeight, g_pixels,
                  reinterpret_cast<const BITMAPINFO*>(&g_bitmapInfo), DIB_RGB_COLORS, SRCCOPY);
    SetStretchBltMode(dc, previousMode);
    SelectPalette(dc, previous, FALSE);
}

void PlaceCentred(HWND window, int width, int height)
{
    const int x = (g_desktop.right - width) / 2;
    const int y = (g_desktop.bottom - height) / 2;
    SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// Returns 0 for every message, so the default dialog processing always follows.
extern "C" INT_PTR CALLBACK DlgMainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog);
        break;
    case WM_DESTROY:
        OnDestroy();
        break;
    case WM_PAINT:
        OnPaint(dialog);
        break;
    case WM_QUERYNEWPALETTE:
        OnPaletteChange(dialog);
        break;
    case WM_PALETTECHANGED:
        // A change that this dialog's own realisation caused is left alone.
        if (reinterpret_cast<HWND>(wParam) != dialog) OnPaletteChange(dialog);
        break;
    case WM_SYSCOMMAND:
        if (wParam == SC_CLOSE) EndDialog(dialog, 0);
        break;
    case WM_COMMAND:
        OnCommand(dialog, wParam);
        break;
    default:
        break;
    }
    return 0;
}
