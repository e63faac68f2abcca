// The install and uninstall sequences behind the main dialog's button 200.
#include "../launcher/install_record.h"
#include "../launcher/launcher.h"
#include "../launcher/text.h"
#include "../resources/resource.h"
#include "installer.h"
#include "texts.h"

namespace {

constexpr int kDialogFailedResult = -1;

// The installer's dialogs have Japanese texts in their templates, so they
// are Unicode windows on every code page.
INT_PTR RunDialog(HWND owner, const wchar_t* templateName, DLGPROC procedure)
{
    return DialogBoxParamW(g_instance, templateName, owner, procedure, 0);
}

}  // namespace

void CentreInstallerDialog(HWND dialog)
{
    RECT window{};
    GetWindowRect(dialog, &window);
    const int width = window.right - window.left + 1;
    const int height = window.bottom - window.top + 1;
    const int x = (g_desktop.right - width) / 2;
    const int y = (g_desktop.bottom - height) / 2;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

int RunInstall(HWND mainDialog)
{
    const INT_PTR chosen = RunDialog(mainDialog, kSelectDialog, DlgSelectProc);
    if (chosen == kDialogFailedResult) {
        ShowMessage(mainDialog, kDialogFailed, MB_ICONINFORMATION);
        return 0;
    }
    if (chosen != 1) return 0;

    const INT_PTR copied = RunDialog(mainDialog, kInstallDialog, DlgInstallProc);
    if (copied == kDialogFailedResult) {
        // The new directory is still empty and stays.
        ShowMessage(mainDialog, kDialogFailed, MB_ICONINFORMATION);
        return 0;
    }
    if (copied != 1) {
        RemoveInstallDir();
        return 0;
    }
    WriteInstallRecord(g_installDir);
    return 1;
}

int RunUninstall(HWND mainDialog)
{
    if (ShowMessage(mainDialog, kUninstallQuestion, MB_ICONQUESTION | MB_YESNO) != IDYES) return 0;
    RemoveInstallDir();
    DeleteInstallRecord();
    return 1;
}
