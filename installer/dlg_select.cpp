// The destination dialog DLG_SELECT: shows the space the installation needs,
// proposes a directory on the Windows drive, checks the user's choice and
// creates it with its missing parents. Ends with 1 once a new install
// directory exists, with 0 when the user stops or there is nothing to install.
#include <optional>
#include <string>

#include "../launcher/install_record.h"
#include "../launcher/launcher.h"
#include "../launcher/text.h"
#include "install_rules.h"
#include "installer.h"
#include "texts.h"

uint64_t g_totalSourceSize = 0;

namespace {

// The controls' font on systems whose own font lacks Japanese (text.h).
HFONT g_font;

// Releases that font with the dialog.
void OnDestroy()
{
    if (g_font != nullptr) DeleteObject(g_font);
    g_font = nullptr;
}

constexpr std::size_t kTextSize = 512;

// Sums the sizes of every entry of the current (source) directory, whatever
// its attributes. Returns false when the search finds no entry at all. The
// wide search sees every name as it is, whatever the ANSI code page holds.
bool MeasureSource(uint64_t& total)
{
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(L"*.*", &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    total = 0;
    do {
        total += (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    } while (FindNextFileW(search, &entry) == TRUE);
    FindClose(search);
    return true;
}

void ShowRequiredSize(HWND dialog)
{
    char text[kTextSize];
    FormatRequiredSize(g_totalSourceSize, text, sizeof text);
    SetItemTextSjis(dialog, IDC_REQUIRED_SIZE, text);
}

// The Windows drive (as "C:") followed by the default install subpath.
void ProposeDefaultDirectory(HWND dialog)
{
    char text[kTextSize] = {};
    const UINT length = GetWindowsDirectoryA(text, sizeof text);
    if (length == 0 || length >= sizeof text) text[0] = '\0';
    text[2] = '\0';
    strncat(text, g_installSubpath, sizeof text - 1 - strlen(text));
    SetDlgItemTextW(dialog, IDC_INSTALL_DIR, WideFromAnsi(text).c_str());
}

void OnInitDialog(HWND dialog)
{
    CentreInstallerDialog(dialog);
    uint64_t total = 0;
    if (!MeasureSource(total)) {
        ShowMessage(dialog, kNoFilesToInstall, MB_ICONINFORMATION);
        EndDialog(dialog, 0);
        return;
    }
    g_totalSourceSize = total;
    ShowRequiredSize(dialog);
    ProposeDefaultDirectory(dialog);
}

void Refuse(HWND dialog, const char* sjisText)
{
    ShowMessage(dialog, sjisText, MB_ICONINFORMATION);
}

// The edit field's whole text, as typed (the dialog is a Unicode window).
std::wstring ReadChosenText(HWND dialog)
{
    const HWND edit = GetDlgItem(dialog, IDC_INSTALL_DIR);
    const int length = GetWindowTextLengthW(edit);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(edit, text.data(), length + 1);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

// `path` made full against the current (source) directory; empty when that
// fails.
std::wstring FullPathOf(const std::wstring& path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return {};
    full.resize(length);
    return full;
}

enum class AnsiPath { kStored, kNotRepresentable, kTooLong };

// Stores `fullPath` into the install directory in the ANSI code page, the
// form in which the directory is checked, shown, recorded and started from.
// Only a path that this code page holds exactly is stored: a character it
// lacks would silently become "?" or a look-alike (in code page 932 "¥"
// becomes a backslash), naming another directory than the one typed. The
// path must leave room for "\KEL.EXE" behind it, since Play starts the engine
// from there; a longer one is refused rather than cut.
AnsiPath StoreInstallDir(const std::wstring& fullPath)
{
    g_installDir[0] = '\0';
    const std::optional<std::string> ansi = ExactAnsiFromWide(fullPath);
    if (!ansi) return AnsiPath::kNotRepresentable;
    if (ansi->size() > kMaxInstallDirLength) return AnsiPath::kTooLong;
    std::memcpy(g_installDir, ansi->c_str(), ansi->size() + 1);
    return AnsiPath::kStored;
}

bool ConfirmDirectory(HWND dialog)
{
    const std::wstring question =
        WideFromSjis(kConfirmHead) + WideFromAnsi(g_installDir) + WideFromSjis(kConfirmTail);
    return MessageBoxW(dialog, question.c_str(), WideFromSjis(g_title).c_str(), MB_ICONQUESTION | MB_YESNO) ==
           IDYES;
}

// Creates every missing parent of `fullPath`; failures show up, if at all,
// when the directory itself is created.
void CreateParentDirectories(const char* fullPath)
{
    ForEachParentDirectory(fullPath, GetACP(), [](const char* parent) {
        SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
        CreateDirectoryA(parent, &security);
    });
}

// One press of the start button: every check in its order. A refusal shows
// its message and leaves the dialog open for another attempt.
void AttemptInstall(HWND dialog)
{
    // 1. The user's choice.
    const std::wstring typed = ReadChosenText(dialog);
    if (typed.empty()) return Refuse(dialog, kSpecifyDirectory);

    // 2. Its full path, resolved against the source directory, as the
    // install directory in the ANSI code page.
    const std::wstring fullPath = FullPathOf(typed);
    if (fullPath.empty()) return Refuse(dialog, kCannotCreate);
    switch (StoreInstallDir(fullPath)) {
    case AnsiPath::kNotRepresentable:
        return Refuse(dialog, kDirectoryNotRepresentable);
    case AnsiPath::kTooLong:
        return Refuse(dialog, kPathTooLong);
    case AnsiPath::kStored:
        break;
    }

    // 3. A UNC path (\\server\share\...).
    if (g_installDir[0] == '\\') return Refuse(dialog, kNetworkDrive);

    // 4. The drive must answer for its free space...
    char root[] = "A:\\";
    root[0] = g_installDir[0];
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters) != TRUE)
        return Refuse(dialog, kDriveRefused);

    // 5. ...and hold the whole source.
    const uint64_t freeBytes = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector * freeClusters;
    if (freeBytes < g_totalSourceSize) return Refuse(dialog, kNotEnoughSpace);

    // 6. The user's word.
    if (!ConfirmDirectory(dialog)) return;

    // 7. and 8. The parents, then the directory itself, which must be new.
    // The ANSI path names exactly the directory typed, so the ANSI functions
    // create it as it is.
    CreateParentDirectories(g_installDir);
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    if (CreateDirectoryA(g_installDir, &security) == TRUE) {
        EndDialog(dialog, 1);
        return;
    }
    Refuse(dialog, GetLastError() == ERROR_ALREADY_EXISTS ? kAlreadyExists : kCannotCreate);
}

}  // namespace

extern "C" __declspec(dllexport) INT_PTR CALLBACK DlgSelectProc(HWND dialog, UINT message, WPARAM wParam,
                                                                LPARAM /*lParam*/)
{
    switch (message) {
    case WM_INITDIALOG:
        g_font = UseJapaneseFont(dialog);
        OnInitDialog(dialog);
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    case WM_COMMAND:
        // The whole wParam is compared: a notification in the high word
        // matches neither button, and Esc's IDCANCEL does nothing.
        if (wParam == IDC_INSTALL_START) {
            AttemptInstall(dialog);
            return TRUE;
        }
        if (wParam == IDC_INSTALL_STOP) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}
