// Elevation on demand: the install and uninstall sequences run in an
// elevated instance of this executable when the record needs an
// administrator's rights that the launcher does not have.
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "../launcher/install_record.h"
#include "../launcher/launcher.h"
#include "../launcher/text.h"
#include "installer.h"
#include "texts.h"

bool g_startedForElevation = false;

namespace {

// Keeps the thread's messages flowing until `process` ends: the disabled
// main dialog still paints, and the desktop sees a responsive program. A
// WM_QUIT is kept for the caller's own loop.
void WaitWithMessages(HANDLE process)
{
    bool quit = false;
    int quitCode = 0;
    while (MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(message.wParam);
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    if (quit) PostQuitMessage(quitCode);
}

// The elevated instance's exit code, passed on when it is an outcome.
Outcome OutcomeOfExitCode(DWORD code)
{
    if (code >= 1 && code <= static_cast<DWORD>(kLastOutcome)) return static_cast<Outcome>(code);
    return Outcome::kFailed;
}

// Owns the process handle that ShellExecuteExW hands back.
struct StartedProcess {
    HANDLE handle = nullptr;
    ~StartedProcess()
    {
        if (handle != nullptr) CloseHandle(handle);
    }
};

// Initialises COM for the shell for as long as it lives.
struct ComForShell {
    const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    ~ComForShell()
    {
        if (initialised) CoUninitialize();
    }
};

// Starts this executable with the verb "runas" (the elevation prompt) and
// `parameters`; the process handle, or null with the error in `error`.
HANDLE StartElevated(HWND owner, const wchar_t* parameters, DWORD& error)
{
    const std::wstring executable = OwnExecutable();
    const std::wstring directory = CurrentDirectory();
    if (executable.empty() || directory.empty()) {
        error = GetLastError();
        return nullptr;
    }
    ComForShell com;
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    execute.hwnd = owner;
    execute.lpVerb = L"runas";
    execute.lpFile = executable.c_str();
    execute.lpParameters = parameters;
    execute.lpDirectory = directory.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&execute)) {
        error = GetLastError();
        return nullptr;
    }
    if (execute.hProcess == nullptr) error = ERROR_INVALID_HANDLE;
    return execute.hProcess;
}

}  // namespace

std::wstring CurrentDirectory()
{
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return {};
    std::wstring dir(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, dir.data());
    if (length == 0 || length >= size) return {};
    dir.resize(length);
    return dir;
}

std::wstring OwnExecutable()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool IsElevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool known = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != FALSE;
    CloseHandle(token);
    return known && elevation.TokenIsElevated != 0;
}

Outcome RunElevated(HWND mainDialog, const LaunchRequest& request)
{
    DWORD error = ERROR_SUCCESS;
    StartedProcess process;
    process.handle = StartElevated(mainDialog, ElevatedParameters(request).c_str(), error);
    if (process.handle == nullptr) {
        if (error == ERROR_CANCELLED) return Outcome::kDeclined;
        ShowMessage(mainDialog, kElevationFailed, MB_ICONINFORMATION);
        return Outcome::kElevationFailed;
    }
    // The elevated instance's windows may take the foreground from us.
    AllowSetForegroundWindow(GetProcessId(process.handle));
    if (mainDialog != nullptr) EnableWindow(mainDialog, FALSE);
    WaitWithMessages(process.handle);
    if (mainDialog != nullptr) {
        EnableWindow(mainDialog, TRUE);
        SetForegroundWindow(mainDialog);
    }
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.handle, &exitCode)) exitCode = static_cast<DWORD>(Outcome::kFailed);

    // What the instance did is in the record; this instance goes by it.
    g_installed = 0;
    g_installDir[0] = '\0';
    ReadInstallRecord(g_installed, g_installDir);
    return OutcomeOfExitCode(exitCode);
}
