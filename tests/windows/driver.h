// driver.h - drives the real M42.EXE from another process, as a person would.
//
// The test program is itself a Windows program under Wine. It copies M42.EXE
// (or another program of the build) into a fresh folder, starts it there with
// an environment of its choosing, finds its windows, clicks its buttons,
// reads its texts as UTF-16 and answers its message boxes.
//
//   driver::LaunchOptions options;              // M42.EXE with KEL.EXE beside it
//   options.locale = driver::kCodePage1252;
//   driver::Launcher launcher(options);
//   HWND dialog = launcher.WaitForMainDialog();
//   driver::Click(driver::Item(dialog, IDC_EXIT));
//   EXPECT_EQ(launcher.WaitForExit(), 0u);
//
// Programs are started through Unix `env` and `wine`, because Wine gives a
// process that another Wine process starts the Unix locale of its starter,
// whatever LC_ALL its environment block holds; the driver then finds the
// program by its image path. Everything a launcher starts runs in a job
// object: destroying the Launcher kills the launcher and whatever it
// started, so a failed test leaves no process behind. Waits poll with a time limit and fail the test (GoogleTest
// ADD_FAILURE) when it passes.
#ifndef M42_TESTS_DRIVER_H
#define M42_TESTS_DRIVER_H

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace driver {

// ---- Waiting ---------------------------------------------------------------

// Calls `ready` every `pollMs` until it gives a value; an empty result after
// `timeoutMs`.
template <typename Fn>
auto PollFor(DWORD timeoutMs, Fn ready, DWORD pollMs = 50) -> decltype(ready())
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (auto value = ready()) return value;
        if (GetTickCount64() >= end) return {};
        Sleep(pollMs);
    }
}

// ---- Build products --------------------------------------------------------

// Windows paths of the programs of this build.
std::wstring LauncherProgram();             // M42.EXE
std::wstring EngineProgram();               // KEL.EXE, the engine stand-in
std::wstring BuildProgram(const char* unixPath);  // any other, by its Unix path

// ---- Folders ---------------------------------------------------------------

// A new, empty folder under the temporary directory, deleted with everything
// in it when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& Path() const { return path_; }
    std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

bool CopyInto(const std::wstring& from, const std::wstring& to);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::optional<std::string> ReadFileBytes(const std::wstring& path);
void DeleteTree(const std::wstring& path);

// ---- Starting the launcher -------------------------------------------------

// LC_ALL values that give Wine the two ANSI code pages the tests use.
constexpr const char* kCodePage932 = "ja_JP.UTF-8";
constexpr const char* kCodePage1252 = "en_US.UTF-8";

struct LaunchOptions {
    std::wstring program = LauncherProgram();  // copied into the source folder
    std::wstring programName = L"M42.EXE";     // under this name
    bool withEngine = true;                    // KEL.EXE beside it
    // Further files for the source folder: name (may contain a subfolder)
    // and contents.
    std::vector<std::pair<std::wstring, std::string>> files;
    std::string locale = kCodePage932;         // LC_ALL of the started process
    // Further environment variables (name, value) for the started process.
    std::vector<std::pair<std::wstring, std::wstring>> environment;
    // When set, `programName` already lies in this folder (a CD's root, say)
    // and is started there as it is: nothing is copied or written into it,
    // and `program`, `withEngine` and `files` are not used.
    std::wstring startIn;
    // Arguments after the program's name.
    std::vector<std::wstring> arguments;
    // Started directly with Wine's limited token (the full token's linked
    // one), as Windows starts a standard user's programs; the process then
    // gets this process's locale rather than `locale`.
    bool limitedToken = false;
    // When set, the current directory the program starts in, in place of
    // its source folder (the program still lies in the source folder).
    std::wstring currentDirectory;
    // When set, the program's standard error goes to this file (made anew),
    // byte for byte as the program writes it, and its exit status is kept
    // beside the file as well, so that WaitForExit gives it even when the
    // program has ended before it could be found. Not with `limitedToken`.
    std::wstring standardErrorFile;
};

// What KEL.EXE wrote about how it was started (see engine/kel.cpp).
struct EngineRecord {
    std::wstring commandLine;
    std::wstring currentDirectory;
    std::wstring modulePath;
    unsigned ansiCodePage = 0;
    std::wstring windowsVersion;  // "major.minor" from GetVersion
};

class Launcher {
public:
    // Makes a fresh folder holding the source folder "CD" with the program
    // (and KEL.EXE and the files asked for), and starts the program there,
    // with the source folder as its current directory and M42_KEL_RECORD
    // naming a record file outside the source folder. With `startIn` set,
    // the source folder is that folder and the fresh one holds only the
    // record file.
    explicit Launcher(const LaunchOptions& options = {});
    ~Launcher();  // kills whatever still runs of it
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    bool Started() const { return process_ != nullptr; }
    DWORD ProcessId() const { return processId_; }
    HANDLE Process() const { return process_; }
    const std::wstring& SourceFolder() const { return sourceFolder_; }
    std::wstring RecordFile() const { return root_.File(L"kel-record.txt"); }
    // What the program wrote to standard error (LaunchOptions::
    // standardErrorFile) so far; nullopt when it is not captured.
    std::optional<std::string> StandardError() const;
    const TempFolder& Root() const { return root_; }

    // The main dialog, once it is visible and idle; null after the time limit.
    HWND WaitForMainDialog(DWORD timeoutMs = kDefaultWaitMs);
    // A visible message box of the process; null after the time limit.
    HWND WaitForMessageBox(DWORD timeoutMs = kDefaultWaitMs);
    // Waits until the process is idle in its message loop.
    void WaitForIdle(DWORD timeoutMs = kDefaultWaitMs);
    // The exit code once the process has ended; nullopt after the time limit.
    std::optional<DWORD> WaitForExit(DWORD timeoutMs = kDefaultWaitMs);
    // Whether the process still runs after `ms` milliseconds.
    bool StillRunningAfter(DWORD ms);
    // The engine's record, once it exists and is complete; nullopt after the
    // time limit.
    std::optional<EngineRecord> WaitForEngineRecord(DWORD timeoutMs = kDefaultWaitMs);

    static constexpr DWORD kDefaultWaitMs = 30000;

private:
    // The first of the launcher's dialogs that `matches`, once it is idle;
    // a test failure naming `what` after the time limit.
    HWND WaitForDialog(bool (*matches)(HWND), const char* what, DWORD timeoutMs);

    TempFolder root_;
    std::wstring sourceFolder_;
    HANDLE job_ = nullptr;
    HANDLE process_ = nullptr;
    DWORD processId_ = 0;
    std::wstring standardErrorFile_;
};

// Starts the Windows program `program` with `arguments` under Wine, in
// `directory`, with LC_ALL = `locale` and the further environment variables,
// and does not wait for it. It does not become a child of this process (so
// that the locale takes effect); false when it could not be started. With
// `standardErrorFile` set, its standard error goes to that file, and once it
// has ended its exit status is written, in decimal and with a line end, to
// ExitStatusFile(standardErrorFile).
bool StartUnderWine(const std::wstring& program, const std::vector<std::wstring>& arguments,
                    const std::wstring& directory, const std::string& locale,
                    const std::vector<std::pair<std::wstring, std::wstring>>& environment,
                    const std::wstring& standardErrorFile = {});
std::wstring ExitStatusFile(const std::wstring& standardErrorFile);

// The ids of the running processes whose image is `image`.
std::vector<DWORD> ProcessesWithImage(const std::wstring& image);

// The command line of process `processId`, read from its memory; nullopt
// when it cannot be read.
std::optional<std::wstring> CommandLineOf(DWORD processId);

// The record that KEL.EXE writes into `file`, once it is there and complete;
// nullopt after the time limit.
std::optional<EngineRecord> WaitForEngineRecord(const std::wstring& file, DWORD timeoutMs = Launcher::kDefaultWaitMs);

// Parses a KEL.EXE record; nullopt when a line is missing.
std::optional<EngineRecord> ParseEngineRecord(const std::string& utf8);

// ---- Windows ---------------------------------------------------------------

// Visible top-level windows of process `processId` with class `className`
// (any class when null).
std::vector<HWND> TopLevelWindows(DWORD processId, const wchar_t* className = nullptr);

HWND Item(HWND dialog, int id);

// The window's text as UTF-16, asked for with WM_GETTEXT.
std::wstring Text(HWND window);
std::wstring ClassName(HWND window);
RECT WindowRect(HWND window);
RECT ClientRectOnScreen(HWND window);

// Clicks a button without waiting for what the click starts.
void Click(HWND button);
// Posts WM_COMMAND / WM_SYSCOMMAND with this wParam (lParam 0).
void PostCommand(HWND window, WPARAM command);
void PostSysCommand(HWND window, WPARAM command);
// Posts a key press (down and up) of `key` to `window`.
void PostKey(HWND window, UINT key);

// ---- Message boxes ---------------------------------------------------------

enum class BoxIcon { None, Information, Question, Warning, Error, Unknown };

struct MessageBoxInfo {
    HWND owner = nullptr;
    std::wstring caption;
    std::wstring text;
    std::vector<int> buttons;  // ids of the visible buttons, in tab order
    int defaultButton = 0;     // id of the button with BS_DEFPUSHBUTTON
    BoxIcon icon = BoxIcon::Unknown;
};

// Reads a message box: caption, text (its static 0xFFFF), buttons, default
// button, and the icon, told by comparing the box's icon on the screen with
// the system's standard icons drawn here.
MessageBoxInfo ReadMessageBox(HWND box);

// The MB_ flags that explain what the box shows: its buttons (MB_OK,
// MB_YESNO, ...), its icon (MB_ICONINFORMATION, ...) and its default button
// (MB_DEFBUTTON2, ...). 0xFFFFFFFF when the box shows something else.
UINT MessageBoxFlags(const MessageBoxInfo& box);

// What the box shows, in one line, for failure messages: its buttons, the
// default one and the icon.
std::string Describe(const MessageBoxInfo& box);

// Presses button `id` of the box.
void Answer(HWND box, int id);

// ---- Screen ----------------------------------------------------------------

// The screen's pixels in `area` (screen coordinates), rows top to bottom,
// as 0x00RRGGBB.
struct ScreenPixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
ScreenPixels CaptureScreen(const RECT& area);

// ---- Registry --------------------------------------------------------------

// Sets a REG_SZ value under `root` for the object's lifetime and restores
// what was there (or its absence, and the key's absence) afterwards.
class ScopedRegistryValue {
public:
    ScopedRegistryValue(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value);
    ~ScopedRegistryValue();
    ScopedRegistryValue(const ScopedRegistryValue&) = delete;
    ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;

private:
    HKEY root_;
    std::wstring key_;
    std::wstring name_;
    bool keyExisted_ = false;
    std::optional<std::wstring> previous_;
};

// Makes Wine report Windows version `version` ("win31", "nt351", "win95",
// ...) to programs named `exeName` while the object lives.
class ScopedWineVersion {
public:
    ScopedWineVersion(const std::wstring& exeName, const std::wstring& version);

private:
    ScopedRegistryValue value_;
};

// ---- Text ------------------------------------------------------------------

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& text);  // UTF-8
// Shows a UTF-16 string with every non-ASCII character as \uXXXX, for
// failure messages that read the same on any terminal.
std::string Escaped(const std::wstring& text);

}  // namespace driver

#endif
