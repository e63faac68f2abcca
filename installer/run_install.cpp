// The install and uninstall sequences behind the main dialog's button 200.
#include "../launcher/install_record.h"
#include "../launcher/launcher.h"
#include "../launcher/text.h"
#include "../resources/resource.h"
#include "installer.h"
#include "destination.h"
#include "texts.h"
#include "uninstall_entry.h"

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

namespace {

// Whether a record operation that failed with `error` can be retried by an
// elevated instance: access was denied, and this instance is neither elevated
// already nor started for elevation (so no instance starts another).
bool ShouldElevate(LONG error)
{
    return error == ERROR_ACCESS_DENIED && !g_startedForElevation && !IsElevated();
}

// The first error of two registry checks, ERROR_SUCCESS when both pass.
LONG FirstError(LONG first, LONG second)
{
    return first != ERROR_SUCCESS ? first : second;
}

}  // namespace

namespace {

// The destination dialog: kInstalled once a new install directory exists.
Outcome ChooseInDialog(HWND mainDialog)
{
    switch (RunDialog(mainDialog, kSelectDialog, DlgSelectProc)) {
    case 1:
        return Outcome::kInstalled;
    case kDialogFailedResult:
        ShowMessage(mainDialog, kDialogFailed, MB_ICONINFORMATION);
        return Outcome::kFailed;
    default:
        return g_nothingToInstall ? Outcome::kNoFilesToInstall : Outcome::kDeclined;
    }
}

// The directory that a command line names, or with /quiet alone the one
// the dialog would propose, through the dialog's checks and without its
// question: kInstalled once the new install directory exists.
Outcome ChooseUnattended(const LaunchRequest& request)
{
    Refusal refused;
    if (!MeasureSource()) {
        refused = {Outcome::kNoFilesToInstall, kNoFilesToInstall};
    } else {
        refused = CheckChosenDirectory(request.hasDirectory ? request.directory : DefaultInstallDirectory());
        if (!refused) refused = CreateInstallDirectory();
    }
    if (!refused) return Outcome::kInstalled;
    ShowMessage(nullptr, refused.text, MB_ICONINFORMATION);
    return refused.outcome;
}

// The copy dialog, modal; with /quiet hidden, from a copy of its template
// without WS_VISIBLE, driven by a loop of our own until it ends.
INT_PTR RunCopyDialog(HWND owner)
{
    if (!g_quiet) return RunDialog(owner, kInstallDialog, DlgInstallProc);
    return RunHiddenCopyDialog();
}

}  // namespace

// The install record, and the entry in the list of installed programs that
// goes with it, must be writable before anything is made or copied: a
// copy that cannot be recorded is forgotten at the next start and can no
// longer be removed from the launcher. On Windows Vista and later only an
// elevated administrator may write the record: the sequence then runs in an
// elevated instance, and where that is not possible the message says to
// start the launcher as administrator. The copy dialog writes the record
// before it says that the install has finished.
Outcome RunInstall(HWND mainDialog, const LaunchRequest& request)
{
    const LONG access = FirstError(CheckInstallRecordWritable(), CheckUninstallEntryWritable());
    if (access != ERROR_SUCCESS) {
        if (ShouldElevate(access)) return RunElevated(mainDialog, request);
        ShowMessage(mainDialog, kRecordNotWritable, MB_ICONINFORMATION);
        return Outcome::kRecordNotWritable;
    }

    const bool unattended = request.hasDirectory || request.quiet;
    const Outcome chosen = unattended ? ChooseUnattended(request) : ChooseInDialog(mainDialog);
    if (chosen != Outcome::kInstalled) return chosen;

    switch (RunCopyDialog(mainDialog)) {
    case kCopyRecorded:
        g_installed = 1;
        return Outcome::kInstalled;
    case kDialogFailedResult:
        // The new directory is still empty and stays.
        ShowMessage(mainDialog, kDialogFailed, MB_ICONINFORMATION);
        return Outcome::kFailed;
    case kCopyNotRecorded:
        // The record failed after all (it was writable when the install
        // began): the copy is taken back, and the install has failed.
        ShowMessage(mainDialog, kRecordNotWritable, MB_ICONINFORMATION);
        RemoveInstallDir();
        return Outcome::kRecordNotWritable;
    case kCopyAborted:
        RemoveInstallDir();
        return Outcome::kAborted;
    default:
        RemoveInstallDir();
        return g_copyFailure;
    }
}

// As for the install, the record must be deletable before anything is
// removed. If the delete still fails after the removal, the record keeps the
// install: the launcher stays "installed", as the next start will find it,
// so that the uninstall can be run again once the record can be deleted.
// The entry in the list of installed programs goes first, so that one that
// cannot be removed also leaves the record, and the uninstall can be run
// again; a missing entry is as good as a removed one.
Outcome RunUninstall(HWND mainDialog, const LaunchRequest& request)
{
    const LONG access = FirstError(CheckInstallRecordDeletable(), CheckUninstallEntryDeletable());
    if (access != ERROR_SUCCESS) {
        if (ShouldElevate(access)) return RunElevated(mainDialog, request);
        ShowMessage(mainDialog, kRecordNotDeletable, MB_ICONINFORMATION);
        return Outcome::kRecordNotWritable;
    }
    if (!g_quiet && ShowMessage(mainDialog, kUninstallQuestion, MB_ICONQUESTION | MB_YESNO) != IDYES)
        return Outcome::kDeclined;
    // An instance that runs the uninstall alone ends with it, and may run
    // from the directory it removes.
    if (mainDialog == nullptr) MoveOwnExecutableOut();
    RemoveInstallDir();
    if (!DeleteUninstallEntry() || !DeleteInstallRecord()) {
        ShowMessage(mainDialog, kRecordNotDeletable, MB_ICONINFORMATION);
        return Outcome::kRecordNotWritable;
    }
    g_installed = 0;
    return Outcome::kRemoved;
}

Outcome RunInstallAlone(const LaunchRequest& request)
{
    if (g_installed != 0) {
        ShowMessage(nullptr, kAlreadyInstalled, MB_ICONINFORMATION);
        return Outcome::kAlreadyInstalled;
    }
    return RunInstall(nullptr, request);
}

Outcome RunUninstallAlone(const LaunchRequest& request)
{
    if (g_installed == 0) {
        ShowMessage(nullptr, kNotInstalled, MB_ICONINFORMATION);
        return Outcome::kNotInstalled;
    }
    LeaveInstallDir();
    return RunUninstall(nullptr, request);
}
