// startup.cpp - the launcher's state and its start-up: strings, Windows
// version, source directory, desktop, the background picture and its
// palette, the main dialog, and the release of all of it.
#include "command_line.h"
#include "install_record.h"
#include "installer.h"
#include "launcher.h"
#include "resource.h"
#include "text.h"
#include "texts.h"

#include <picture.h>

// ---- Launcher state -------------------------------------------------------

HINSTANCE g_instance;
char g_title[kTitleSize];
char g_installSubpath[kPathSize];
char g_sourceDir[kPathSize];
RECT g_desktop;
char g_installDir[kPathSize];
int g_installed;
bool g_quiet;

HPALETTE g_palette;
uint8_t* g_pixels;
PictureBitmapInfo g_bitmapInfo;

namespace {

// The logical palette: the picture's 256 colours, entries 0-9 and 246-255
// replaced by the system's static colours.
struct LogicalPalette {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY entries[256];
};
LogicalPalette g_logicalPalette = {0x300, 256, {}};

// The loaded BACKCG resource and the pixel buffer's memory.
HRSRC g_pictureResource;
HGLOBAL g_pictureData;
HGLOBAL g_pixelMemory;

// How the start-up ended; decides the message shown at the end.
enum StartupResult {
    kStartupFailed = 0,  // a step failed: "システムに異常があるので起動を中止します。"
    kWindowsTooOld = 1,  // "このバージョンのＷｉｎｄｏｗｓでは動作しません。"
    kDialogRan = 2,      // the main dialog ran and ended: no message
    kRequestRan = 3,     // the command line's request ran: its outcome is the exit code
};

constexpr WORD kOldestWindows = 0x0333;  // 3.51 as major * 256 + minor

// Loads strings 1 to 3; stops at the first that does not load. The title is
// kept in Shift-JIS on every system, the two paths in the ANSI code page.
bool LoadLauncherStrings()
{
    return LoadStringSjis(g_instance, IDS_TITLE, g_title, kTitleSize) != 0 &&
           LoadStringA(g_instance, IDS_INSTALL_SUBPATH, g_installSubpath, kPathSize) != 0 &&
           LoadStringA(g_instance, IDS_SOURCE_DIR, g_sourceDir, kPathSize) != 0;
}

// True for Windows 3.51 and later.
bool WindowsIsRecentEnough()
{
    const DWORD version = GetVersion();
    const WORD majorMinor = static_cast<WORD>((version & 0xFF) << 8 | (version >> 8 & 0xFF));
    return majorMinor >= kOldestWindows;
}

// Finds, loads and checks BACKCG. Null when it is missing or does not hold a
// picture that can be shown: its layout must be sound (every offset and run
// inside the resource) and its width a multiple of 4, because the pixel
// buffer's rows are exactly `width` bytes apart and the DIB's rows are
// padded to 4 bytes.
bool LoadPictureResource(PictureResource* picture)
{
    g_pictureResource = FindResourceW(g_instance, kBackgroundPicture, MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (g_pictureResource == nullptr) return false;
    g_pictureData = LoadResource(g_instance, g_pictureResource);
    if (g_pictureData == nullptr) return false;
    const auto* data = static_cast<const uint8_t*>(LockResource(g_pictureData));
    if (data == nullptr) return false;
    const DWORD length = SizeofResource(g_instance, g_pictureResource);
    if (ParsePictureResource(data, length, 0, picture) != PICTURE_OK) return false;
    return picture->picture.width % 4 == 0;
}

// Fills the logical palette and the bitmap's colour table from the picture's
// palette (blue, green, red per entry), then gives the logical palette's
// entries 0-9 and 246-255 to the system's static colours.
void BuildPaletteTables(const uint8_t* colours)
{
    for (int i = 0; i < 256; ++i, colours += 3) {
        g_logicalPalette.entries[i] = {colours[2], colours[1], colours[0], PC_NOCOLLAPSE};
        g_bitmapInfo.colors[i] = {colours[0], colours[1], colours[2], 0};
    }
    HDC screen = GetDC(nullptr);
    GetSystemPaletteEntries(screen, 0, 10, &g_logicalPalette.entries[0]);
    GetSystemPaletteEntries(screen, 246, 10, &g_logicalPalette.entries[246]);
    ReleaseDC(nullptr, screen);
}

// Decodes the picture block into a new bottom-up pixel buffer and describes
// it in the bitmap header.
bool DecodePicture(const PictureResource& picture)
{
    const uint32_t width = picture.picture.width;
    const uint32_t height = picture.picture.height;
    g_pixelMemory = GlobalAlloc(GMEM_MOVEABLE, SIZE_T{width} * height);
    if (g_pixelMemory == nullptr) return false;
    g_pixels = static_cast<uint8_t*>(GlobalLock(g_pixelMemory));
    if (g_pixels == nullptr) return false;

    DrawRle(g_pixels + SIZE_T{height - 1} * width, picture.block, -static_cast<int32_t>(width));

    BITMAPINFOHEADER& header = g_bitmapInfo.header;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = static_cast<LONG>(width);
    header.biHeight = static_cast<LONG>(height);
    header.biPlanes = 1;
    header.biBitCount = 8;
    header.biCompression = BI_RGB;
    header.biSizeImage = 0;
    header.biXPelsPerMeter = 0;
    header.biYPelsPerMeter = 0;
    header.biClrUsed = 0;
    header.biClrImportant = 0;
    return true;
}

// Runs what a command line other than the empty one asks for, once the
// strings, the desktop and the install record are known: one sequence
// without the main dialog, or the refusal of a command line not known.
Outcome RunRequest(const LaunchRequest& request)
{
    g_startedForElevation = request.elevated;
    switch (request.mode) {
    case LaunchMode::kInstall:
        return RunInstallAlone(request);
    case LaunchMode::kUninstall:
        return RunUninstallAlone(request);
    default:
        ShowMessage(nullptr, kTextUnknownCommandLine, MB_ICONINFORMATION);
        return Outcome::kRefused;
    }
}

// Makes the folder that holds this executable the current directory. An
// install asked for on the command line copies the files beside M42.EXE,
// wherever the script that starts it stands; the elevated instance keeps the
// directory its starter gave it.
void EnterOwnFolder()
{
    std::wstring folder = OwnExecutable();
    const std::size_t slash = folder.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return;
    folder.resize(slash + 1);
    SetCurrentDirectoryW(folder.c_str());
}

// A directory named on the command line, made full against the directory
// the launcher was started in, before it moves to its own folder: a script
// means its own current directory. Left as it is when it cannot be made
// full; the checks then refuse it.
void MakeDirectoryFull(LaunchRequest& request)
{
    if (!request.hasDirectory || request.directory.empty()) return;
    const std::wstring full = FullPathOf(request.directory);
    if (!full.empty()) request.directory = full;
}

// Steps 2 to 15 of the start-up; everything acquired is left in the state
// for ReleaseStartup. A request of the command line runs instead of the
// picture and the main dialog, and leaves its outcome in `outcome`.
StartupResult RunStartupSteps(const LaunchRequest& request, Outcome& outcome)
{
    if (!LoadLauncherStrings()) return kStartupFailed;
    if (!WindowsIsRecentEnough()) return kWindowsTooOld;

    if (request.mode == LaunchMode::kInstall && !request.elevated) EnterOwnFolder();
    SetCurrentDirectoryA(g_sourceDir);
    GetWindowRect(GetDesktopWindow(), &g_desktop);
    // The install record is read here; without one the launcher runs as not
    // installed (g_installed stays 0).
    ReadInstallRecord(g_installed, g_installDir);
    if (request.mode != LaunchMode::kMainWindow) {
        outcome = RunRequest(request);
        return kRequestRan;
    }

    PictureResource picture{};
    if (!LoadPictureResource(&picture)) return kStartupFailed;
    BuildPaletteTables(picture.palette);
    g_palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&g_logicalPalette));
    if (g_palette == nullptr) return kStartupFailed;
    if (!DecodePicture(picture)) return kStartupFailed;

    // A Unicode dialog, so that its Japanese texts read right on any code page.
    const INT_PTR ended = DialogBoxParamW(g_instance, kMainDialog, nullptr, DlgMainProc, 0);
    return ended == -1 ? kStartupFailed : kDialogRan;
}

// Releases what the start-up acquired, in reverse order, and only that.
void ReleaseStartup()
{
    if (g_pixels != nullptr) GlobalUnlock(g_pixelMemory);
    if (g_pixelMemory != nullptr) GlobalFree(g_pixelMemory);
    g_pixels = nullptr;
    g_pixelMemory = nullptr;
    if (g_palette != nullptr) DeleteObject(g_palette);
    g_palette = nullptr;
    if (g_pictureData != nullptr) FreeResource(g_pictureData);
    g_pictureData = nullptr;
    g_pictureResource = nullptr;
}

}  // namespace

int RunLauncher(HINSTANCE instance, const wchar_t* commandLine)
{
    g_instance = instance;
    LaunchRequest request = ParseCommandLine(commandLine);
    MakeDirectoryFull(request);
    g_quiet = request.quiet;
    // A command line other than the empty one ends with an outcome; a
    // start-up that fails before the request runs is a failure.
    Outcome outcome = Outcome::kFailed;
    const StartupResult result = RunStartupSteps(request, outcome);
    // The start-up messages have no owner; the caption is the title string,
    // empty when string 1 itself did not load.
    if (result == kStartupFailed) ShowMessage(nullptr, kTextStartupFailed, MB_ICONINFORMATION);
    if (result == kWindowsTooOld) ShowMessage(nullptr, kTextOldWindows, MB_ICONINFORMATION);
    ReleaseStartup();
    return request.mode == LaunchMode::kMainWindow ? 0 : static_cast<int>(outcome);
}
