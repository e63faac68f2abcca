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

// The install record must be writable before anything is made or copied: a
// copy that cannot be recorded is forgotten at the next start and can no
// longer be removed from the launcher. On Windows Vista and later only an
// elevated administrator may write the record, so the message says to start
// the launcher as one.
int RunInstall(HWND mainDialog)
{
    if (!CanWriteInstallRecord()) {
        ShowMessage(mainDialog, kRecordNotWritable, MB_ICONINFORMATION);
        return 0;
    }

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
    // The record failed after all (it was writable when the install began):
    // the copy is taken back, and the install has failed.
    if (!WriteInstallRecord(g_installDir)) {
        ShowMessage(mainDialog, kRecordNotWritable, MB_ICONINFORMATION);
        RemoveInstallDir();
        return 0;
    }
    return 1;
}

// As for the install, the record must be deletable before anything is
// removed. If the delete still fails after the removal, the record keeps the
// install: the launcher stays "installed", as the next start will find it,
// so that the uninstall can be run again once the record can be deleted.
int RunUninstall(HWND mainDialog)
{
    if (!CanWriteInstallRecord()) {
        ShowMessage(mainDialog, kRecordNotDeletable, MB_ICONINFORMATION);
        return 0;
    }
    if (ShowMessage(mainDialog, kUninstallQuestion, MB_ICONQUESTION | MB_YESNO) != IDYES) return 0;
    RemoveInstallDir();
    if (!DeleteInstallRecord()) {
        ShowMessage(mainDialog, kRecordNotDeletable, MB_ICONINFORMATION);
        return 0;
    }
    return 1;
}
