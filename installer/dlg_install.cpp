// The copy dialog DLG_INST: copies every copyable entry of the source
// directory into the install directory, one file-open or one block of 65,536
// bytes per posted step, paints the green progress bar and lets the user
// abort. Once everything is copied it writes the install record, and only
// then says that the install has finished. Ends with one of the kCopy...
// results (installer.h).
//
// Between two steps exactly one message of the thread is dispatched
// (PumpOneMessage), so the dialog stays alive while it copies. That, and
// every message box, re-enters this procedure: the abort question can open in
// the middle of a step, and while it is open the copy goes on and can even
// end. So every held resource is marked held or not, each ending releases
// only what is still held, and a step that arrives after an ending does
// nothing.
#include <cstring>
#include <string>
#include <vector>

#include "../launcher/install_record.h"
#include "../launcher/launcher.h"
#include "../launcher/text.h"
#include "../resources/resource.h"
#include "install_rules.h"
#include "installer.h"
#include "texts.h"
#include "uninstall_entry.h"

namespace {

// The controls' font on systems whose own font lacks Japanese (text.h).
HFONT g_font;

// Releases that font with the dialog.
void OnDestroy()
{
    if (g_font != nullptr) DeleteObject(g_font);
    g_font = nullptr;
}

// The copy in progress; there is at most one copy dialog at a time. Files
// are searched, opened and created through the wide functions, so every
// file keeps its own name whatever the ANSI code page can hold; the install
// directory, an ANSI path that names its directory exactly, is taken in its
// UTF-16 form for that.
struct CopyState {
    HANDLE search = INVALID_HANDLE_VALUE;  // over the source directory
    WIN32_FIND_DATAW entry{};              // the entry being copied
    std::wstring installDir;               // the install directory, UTF-16
    char* buffer = nullptr;                // kCopyBlockSize bytes
    HFILE source = 0;                      // 0 when not held
    HFILE destination = 0;                 // 0 when not held
    uint64_t copied = 0;                   // bytes written so far
    bool running = false;                  // between the start and an ending
    bool recorded = false;                 // the install record was written
};

CopyState g_copy;

// How the running copy dialog ended; the hidden dialog's loop waits for it.
bool g_copyEnded = false;
INT_PTR g_copyResult = kCopyFailed;

constexpr COLORREF kBarColour = RGB(0, 255, 0);

// ---- Holding and releasing ------------------------------------------------

char* TakeCopyBuffer()
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, kCopyBlockSize);
    if (memory == nullptr) return nullptr;
    auto* pointer = static_cast<char*>(GlobalLock(memory));
    if (pointer == nullptr) GlobalFree(memory);
    return pointer;
}

void ReleaseBuffer()
{
    if (g_copy.buffer == nullptr) return;
    HGLOBAL memory = GlobalHandle(g_copy.buffer);
    GlobalUnlock(memory);
    GlobalFree(memory);
    g_copy.buffer = nullptr;
}

void ReleaseFile(HFILE& file)
{
    if (file == 0) return;
    _lclose(file);
    file = 0;
}

void ReleaseSearch()
{
    if (g_copy.search == INVALID_HANDLE_VALUE) return;
    FindClose(g_copy.search);
    g_copy.search = INVALID_HANDLE_VALUE;
}

// Releases whatever is still held, in the order copy buffer, source file,
// destination file, source search.
void ReleaseEverything()
{
    ReleaseBuffer();
    ReleaseFile(g_copy.source);
    ReleaseFile(g_copy.destination);
    ReleaseSearch();
}

// Ends the dialog, modal or hidden, with `result`.
void EndCopyDialog(HWND dialog, INT_PTR result)
{
    g_copyEnded = true;
    g_copyResult = result;
    EndDialog(dialog, result);
}

// Shows the ending's report, then releases and ends the dialog.
void EndCopy(HWND dialog, const char* report, INT_PTR result)
{
    g_copy.running = false;
    ShowMessage(dialog, report, MB_ICONINFORMATION);
    ReleaseEverything();
    EndCopyDialog(dialog, result);
}

// A failure that ends the copy: its report, and the outcome it gives.
void FailCopy(HWND dialog, const char* report, Outcome failure)
{
    g_copyFailure = failure;
    EndCopy(dialog, report, kCopyFailed);
}

// ---- Files ----------------------------------------------------------------
//
// The files are opened with CreateFileW and handled as
// HFILEs by _lread, _lwrite and _lclose. OpenFile itself keeps its path in
// an OFSTRUCT of 128 bytes and fails for any longer path, although the
// install directory may be up to 251 characters long; it also searches the
// Windows and system directories for a bare name, while the source file must
// come from the source directory only. A source file is read and shared
// for reading only, so no other program changes it while it is copied; a
// copy is made, or emptied, and opened for writing only.

HFILE AsHfile(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? HFILE_ERROR : static_cast<HFILE>(reinterpret_cast<INT_PTR>(handle));
}

HFILE OpenSourceFile(const wchar_t* name)
{
    return AsHfile(
        CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

HFILE CreateDestinationFile(const wchar_t* path)
{
    return AsHfile(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Advances the source search to the next copyable entry. Returns false when
// the search is exhausted.
bool NextCopyableEntry()
{
    while (FindNextFileW(g_copy.search, &g_copy.entry) == TRUE) {
        if (IsCopyableEntry(g_copy.entry.dwFileAttributes)) return true;
    }
    return false;
}

// ---- Steps ----------------------------------------------------------------

// Everything is copied: the install is finished once it is recorded, with its
// entry in the list of installed programs. A record or entry that cannot be
// written is said by the sequence, which takes the copy back; what was
// written of them goes with it.
void RecordCopy(HWND dialog)
{
    if (!WriteInstallRecord(g_installDir) || !WriteUninstallEntry(g_installDir, g_copy.copied)) {
        DeleteUninstallEntry();
        DeleteInstallRecord();
        g_copy.running = false;
        ReleaseEverything();
        EndCopyDialog(dialog, kCopyNotRecorded);
        return;
    }
    g_copy.recorded = true;
    EndCopy(dialog, kInstallFinished, kCopyRecorded);
}

void Post(HWND dialog, UINT step)
{
    PostMessageA(dialog, step, 0, 0);
}

void OnInitDialog(HWND dialog)
{
    CentreInstallerDialog(dialog);
    g_copy = CopyState{};
    g_copyEnded = false;
    g_copyFailure = Outcome::kCopyFailed;
    g_copy.installDir = WidePathFromAnsi(g_installDir);

    g_copy.search = FindFirstFileW(L"*.*", &g_copy.entry);
    if (g_copy.search == INVALID_HANDLE_VALUE) return FailCopy(dialog, kNoFilesToInstall, Outcome::kNoFilesToInstall);
    if (!IsCopyableEntry(g_copy.entry.dwFileAttributes) && !NextCopyableEntry())
        return FailCopy(dialog, kNoFilesToInstall, Outcome::kNoFilesToInstall);

    g_copy.buffer = TakeCopyBuffer();
    if (g_copy.buffer == nullptr) return FailCopy(dialog, kNotEnoughMemory, Outcome::kFailed);

    g_copy.running = true;
    PumpOneMessage();
    g_copy.copied = 0;
    Post(dialog, WM_COPY_OPEN);
}

void OnCopyOpen(HWND dialog)
{
    if (!g_copy.running) return;
    g_copy.source = OpenSourceFile(g_copy.entry.cFileName);
    if (g_copy.source == HFILE_ERROR) {
        g_copy.source = 0;
        return FailCopy(dialog, kInstallFailed, Outcome::kCopyFailed);
    }
    // A destination path that does not fit its buffer cannot be created: the
    // step fails like a copy that cannot be created.
    wchar_t destinationPath[kPathSize];
    if (!g_copy.installDir.empty() &&
        JoinPath(destinationPath, kPathSize, g_copy.installDir.c_str(), g_copy.entry.cFileName))
        g_copy.destination = CreateDestinationFile(destinationPath);
    else
        g_copy.destination = HFILE_ERROR;
    if (g_copy.destination == HFILE_ERROR) {
        g_copy.destination = 0;
        ReleaseFile(g_copy.source);
        return FailCopy(dialog, kInstallFailed, Outcome::kCopyFailed);
    }
    PumpOneMessage();
    Post(dialog, WM_COPY_BLOCK);
}

void OnCopyBlock(HWND dialog)
{
    if (!g_copy.running) return;
    const UINT read = _lread(g_copy.source, g_copy.buffer, kCopyBlockSize);
    if (read == static_cast<UINT>(HFILE_ERROR)) return FailCopy(dialog, kInstallFailed, Outcome::kCopyFailed);

    if (read == 0) {
        ReleaseFile(g_copy.source);
        ReleaseFile(g_copy.destination);
        if (!NextCopyableEntry()) return RecordCopy(dialog);
        PumpOneMessage();
        Post(dialog, WM_COPY_OPEN);
        return;
    }

    // A write fails with HFILE_ERROR, or takes fewer bytes than it was given
    // when the disk fills up part-way through the block: either leaves a cut
    // copy, so the copy has failed.
    const UINT written = _lwrite(g_copy.destination, g_copy.buffer, read);
    if (written != read) return FailCopy(dialog, kInstallFailed, Outcome::kCopyFailed);
    g_copy.copied += written;
    PaintProgress(dialog);
    PumpOneMessage();
    Post(dialog, WM_COPY_BLOCK);
}

// The stop button: asks, and on Yes releases what is still held and ends
// with 0. While the question is open the copy goes on; if it ends meanwhile,
// a Yes still ends the dialog as aborted, and that later end decides: a
// record written meanwhile is deleted again with the copy.
void OnStop(HWND dialog)
{
    if (ShowMessage(dialog, kAbortQuestion, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) != IDYES) return;
    g_copy.running = false;
    if (g_copy.recorded && DeleteUninstallEntry() && DeleteInstallRecord()) g_copy.recorded = false;
    ReleaseEverything();
    // A record that could not be deleted keeps the install: it stays.
    EndCopyDialog(dialog, g_copy.recorded ? kCopyRecorded : kCopyAborted);
}

// The copy dialog's template as a resource holds it, with WS_VISIBLE taken
// out of its style; empty when it cannot be had. An extended template
// (DLGTEMPLATEEX: version 1, signature 0xFFFF) keeps its style at byte 12,
// a plain DLGTEMPLATE at byte 0.
std::vector<BYTE> HiddenCopyTemplate()
{
    const HRSRC found = FindResourceW(g_instance, kInstallDialog, MAKEINTRESOURCEW(5));  // RT_DIALOG
    const HGLOBAL loaded = found != nullptr ? LoadResource(g_instance, found) : nullptr;
    const auto* bytes = loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    const DWORD size = found != nullptr ? SizeofResource(g_instance, found) : 0;
    if (bytes == nullptr || size < 16) return {};
    std::vector<BYTE> copy(bytes, bytes + size);
    WORD version = 0, signature = 0;
    std::memcpy(&version, copy.data(), sizeof version);
    std::memcpy(&signature, copy.data() + 2, sizeof signature);
    const std::size_t styleAt = version == 1 && signature == 0xFFFF ? 12 : 0;
    DWORD style = 0;
    std::memcpy(&style, copy.data() + styleAt, sizeof style);
    style &= ~static_cast<DWORD>(WS_VISIBLE);
    std::memcpy(copy.data() + styleAt, &style, sizeof style);
    return copy;
}

}  // namespace

Outcome g_copyFailure = Outcome::kCopyFailed;

INT_PTR RunHiddenCopyDialog()
{
    std::vector<BYTE> hidden = HiddenCopyTemplate();
    if (hidden.empty()) return -1;
    const HWND dialog = CreateDialogIndirectParamW(g_instance, reinterpret_cast<const DLGTEMPLATE*>(hidden.data()),
                                                   nullptr, DlgInstallProc, 0);
    if (dialog == nullptr) return -1;
    MSG message;
    while (!g_copyEnded && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DestroyWindow(dialog);
    return g_copyEnded ? g_copyResult : kCopyFailed;
}

// Dispatches at most one waiting message of the thread, untranslated and
// without the dialog's keyboard handling.
void PumpOneMessage()
{
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

namespace {

void PaintProgressInto(HDC dc, const RECT& client, uint64_t copied, uint64_t total)
{
    HBRUSH brush = CreateSolidBrush(kBarColour);
    HGDIOBJ previous = SelectObject(dc, brush);
    const LONG width = ProgressBarWidth(client.right, copied, total);
    PatBlt(dc, client.left + 1, client.top + 1, width, client.bottom - 2, PATCOPY);
    SelectObject(dc, previous);
    DeleteObject(brush);
}

}  // namespace

void PaintProgress(HWND dialog)
{
    HWND bar = GetDlgItem(dialog, IDC_PROGRESS);
    RECT client{};
    GetClientRect(bar, &client);
    HDC dc = GetDC(bar);
    PaintProgressInto(dc, client, g_copy.copied, g_totalSourceSize);
    ReleaseDC(bar, dc);
}

extern "C" __declspec(dllexport) INT_PTR CALLBACK DlgInstallProc(HWND dialog, UINT message, WPARAM wParam,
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
    case WM_COPY_OPEN:
        OnCopyOpen(dialog);
        return TRUE;
    case WM_COPY_BLOCK:
        OnCopyBlock(dialog);
        return TRUE;
    case WM_COMMAND:
        if (wParam != IDC_INSTALL_STOP) return FALSE;
        OnStop(dialog);
        return TRUE;
    default:
        return FALSE;
    }
}
