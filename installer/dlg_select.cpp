// The destination dialog DLG_SELECT: shows the space the installation needs,
// proposes a directory on the Windows drive, checks the user's choice and
// creates it with its missing parents. Ends with 1 once a new install
// directory exists, with 0 when the user stops or there is nothing to install.
#include <string>

#include "../launcher/launcher.h"
#include "../launcher/text.h"
#include "destination.h"
#include "install_rules.h"
#include "installer.h"
#include "texts.h"

bool g_nothingToInstall = false;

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

void ShowRequiredSize(HWND dialog)
{
    char text[kTextSize];
    FormatRequiredSize(g_totalSourceSize, text, sizeof text);
    SetItemTextSjis(dialog, IDC_REQUIRED_SIZE, text);
}

void OnInitDialog(HWND dialog)
{
    CentreInstallerDialog(dialog);
    g_nothingToInstall = !MeasureSource();
    if (g_nothingToInstall) {
        ShowMessage(dialog, kNoFilesToInstall, MB_ICONINFORMATION);
        EndDialog(dialog, 0);
        return;
    }
    ShowRequiredSize(dialog);
    SetDlgItemTextW(dialog, IDC_INSTALL_DIR, DefaultInstallDirectory().c_str());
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

bool ConfirmDirectory(HWND dialog)
{
    const std::wstring question =
        WideFromSjis(kConfirmHead) + WideFromAnsi(g_installDir) + WideFromSjis(kConfirmTail);
    return ShowText(dialog, question, MB_ICONQUESTION | MB_YESNO) == IDYES;
}

// One press of the start button: every check in its order (destination.h),
// the user's word between them. A refusal shows its message and leaves the
// dialog open for another attempt.
void AttemptInstall(HWND dialog)
{
    Refusal refused = CheckChosenDirectory(ReadChosenText(dialog));
    if (!refused) {
        // 6. The user's word.
        if (!ConfirmDirectory(dialog)) return;
        refused = CreateInstallDirectory();
        if (!refused) {
            EndDialog(dialog, 1);
            return;
        }
    }
    ShowMessage(dialog, refused.text, MB_ICONINFORMATION);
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
