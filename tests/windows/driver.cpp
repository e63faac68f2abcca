// driver.cpp - starting, watching and driving Windows programs from a test.
#include "driver.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace driver {

namespace {

// Upper limit for each message sent to another program's window, so a hung window delays the test
// instead of blocking it.
constexpr UINT kMessageTimeoutMs = 5000;
constexpr int kMessageBoxTextId = 0xFFFF;
constexpr DWORD kIconWaitMs = 3000;
constexpr wchar_t kUnixEnv[] = L"Z:\\usr\\bin\\env";


// Expects an absolute Unix path, since Wine maps drive Z: to the Unix root: "/opt/a.exe" becomes
// "Z:\opt\a.exe". A path without the leading slash would give "Z:opt\a.exe", which is relative to
// the current directory of that drive.
std::wstring WindowsPathOf(const char* unixPath)
{
    std::wstring path = L"Z:" + Widen(unixPath);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// The Unix name of a Windows path, as Wine maps it; empty when it has none.
std::string UnixFileName(const std::wstring& path)
{
    using UnixName = char*(CDECL*)(const wchar_t*);
    // Looked up at run time because only Wine's kernel32 exports this function; a direct import
    // would fail to resolve on Windows. The step through void* avoids a warning about casting
    // between unrelated function types.
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) return {};
    char* name = unixName(path.c_str());
    if (name == nullptr) return {};
    std::string text = name;
    // Wine allocates the name on the process heap and leaves freeing it to the caller, so it is
    // copied into the string first.
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// The exit status that StartUnderWine kept for a program whose standard
// error goes to `standardErrorFile`, once the program has ended.
std::optional<DWORD> KeptExitStatus(const std::wstring& standardErrorFile)
{
    const auto text = ReadFileBytes(ExitStatusFile(standardErrorFile));
    // The shell writes the number followed by a newline, so a newline at the end shows that the
    // number before it is complete. Callers can therefore poll while the file is still missing or
    // empty.
    if (!text || text->empty() || text->back() != '\n') return std::nullopt;  // not (yet) written whole
    // std::stoul stops at the newline, so "3\n" gives 3.
    return static_cast<DWORD>(std::stoul(*text));
}

// Quotes one argument of a command line the way CommandLineToArgvW reads it.
std::wstring Quoted(const std::wstring& argument)
{
    // An empty argument needs quotes too, otherwise it would vanish from the command line and
    // shift those after it.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    // Length of the current run of backslashes. It is held back because what has to be written
    // depends on the character that follows the run.
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote the run is doubled and one more backslash escapes the quote itself;
        // before any other character backslashes are literal. One backslash followed by a quote is
        // thus written as three backslashes and the quote.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // A run at the end stands before the closing quote, so it is doubled as well; otherwise "C:\my
    // dir\" would have its closing quote read as an escaped one.
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// The id of the running process whose image is `image`, if there is one.
std::optional<DWORD> ProcessWithImage(const std::wstring& image)
{
    const std::vector<DWORD> found = ProcessesWithImage(image);
    if (found.empty()) return std::nullopt;
    // When several processes run the same image, this is the first one in the snapshot.
    return found.front();
}

// Starts `program` with `arguments` directly (as this process's child), with
// Wine's limited token: the linked token of this process's full one, as
// Windows gives a standard user's programs. The environment is this
// process's with `environment` added.
PROCESS_INFORMATION StartWithLimitedToken(const std::wstring& program, const std::vector<std::wstring>& arguments,
                                          const std::wstring& directory,
                                          const std::vector<std::pair<std::wstring, std::wstring>>& environment)
{
    PROCESS_INFORMATION info{};
    HANDLE full = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &full)) {
        ADD_FAILURE() << "OpenProcessToken failed: error " << GetLastError();
        return info;
    }
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    const bool haveLinked = GetTokenInformation(full, TokenLinkedToken, &linked, sizeof linked, &size) != FALSE;
    CloseHandle(full);
    if (!haveLinked) {
        ADD_FAILURE() << "no linked token: error " << GetLastError();
        return info;
    }
    // A process can only be created from a primary token, so the linked token is duplicated as one
    // whatever its own type is.
    HANDLE primary = nullptr;
    const bool duplicated = DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                                             TokenPrimary, &primary) != FALSE;
    CloseHandle(linked.LinkedToken);
    if (!duplicated) {
        ADD_FAILURE() << "DuplicateTokenEx failed: error " << GetLastError();
        return info;
    }
    // The process is created with a null environment block and so inherits this process's
    // variables. They are set here just for the call and removed below, so that programs started
    // later do not inherit them.
    for (const auto& [name, value] : environment) SetEnvironmentVariableW(name.c_str(), value.c_str());
    // No application name is passed, so the system takes the program from the first word of the
    // command line. Quoting keeps a path with spaces in one piece.
    std::string commandLine = Narrow(Quoted(program));
    for (const std::wstring& argument : arguments) commandLine += " " + Narrow(Quoted(argument));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessAsUserA(primary, nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              Narrow(directory).c_str(), &startup, &info)) {
        ADD_FAILURE() << "CreateProcessAsUserA failed: error " << GetLastError();
        // A null hProcess is how the caller recognises failure, which has already been reported
        // here.
        info = {};
    }
    for (const auto& [name, value] : environment) SetEnvironmentVariableW(name.c_str(), nullptr);
    CloseHandle(primary);
    // Only the process handle is passed on, and the caller has to close it.
    if (info.hThread != nullptr) CloseHandle(info.hThread);
    return info;
}

bool HasItems(HWND dialog, std::initializer_list<int> ids)
{
    for (int id : ids)
        if (GetDlgItem(dialog, id) == nullptr) return false;
    return true;
}

// The main dialog is recognised by its controls rather than its title: 100, 200 and 300 must all
// exist.
bool IsMainDialog(HWND window) { return HasItems(window, {100, 200, 300}); }

// A message box: the standard dialog class with the text static 0xFFFF and
// no control numbered like those of the launcher's own dialogs (100-999).
bool IsMessageBox(HWND window)
{
    if (GetDlgItem(window, kMessageBoxTextId) == nullptr) return false;
    bool ownControls = false;
    // The callback is a plain function pointer and cannot capture, so the flag travels through the
    // LPARAM. The walk covers nested children as well as direct ones.
    EnumChildWindows(
        window,
        [](HWND child, LPARAM found) -> BOOL {
            const int id = GetDlgCtrlID(child);
            if (id >= 100 && id <= 999) *reinterpret_cast<bool*>(found) = true;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&ownControls));
    return !ownControls;
}

// What was true of one child window when Children looked at it; nothing here follows later
// changes.
struct ChildControl {
    HWND window;
    int id;
    std::wstring className;
    LONG style;
    bool visible;
};

std::vector<ChildControl> Children(HWND parent)
{
    std::vector<HWND> windows;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    std::vector<ChildControl> children;
    for (HWND child : windows) {
        // EnumChildWindows also reports children of children, and only direct children are wanted.
        if (GetParent(child) != parent) continue;
        children.push_back({child, GetDlgCtrlID(child), ClassName(child), GetWindowLongW(child, GWL_STYLE),
                            IsWindowVisible(child) != FALSE});
    }
    return children;
}

// Runs paint(memoryDc, screenDc, pixels) on a memory DC that holds a
// top-down 32-bit DIB of `width` x `height`, then returns its pixels as
// 0x00RRGGBB (empty when the DIB cannot be made).
template <class Paint>
std::vector<uint32_t> PaintIntoDib(int width, int height, const Paint& paint)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    // Will point into memory that belongs to the bitmap, so the pixels must be copied out before
    // DeleteObject.
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<uint32_t> result;
    if (bitmap != nullptr) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        auto* pixels = static_cast<uint32_t*>(bits);
        paint(memory, screen, pixels);
        // GDI may batch drawing calls. Without the flush, reading the bits directly could miss the
        // last of them.
        GdiFlush();
        // At 32 bits per pixel the rows have no padding, so the image is one block of width *
        // height values.
        result.assign(pixels, pixels + static_cast<size_t>(width) * height);
        // The top byte is not part of the colour and drawing may leave anything in it. Clearing it
        // lets two images be compared with ==.
        for (uint32_t& p : result) p &= 0xFFFFFF;
        // A bitmap cannot be deleted while it is selected into a DC, so the previous one goes back
        // first.
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return result;
}

// Draws `icon` at `width` x `height` on a background of `background`
// (0x00RRGGBB) and returns the pixels.
std::vector<uint32_t> RenderIcon(HICON icon, int width, int height, uint32_t background)
{
    // The background is written straight into the DIB before drawing, so it shows wherever the
    // icon is transparent, just as the dialog's background does behind the real control.
    return PaintIntoDib(width, height, [&](HDC memory, HDC, uint32_t* pixels) {
        std::fill(pixels, pixels + width * height, background);
        DrawIconEx(memory, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
    });
}

// Tells which standard icon the box's icon control shows on the screen.
BoxIcon DetectIcon(HWND box)
{
    // None means there is no visible icon control or it reports no icon; Unknown means an icon is
    // there but matched no standard one in time. The identification itself compares pixels,
    // because the handle is only checked for being nonzero.
    const std::vector<ChildControl> children = Children(box);
    const auto icon = std::find_if(children.begin(), children.end(), [](const ChildControl& c) {
        // The low bits of a static's style hold a type number rather than separate flags, so they
        // are masked out and compared as a whole.
        return _wcsicmp(c.className.c_str(), L"Static") == 0 && (c.style & SS_TYPEMASK) == SS_ICON;
    });
    if (icon == children.end() || !icon->visible) return BoxIcon::None;
    DWORD_PTR handle = 0;
    SendMessageTimeoutW(icon->window, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &handle);
    if (handle == 0) return BoxIcon::None;

    // The corner of the control shows the box's background, which the
    // standard icons leave clear. The box may still be painting: look again
    // for a while before calling the icon unknown.
    const struct {
        LPCWSTR id;
        BoxIcon icon;
    } standard[] = {{MAKEINTRESOURCEW(32516) /* IDI_INFORMATION */, BoxIcon::Information},
                    {MAKEINTRESOURCEW(32514) /* IDI_QUESTION */, BoxIcon::Question},
                    {MAKEINTRESOURCEW(32515) /* IDI_WARNING */, BoxIcon::Warning},
                    {MAKEINTRESOURCEW(32513) /* IDI_ERROR */, BoxIcon::Error}};
    const auto known = PollFor(kIconWaitMs, [&]() -> std::optional<BoxIcon> {
        // Captured anew on each attempt, so a box that was half painted the first time can still
        // match later. The control must be uncovered on the screen, since the screen itself is
        // copied.
        const ScreenPixels shown = CaptureScreen(ClientRectOnScreen(icon->window));
        if (shown.width == 0 || shown.height == 0) return std::nullopt;
        const uint32_t background = shown.At(0, 0);
        for (const auto& candidate : standard) {
            // Icons loaded with a null instance are shared system icons and must not be destroyed,
            // so loading them on each attempt leaks nothing.
            HICON reference = LoadIconW(nullptr, candidate.id);
            // The match is exact: same size, same background and every pixel equal. That is why
            // the reference is drawn at the captured size on the captured background.
            if (RenderIcon(reference, shown.width, shown.height, background) == shown.pixels) return candidate.icon;
        }
        return std::nullopt;
    });
    return known.value_or(BoxIcon::Unknown);
}

}  // namespace

// ---- Build products ---------------------------------------------------------

std::wstring LauncherProgram() { return WindowsPathOf(M42_LAUNCHER_PATH); }
std::wstring EngineProgram() { return WindowsPathOf(M42_ENGINE_PATH); }
std::wstring BuildProgram(const char* unixPath) { return WindowsPathOf(unixPath); }

// ---- Folders ----------------------------------------------------------------

TempFolder::TempFolder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Shared by all folders of this process. Together with the process id it keeps names apart,
    // also between test programs running at once: the third folder of process 40 ends in
    // "m42-test-40-3".
    static unsigned counter = 0;
    for (;;) {
        path_ = std::wstring(temp) + L"m42-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++counter);
        if (CreateDirectoryW(path_.c_str(), nullptr)) return;
        // Only a name that is already taken, such as a folder left by an earlier process with the
        // same id, is worth another number. Any other error would repeat forever, so it is
        // reported and ends the loop.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            ADD_FAILURE() << "cannot create " << Narrow(path_) << ": error " << GetLastError();
            return;
        }
    }
}

TempFolder::~TempFolder() { DeleteTree(path_); }

// Overwrites an existing target. A failure is reported here, so callers only have to stop.
bool CopyInto(const std::wstring& from, const std::wstring& to)
{
    if (CopyFileW(from.c_str(), to.c_str(), FALSE)) return true;
    ADD_FAILURE() << "cannot copy " << Narrow(from) << " to " << Narrow(to) << ": error " << GetLastError();
    return false;
}

// Replaces the whole file. Unlike CopyInto it does not report a failure itself, so the caller must
// check the result.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // A write that stored only part of the bytes counts as a failure.
    return ok && written == bytes.size();
}

// Sharing for writing lets the file be read while another program still has it open, which polling
// relies on. The content may therefore be incomplete, and callers check for that themselves. No
// value means the file could not be opened; an empty file gives an empty string.
std::optional<std::string> ReadFileBytes(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read != 0) bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

// Empties the folder depth first, because RemoveDirectoryW only removes empty folders. Errors are
// ignored: whatever cannot be deleted stays behind.
void DeleteTree(const std::wstring& path)
{
    // An empty path would turn the search pattern into "\*", the root of the current drive.
    if (path.empty()) return;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // Following these two entries would recurse into the folder itself or climb into its
            // parent.
            if (name == L"." || name == L"..") continue;
            const std::wstring full = path + L"\\" + name;
            // DeleteFileW refuses read-only files, so the attributes are reset first. The
            // directory test below uses the attributes found by the search, which this call does
            // not change.
            SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteTree(full);
            else
                DeleteFileW(full.c_str());
        } while (FindNextFileW(search, &entry));
        // Closed before the folder is removed, because an open search handle keeps the folder in
        // use.
        FindClose(search);
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(path.c_str());
}

// ---- Starting the launcher --------------------------------------------------

namespace {

// Makes the source folder with the program, the engine and the files that
// `options` ask for; the program's path, empty on failure.
std::wstring PrepareSourceFolder(const LaunchOptions& options, const std::wstring& sourceFolder)
{
    if (!CreateDirectoryW(sourceFolder.c_str(), nullptr)) {
        ADD_FAILURE() << "cannot create " << Narrow(sourceFolder);
        return {};
    }
    const std::wstring program = sourceFolder + L"\\" + options.programName;
    if (!CopyInto(options.program, program)) return {};
    // The engine is copied under this fixed name, whatever its build product is called.
    if (options.withEngine && !CopyInto(EngineProgram(), sourceFolder + L"\\KEL.EXE")) return {};
    for (const auto& [name, contents] : options.files) {
        const std::wstring path = sourceFolder + L"\\" + name;
        // A name may contain a folder, as in "DATA\A.TXT", for which "DATA" is made first.
        // CreateDirectoryW creates just the last part of a path, so a deeper folder needs its
        // parents to exist already. The result is ignored because an earlier file may have made
        // the same folder.
        const size_t slash = name.rfind(L'\\');
        if (slash != std::wstring::npos)
            CreateDirectoryW((sourceFolder + L"\\" + name.substr(0, slash)).c_str(), nullptr);
        // A file that cannot be written fails the test but does not stop the start.
        if (!WriteFileBytes(path, contents)) ADD_FAILURE() << "cannot write " << Narrow(path);
    }
    return program;
}

}  // namespace

// On any failure this reports and returns early without a process handle. The object stays usable:
// its methods check process_ before they use it.
Launcher::Launcher(const LaunchOptions& options)
{
    std::wstring program;
    // Without a folder to start in, a fresh one is filled with the program and its files. With
    // one, nothing is copied and the program must already be there.
    if (options.startIn.empty()) {
        sourceFolder_ = root_.File(L"CD");
        program = PrepareSourceFolder(options, sourceFolder_);
    } else {
        sourceFolder_ = options.startIn;
        // A drive root already ends in a backslash: "D:\" and "A.EXE" must give "D:\A.EXE". A
        // doubled separator would also defeat the search by image below, which compares paths as
        // text.
        const bool endsInSeparator = sourceFolder_.back() == L'\\';
        program = sourceFolder_ + (endsInSeparator ? L"" : L"\\") + options.programName;
    }
    if (program.empty()) return;

    auto environment = options.environment;
    // Names the file that WaitForEngineRecord later polls.
    environment.emplace_back(L"M42_KEL_RECORD", RecordFile());
    job_ = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Closing the last handle of the job ends every process in it, so nothing outlives the test
    // program even if it dies before the destructor runs.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    const std::wstring directory = options.currentDirectory.empty() ? sourceFolder_ : options.currentDirectory;
    if (options.limitedToken) {
        // This program is a direct child, so its handle comes back at once and no search by image
        // is needed. The locale and the standard error file of the options play no part on this
        // path.
        const PROCESS_INFORMATION info = StartWithLimitedToken(program, options.arguments, directory, environment);
        if (info.hProcess == nullptr) return;
        process_ = info.hProcess;
        processId_ = info.dwProcessId;
        if (!AssignProcessToJobObject(job_, process_))
            ADD_FAILURE() << "AssignProcessToJobObject failed: error " << GetLastError();
        return;
    }
    standardErrorFile_ = options.standardErrorFile;
    if (!StartUnderWine(program, options.arguments, directory, options.locale, environment, standardErrorFile_))
        return;

    // The program is not this process's child (see StartUnderWine): find it
    // by its image, then hold it and whatever it starts in a job. One whose
    // exit status is kept may have ended before it is found (id 0).
    const auto id = PollFor(kDefaultWaitMs, [this, &program]() -> std::optional<DWORD> {
        // The running process is looked for before the kept status, so a program that is still
        // alive is held by its handle.
        if (auto found = ProcessWithImage(program)) return found;
        if (!standardErrorFile_.empty() && KeptExitStatus(standardErrorFile_)) return 0;
        return std::nullopt;
    });
    // The program has already ended. process_ stays null, and WaitForExit takes the code from the
    // status file instead.
    if (id == 0u) return;
    if (!id) {
        ADD_FAILURE() << Narrow(program) << " did not start, or ended at once";
        return;
    }
    // SYNCHRONIZE serves the waits, PROCESS_TERMINATE and PROCESS_SET_QUOTA are required for
    // putting the process into a job, and the limited query right is enough for reading its exit
    // code.
    process_ = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_SET_QUOTA |
                               PROCESS_SET_INFORMATION,
                           FALSE, *id);
    if (process_ == nullptr) {
        ADD_FAILURE() << "cannot open process " << *id << ": error " << GetLastError();
        return;
    }
    processId_ = *id;
    if (!AssignProcessToJobObject(job_, process_))
        ADD_FAILURE() << "AssignProcessToJobObject failed: error " << GetLastError();
}

Launcher::~Launcher()
{
    if (process_ != nullptr) {
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            TerminateJobObject(job_, 1);
            // Covers the case where the process could not be put into the job and so was not ended
            // with it.
            TerminateProcess(process_, 1);
            // Termination is asynchronous; the wait lets the process really end, but for ten
            // seconds at most.
            WaitForSingleObject(process_, 10000);
        }
        CloseHandle(process_);
    }
    if (job_ != nullptr) {
        // Runs even when the program has ended by itself, because processes it started may still
        // be alive in the job.
        TerminateJobObject(job_, 1);  // whatever it started
        CloseHandle(job_);
    }
}

// Looks at visible top-level windows of the standard dialog class "#32770", which message boxes
// use too, so `matches` has to tell them apart. Returns null after reporting when none appears;
// `what` is only used in that report.
HWND Launcher::WaitForDialog(bool (*matches)(HWND), const char* what, DWORD timeoutMs)
{
    const auto found = PollFor(timeoutMs, [this, matches]() -> std::optional<HWND> {
        for (HWND window : TopLevelWindows(processId_, L"#32770"))
            if (matches(window)) return window;
        return std::nullopt;
    });
    if (!found) {
        ADD_FAILURE() << "no " << what << " within " << timeoutMs << " ms";
        return nullptr;
    }
    // A dialog can be visible before the program has finished setting it up. This wait gets the
    // full timeout again, so the call may take up to twice `timeoutMs`.
    WaitForIdle(timeoutMs);
    return *found;
}

HWND Launcher::WaitForMainDialog(DWORD timeoutMs) { return WaitForDialog(IsMainDialog, "main dialog", timeoutMs); }

HWND Launcher::WaitForMessageBox(DWORD timeoutMs) { return WaitForDialog(IsMessageBox, "message box", timeoutMs); }

void Launcher::WaitForIdle(DWORD timeoutMs)
{
    if (process_ != nullptr) WaitForInputIdle(process_, timeoutMs);
}

std::optional<DWORD> Launcher::WaitForExit(DWORD timeoutMs)
{
    // The program ended before it could be opened, or was never found, so its kept status is the
    // only source.
    if (process_ == nullptr && !standardErrorFile_.empty())
        return PollFor(timeoutMs, [this] { return KeptExitStatus(standardErrorFile_); });
    // No value stands for both "no process" and "still running". The exit code is read only after
    // the process has ended, since before that it would be STILL_ACTIVE.
    if (process_ == nullptr || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

// No value means that no file was asked for or that it cannot be opened; an empty string means
// nothing has been written so far.
std::optional<std::string> Launcher::StandardError() const
{
    if (standardErrorFile_.empty()) return std::nullopt;
    return ReadFileBytes(standardErrorFile_);
}

// Blocks for the whole time when the program keeps running, and returns false early when it ends.
// Without a process the answer is false.
bool Launcher::StillRunningAfter(DWORD ms)
{
    return process_ != nullptr && WaitForSingleObject(process_, ms) == WAIT_TIMEOUT;
}

std::optional<EngineRecord> Launcher::WaitForEngineRecord(DWORD timeoutMs)
{
    // The qualification is needed: inside the class the plain name finds this method, not the free
    // function.
    return driver::WaitForEngineRecord(RecordFile(), timeoutMs);
}

std::vector<DWORD> ProcessesWithImage(const std::wstring& image)
{
    // Without a backslash rfind gives npos, and npos + 1 is 0, so the whole string is used as the
    // name.
    const std::wstring name = image.substr(image.rfind(L'\\') + 1);
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is filled in.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // The snapshot holds only file names, so this is a cheap first filter. The full path is
        // compared below, because another folder may hold a program of the same name.
        if (_wcsicmp(entry.szExeFile, name.c_str()) != 0) continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        // The process may have ended since the snapshot, or may not be open to this one; either
        // way it is skipped.
        if (process == nullptr) continue;
        wchar_t path[MAX_PATH * 2];
        // Counted in characters, and overwritten by the call with the length of the path, so it is
        // set again for each process.
        DWORD size = MAX_PATH * 2;
        if (QueryFullProcessImageNameW(process, 0, path, &size) && _wcsicmp(path, image.c_str()) == 0)
            found.push_back(entry.th32ProcessID);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

// Follows three pointers in the other process: to its PEB, from there to its parameters, and from
// there to the text. The structures are read with this program's own layout, so both processes
// must have the same pointer size. Any step that fails gives no value.
std::optional<std::wstring> CommandLineOf(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    if (process == nullptr) return std::nullopt;
    std::optional<std::wstring> commandLine;
    PROCESS_BASIC_INFORMATION basic{};
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) == 0 &&
        ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) &&
        ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, nullptr)) {
        // Length counts bytes and leaves out any terminator: 40 bytes are 20 characters.
        std::wstring text(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
        if (ReadProcessMemory(process, parameters.CommandLine.Buffer, text.data(), parameters.CommandLine.Length,
                              nullptr))
            commandLine = text;
    }
    CloseHandle(process);
    return commandLine;
}

// Must stay in step with the shell command in StartUnderWine, which appends the same ".status" to
// the Unix name.
std::wstring ExitStatusFile(const std::wstring& standardErrorFile) { return standardErrorFile + L".status"; }

bool StartUnderWine(const std::wstring& program, const std::vector<std::wstring>& arguments,
                    const std::wstring& directory, const std::string& locale,
                    const std::vector<std::pair<std::wstring, std::wstring>>& environment,
                    const std::wstring& standardErrorFile)
{
    // Wine gives a process it starts the Unix locale of the process that
    // starts it, whatever the environment block says. A Unix program it
    // starts gets the block as its environment, though: so the program is
    // started by `env`, which sets the variables and runs `wine`.
    std::wstring commandLine = Quoted(kUnixEnv) + L" " + Quoted(L"LC_ALL=" + Widen(locale));
    for (const auto& [name, value] : environment) commandLine += L" " + Quoted(name + L"=" + value);
    if (standardErrorFile.empty()) {
        commandLine += L" wine";
    } else {
        // A shell between `env` and `wine` sends the program's standard error
        // to the file and keeps the status that `wine` ends with, which is the
        // program's exit code.
        const std::wstring status = ExitStatusFile(standardErrorFile);
        // A status left by an earlier run would otherwise be taken for the end of this one.
        DeleteFileW(status.c_str());
        const std::string unixName = UnixFileName(standardErrorFile);
        if (!WriteFileBytes(standardErrorFile, "") || unixName.empty()) {
            ADD_FAILURE() << "cannot make " << Narrow(standardErrorFile) << " for the standard error";
            return false;
        }
        // In `sh -c script a b c` the first word after the script is $0 and the rest are "$@". So
        // the file's Unix name arrives as $0, and the program and arguments added below become the
        // words given to `wine`. Passing them as parameters keeps spaces and quotes in them away
        // from the shell's parsing.
        commandLine += L" /bin/sh -c " + Quoted(L"wine \"$@\" 2>\"$0\"; echo $? >\"$0.status\"") + L" " +
                       Quoted(Widen(unixName));
    }
    commandLine += L" " + Quoted(program);
    for (const std::wstring& argument : arguments) commandLine += L" " + Quoted(argument);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write to the command line, so it gets the string's own buffer rather than
    // a constant.
    if (!CreateProcessW(kUnixEnv, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(), &startup,
                        &info)) {
        ADD_FAILURE() << "cannot start " << Narrow(commandLine) << ": error " << GetLastError();
        return false;
    }
    // A Unix program has no Windows process: the handles are placeholders.
    if (info.hThread != nullptr) CloseHandle(info.hThread);
    if (info.hProcess != nullptr) CloseHandle(info.hProcess);
    // Says only that `env` was started. Whether the program itself came up has to be found out
    // separately, as the Launcher constructor does.
    return true;
}

// Keeps polling both while the file is missing and while its record is incomplete.
std::optional<EngineRecord> WaitForEngineRecord(const std::wstring& file, DWORD timeoutMs)
{
    return PollFor(timeoutMs, [&file]() -> std::optional<EngineRecord> {
        const auto bytes = ReadFileBytes(file);
        return bytes ? ParseEngineRecord(*bytes) : std::nullopt;
    });
}

std::optional<EngineRecord> ParseEngineRecord(const std::string& utf8)
{
    std::map<std::string, std::string> fields;
    size_t start = 0;
    while (start < utf8.size()) {
        size_t end = utf8.find("\r\n", start);
        if (end == std::string::npos) break;  // a line still being written
        const std::string line = utf8.substr(start, end - start);
        const size_t equals = line.find('=');
        // Split at the first equals sign, so a value may contain more of them: "command_line=x
        // a=b" gives the value "x a=b". Lines without one are skipped, and a repeated key keeps
        // its last value.
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 2;
    }
    // The record counts only once all five fields are there. Until then the caller gets no value
    // and can try again.
    for (const char* key : {"command_line", "current_directory", "module_path", "ansi_code_page", "windows_version"})
        if (fields.count(key) == 0) return std::nullopt;
    EngineRecord record;
    record.commandLine = Widen(fields["command_line"]);
    record.currentDirectory = Widen(fields["current_directory"]);
    record.modulePath = Widen(fields["module_path"]);
    record.ansiCodePage = static_cast<unsigned>(std::stoul(fields["ansi_code_page"]));
    record.windowsVersion = Widen(fields["windows_version"]);
    return record;
}

// ---- Windows ----------------------------------------------------------------

std::vector<HWND> TopLevelWindows(DWORD processId, const wchar_t* className)
{
    // Carries the conditions and the result through the LPARAM, since the callback cannot capture.
    struct Search {
        DWORD processId;
        const wchar_t* className;
        std::vector<HWND> found;
    } search{processId, className, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != s->processId || !IsWindowVisible(window)) return TRUE;
            // A null class name accepts windows of every class; otherwise the comparison is
            // case-sensitive.
            if (s->className == nullptr || ClassName(window) == s->className) s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

std::wstring Text(HWND window)
{
    DWORD_PTR length = 0;
    // The text is fetched by message because GetWindowTextW cannot read a control in another
    // process. The timeout variant keeps a hung program from blocking the test.
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &length))
        return L"<no answer>";
    // One extra character for the terminator that WM_GETTEXT writes: "Yes" has length 3 and needs
    // a buffer of 4.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                        kMessageTimeoutMs, &copied);
    // The text may have changed between the two messages, so the size is what was really copied,
    // never more than the length first reported. This also drops the terminator.
    text.resize(std::min<size_t>(copied, length));
    return text;
}

std::wstring ClassName(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

RECT WindowRect(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

RECT ClientRectOnScreen(HWND window)
{
    RECT rect{};
    GetClientRect(window, &rect);
    // GetClientRect has its origin at the window's own corner. The RECT is converted as two
    // points, left/top and right/bottom, and the null target means the screen.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Posted rather than sent: a click may open a modal dialog, and a sent message would not return
// until that is closed. The effect therefore comes later and has to be waited for.
void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void PostCommand(HWND window, WPARAM command) { PostMessageW(window, WM_COMMAND, command, 0); }

void PostSysCommand(HWND window, WPARAM command) { PostMessageW(window, WM_SYSCOMMAND, command, 0); }

void PostKey(HWND window, UINT key)
{
    const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    // The low word is the repeat count and the scan code starts at bit 16. Enter with scan code
    // 0x1C gives 0x001C0001; the release adds the top two bits, "was down" and "being released",
    // giving 0xC01C0001.
    PostMessageW(window, WM_KEYDOWN, key, 1 | scan << 16);
    PostMessageW(window, WM_KEYUP, key, 1 | scan << 16 | 0xC0000000u);
}

// ---- Message boxes ----------------------------------------------------------

MessageBoxInfo ReadMessageBox(HWND box)
{
    MessageBoxInfo info;
    info.owner = GetWindow(box, GW_OWNER);
    info.caption = Text(box);
    info.text = Text(GetDlgItem(box, kMessageBoxTextId));
    for (const ChildControl& child : Children(box)) {
        // Hidden buttons are left out, because only what the user can choose counts.
        if (_wcsicmp(child.className.c_str(), L"Button") != 0 || !child.visible) continue;
        info.buttons.push_back(child.id);
        // The default button is marked by its type, which is a number in the low style bits and
        // not a flag of its own.
        if ((child.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) info.defaultButton = child.id;
    }
    // May take up to kIconWaitMs when the icon matches no standard one.
    info.icon = DetectIcon(box);
    return info;
}

// Works backwards from the box on the screen to the MB_ flags that would produce it. Yes/No/Cancel
// with Cancel as default and a warning icon gives 0x3 | 0x200 | 0x30 = 0x233. A box that no
// combination explains gives 0xFFFFFFFF.
UINT MessageBoxFlags(const MessageBoxInfo& box)
{
    constexpr UINT kUnexplained = 0xFFFFFFFF;
    std::vector<int> buttons = box.buttons;
    // Sorted so that the comparison does not depend on the order in which the buttons were
    // enumerated.
    std::sort(buttons.begin(), buttons.end());
    const struct {
        std::vector<int> ids;  // sorted
        // The order in which MB_DEFBUTTON1 to 3 count the buttons, which differs from the order of
        // their ids.
        std::vector<int> order;
        UINT flags;
    } sets[] = {
        {{IDOK}, {IDOK}, MB_OK},
        {{IDOK, IDCANCEL}, {IDOK, IDCANCEL}, MB_OKCANCEL},
        {{IDCANCEL, IDRETRY}, {IDRETRY, IDCANCEL}, MB_RETRYCANCEL},
        {{IDYES, IDNO}, {IDYES, IDNO}, MB_YESNO},
        {{IDCANCEL, IDYES, IDNO}, {IDYES, IDNO, IDCANCEL}, MB_YESNOCANCEL},
        {{IDABORT, IDRETRY, IDIGNORE}, {IDABORT, IDRETRY, IDIGNORE}, MB_ABORTRETRYIGNORE},
    };
    UINT flags = kUnexplained;
    for (const auto& set : sets) {
        if (set.ids != buttons) continue;
        flags = set.flags;
        const auto position = std::find(set.order.begin(), set.order.end(), box.defaultButton);
        if (position == set.order.end()) return kUnexplained;
        // The default-button flags are multiples of MB_DEFBUTTON2 (0x100): position 0 adds
        // nothing, position 1 adds 0x100 and position 2 adds 0x200.
        flags |= static_cast<UINT>(position - set.order.begin()) * MB_DEFBUTTON2;
    }
    if (flags == kUnexplained) return kUnexplained;
    switch (box.icon) {
    case BoxIcon::None: break;
    case BoxIcon::Information: flags |= MB_ICONINFORMATION; break;
    case BoxIcon::Question: flags |= MB_ICONQUESTION; break;
    case BoxIcon::Warning: flags |= MB_ICONWARNING; break;
    case BoxIcon::Error: flags |= MB_ICONERROR; break;
    case BoxIcon::Unknown: return kUnexplained;
    }
    return flags;
}

std::string Describe(const MessageBoxInfo& box)
{
    // Indexed by the numeric value of BoxIcon, so the order must match that enumeration and a new
    // icon needs an entry here.
    static const char* const kIcons[] = {"none", "information", "question", "warning", "error", "unknown"};
    std::string text = "buttons";
    for (int id : box.buttons) text += " " + std::to_string(id);
    text += ", default " + std::to_string(box.defaultButton);
    text += ", icon " + std::string(kIcons[static_cast<int>(box.icon)]);
    return text;
}

// Only posts the click, so the box may still be open when this returns.
void Answer(HWND box, int id)
{
    HWND button = GetDlgItem(box, id);
    if (button == nullptr) {
        ADD_FAILURE() << "the message box has no button " << id;
        return;
    }
    Click(button);
}

// ---- Screen -----------------------------------------------------------------

ScreenPixels CaptureScreen(const RECT& area)
{
    ScreenPixels shot;
    shot.width = area.right - area.left;
    shot.height = area.bottom - area.top;
    // A window that is gone has an empty rectangle. The result then has no size, which DetectIcon
    // takes as a reason to look again.
    if (shot.width <= 0 || shot.height <= 0) return {};
    shot.pixels = PaintIntoDib(shot.width, shot.height, [&](HDC memory, HDC screen, uint32_t*) {
        // Copies from the screen and not from a window, so anything lying over the area is
        // captured with it.
        BitBlt(memory, 0, 0, shot.width, shot.height, screen, area.left, area.top, SRCCOPY);
    });
    if (shot.pixels.empty()) return {};
    return shot;
}

// ---- Registry ---------------------------------------------------------------

ScopedRegistryValue::ScopedRegistryValue(HKEY root, const std::wstring& key, const std::wstring& name,
                                         const std::wstring& value)
    : root_(root), key_(key), name_(name)
{
    HKEY handle = nullptr;
    // Remembered because it decides what the destructor does: remove the whole key, or only put
    // the value back.
    keyExisted_ = RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) == ERROR_SUCCESS;
    if (keyExisted_) {
        wchar_t data[1024];
        // Registry strings may be stored without a terminator, so room for one is held back: at
        // most 2046 of the 2048 bytes are read, and the terminator lands at index 1023 at the
        // latest.
        DWORD size = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        if (RegQueryValueExW(handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ) {
            data[size / sizeof(wchar_t)] = L'\0';
            previous_ = data;
        }
        RegCloseKey(handle);
    }
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot create the key " << Narrow(key);
        return;
    }
    // The size is in bytes and includes the terminator, so a value of four characters takes 10
    // bytes.
    RegSetValueExW(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

ScopedRegistryValue::~ScopedRegistryValue()
{
    if (!keyExisted_) {
        // Removes just this key and only if it has no subkeys. Parent keys that were created along
        // with it remain.
        RegDeleteKeyW(root_, key_.c_str());
        return;
    }
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_WRITE, &handle) != ERROR_SUCCESS) return;
    if (previous_)
        RegSetValueExW(handle, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(previous_->c_str()),
                       static_cast<DWORD>((previous_->size() + 1) * sizeof(wchar_t)));
    else
        RegDeleteValueW(handle, name_.c_str());
    RegCloseKey(handle);
}

// Wine looks up per-program settings under the bare file name, so `exeName` has no folder. The
// object must exist before the program starts, because the version is read at its start.
ScopedWineVersion::ScopedWineVersion(const std::wstring& exeName, const std::wstring& version)
    : value_(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\" + exeName, L"Version", version)
{
}

// ---- Text -------------------------------------------------------------------

std::wstring Widen(const std::string& utf8)
{
    // The conversion call treats a length of 0 as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    // The first call only measures and the second one fills. With an explicit length no terminator
    // is expected or counted, so the string gets exactly the converted characters.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string Narrow(const std::wstring& text)
{
    if (text.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length, nullptr,
                        nullptr);
    return utf8;
}

std::string Escaped(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            // Holds the backslash, the "u", four digits and the terminator, seven characters in
            // all.
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
            out += code;
        }
    }
    return out;
}

}  // namespace driver
