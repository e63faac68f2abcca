// Elevation on demand, and the instance that runs one sequence alone.
//
// A launcher started with Wine's limited token (as Windows starts a standard
// user's programs) on a record that it may read but not write starts its own
// executable with the verb "runas" and the sequence's switch, and waits for
// it. Wine does not elevate: that instance runs with the same limited token,
// so it must say that the record cannot be written and stop, starting no
// further instance. While it runs, the test records what a really elevated
// instance would have done; the first launcher must go by the record
// afterwards.
//
// Started directly as M42.EXE /install or /uninstall on a writable record,
// the instance runs the whole sequence without the main dialog and ends with
// an exit code that says what happened.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver.h"
#include "installer_driver.h"

namespace installer_test {
namespace {

using driver::Click;
using driver::Item;
using driver::Text;

// The exit codes of an instance started for a sequence.
constexpr DWORD kInstalled = 1;
constexpr DWORD kRemoved = 2;
constexpr DWORD kDeclined = 3;
constexpr DWORD kAborted = 4;
constexpr DWORD kRefused = 6;
constexpr DWORD kAlreadyInstalledCode = 7;
constexpr DWORD kNotInstalledCode = 8;
constexpr DWORD kRecordNotWritableCode = 9;
constexpr DWORD kDirectoryExistsCode = 18;

class Elevation : public InstallerTest {};

// Holds the instance that the launcher started, once it runs.
struct OtherInstance {
    HANDLE process = nullptr;
    DWORD id = 0;
    ~OtherInstance()
    {
        if (process != nullptr) CloseHandle(process);
    }
    std::optional<DWORD> ExitCode(DWORD timeoutMs = 20000) const
    {
        if (process == nullptr || WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        return code;
    }
};

// The launchers of the source folder that run now.
std::vector<DWORD> Instances(driver::Launcher& launcher)
{
    return driver::ProcessesWithImage(launcher.SourceFolder() + L"\\M42.EXE");
}

// The instance that `launcher` started, once it runs, checked to have been
// started with a command line that ends with `ending`; nullopt, with a
// failure, when none is started within the time.
std::optional<DWORD> ElevatedInstance(driver::Launcher& launcher, const std::wstring& ending)
{
    const auto id = driver::PollFor(20000, [&]() -> std::optional<DWORD> {
        for (DWORD instance : Instances(launcher))
            if (instance != launcher.ProcessId()) return instance;
        return std::nullopt;
    });
    if (!id) {
        ADD_FAILURE() << "no elevated instance was started";
        return std::nullopt;
    }
    const auto commandLine = driver::CommandLineOf(*id);
    EXPECT_TRUE(commandLine.has_value() && commandLine->size() > ending.size() &&
                commandLine->compare(commandLine->size() - ending.size(), ending.size(), ending) == 0)
        << driver::Escaped(commandLine.value_or(L"(unreadable)"));
    return id;
}

// Clicks button 200 of a launcher with a standard user's rights and meets
// the instance that it starts: started with `expectedSwitch`, showing
// `message` with no owner, while the main dialog is disabled yet answers.
// Then `meanwhile` runs (what an elevated instance would have done), the
// message is answered, and the instance must end with "record not
// writable", the main dialog be enabled again, and no further instance be
// started.
void MeetElevatedInstance(driver::Launcher& launcher, HWND main, const wchar_t* expectedSwitch,
                          const std::wstring& message, const std::function<void()>& meanwhile)
{
    Click(Item(main, 200));
    OtherInstance other;
    const auto id = ElevatedInstance(launcher, std::wstring(L" ") + expectedSwitch + L" /elevated");
    ASSERT_TRUE(id.has_value());
    other.id = *id;
    other.process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, other.id);
    ASSERT_NE(other.process, nullptr);

    HWND box = WaitForBoxOfProcess(other.id, message);
    ASSERT_NE(box, nullptr) << "the instance did not say " << driver::Escaped(message);
    const driver::MessageBoxInfo info = driver::ReadMessageBox(box);
    EXPECT_EQ(info.owner, nullptr);
    EXPECT_EQ(info.caption, kTitle);
    EXPECT_FALSE(IsWindowEnabled(main)) << "the main dialog takes input while the instance runs";
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer), 0)
        << "the waiting launcher does not answer";
    EXPECT_TRUE(OpenBoxTexts(launcher).empty());

    meanwhile();
    if (::testing::Test::HasFatalFailure()) return;
    AnswerAndWait(box, IDOK);
    EXPECT_EQ(other.ExitCode(), kRecordNotWritableCode);
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(main) != FALSE; })) << "the main dialog stays disabled";
    launcher.WaitForIdle();
    EXPECT_EQ(Instances(launcher), std::vector<DWORD>{launcher.ProcessId()}) << "a further instance was started";
    EXPECT_TRUE(OpenBoxTexts(launcher).empty()) << "the launcher said more";
}

driver::LaunchOptions LimitedLauncher()
{
    driver::LaunchOptions options;
    options.limitedToken = true;
    return options;
}

// Install: the instance runs "/install"; once it has ended the launcher reads
// the record that it finds, shows Uninstall and plays from that directory.
TEST_F(Elevation, InstallRunsInAnElevatedInstance)
{
    ASSERT_TRUE(MakeRecordReadOnly());
    driver::Launcher launcher(LimitedLauncher());
    HWND main = launcher.WaitForMainDialog();
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(Text(Item(main, 200)), kInstallLabel);
    const std::wstring dir = launcher.Root().File(L"Game");

    ASSERT_NO_FATAL_FAILURE(MeetElevatedInstance(launcher, main, L"/install", kRecordNotWritable, [&] {
        MakeRecordWritable();
        ASSERT_TRUE(MakeRecordedInstall(dir, true));
    }));
    EXPECT_TRUE(WaitForText(Item(main, 200), kUninstallLabel));
    PlayAndExpectEngineIn(launcher, main, dir);
}

// The same for an entry in the list of installed programs that may not be
// written while the record may: the instance runs "/install" all the same.
TEST_F(Elevation, InstallElevatesForTheEntryToo)
{
    ASSERT_TRUE(MakeUninstallKeyReadOnly());
    driver::Launcher launcher(LimitedLauncher());
    HWND main = launcher.WaitForMainDialog();
    ASSERT_NE(main, nullptr);
    const std::wstring dir = launcher.Root().File(L"Game");

    ASSERT_NO_FATAL_FAILURE(MeetElevatedInstance(launcher, main, L"/install", kRecordNotWritable, [&] {
        MakeUninstallKeyWritable();
        ASSERT_TRUE(MakeRecordedInstall(dir, true));
    }));
    EXPECT_TRUE(WaitForText(Item(main, 200), kUninstallLabel));
}

// Uninstall: the instance runs "/uninstall" and removes nothing; the launcher
// goes by the record afterwards, here gone, and shows Install.
TEST_F(Elevation, UninstallRunsInAnElevatedInstance)
{
    driver::TempFolder folder;
    const std::wstring dir = folder.File(L"Game");
    ASSERT_TRUE(MakeRecordedInstall(dir, false));
    ASSERT_TRUE(MakeRecordReadOnly());
    driver::Launcher launcher(LimitedLauncher());
    HWND main = launcher.WaitForMainDialog();
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(Text(Item(main, 200)), kUninstallLabel);

    ASSERT_NO_FATAL_FAILURE(MeetElevatedInstance(launcher, main, L"/uninstall", kRecordNotDeletable, [&] {
        EXPECT_TRUE(Exists(dir + L"\\KEL.DAT")) << "removed although the record stays";
        MakeRecordWritable();
        DeleteRecordKey();
    }));
    EXPECT_TRUE(WaitForText(Item(main, 200), kInstallLabel));
    EXPECT_TRUE(Exists(dir + L"\\KEL.DAT"));
}

// Renames a folder that a running program's image and current directory lie
// in, which Windows (and Wine) refuse: the Unix `mv` does it under Wine.
bool MoveUnderRunningProgram(const std::wstring& from, const std::wstring& to)
{
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName =
        reinterpret_cast<UnixName>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) return false;
    char* fromUnix = unixName(from.c_str());
    const std::string target = driver::Narrow(to);
    const std::string parentUnix = [&] {
        char* parent = unixName(to.substr(0, to.rfind(L'\\')).c_str());
        std::string text = parent != nullptr ? parent : "";
        HeapFree(GetProcessHeap(), 0, parent);
        return text;
    }();
    if (fromUnix == nullptr || parentUnix.empty()) return false;
    std::wstring commandLine = L"/usr/bin/env mv \"" + driver::Widen(fromUnix) + L"\" \"" +
                               driver::Widen(parentUnix) + L"/" + to.substr(to.rfind(L'\\') + 1) + L"\"";
    HeapFree(GetProcessHeap(), 0, fromUnix);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(L"Z:\\usr\\bin\\env", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return false;
    if (info.hThread != nullptr) CloseHandle(info.hThread);
    if (info.hProcess != nullptr) CloseHandle(info.hProcess);
    return WaitUntil([&] { return Exists(to) && !Exists(from); }, 10000);
}

// An elevated instance that cannot be started (its executable is no longer
// where the launcher was started from: the source folder is renamed under
// it): our message, owned by the main dialog, and nothing else changes.
TEST_F(Elevation, InstanceThatCannotBeStartedIsSaid)
{
    ASSERT_TRUE(MakeRecordReadOnly());
    driver::Launcher launcher(LimitedLauncher());
    HWND main = launcher.WaitForMainDialog();
    ASSERT_NE(main, nullptr);
    const std::wstring moved = launcher.Root().File(L"MOVED");
    ASSERT_TRUE(MoveUnderRunningProgram(launcher.SourceFolder(), moved));

    Click(Item(main, 200));
    AnswerAndWait(ExpectBox(launcher, kElevationFailed, MB_OK | MB_ICONINFORMATION, main), IDOK);
    launcher.WaitForIdle();
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(Text(Item(main, 200)), kInstallLabel);
    EXPECT_TRUE(OpenBoxTexts(launcher).empty());
    EXPECT_EQ(Instances(launcher), std::vector<DWORD>{launcher.ProcessId()});
    EXPECT_EQ(RecordValueCount(), 0u);
}

// The instance started for a sequence, given its switch directly.
driver::LaunchOptions Alone(std::vector<std::wstring> arguments)
{
    driver::LaunchOptions options;
    options.arguments = std::move(arguments);
    options.files = {{L"KEL.DAT", Bytes(100'000, 2)}};
    return options;
}

// /install: the destination dialog and the copy dialog, with no owner but
// their own, the record's key made with its class and the record written,
// exit code "installed"; then /uninstall on
// that record: the question, the removal, exit code "removed".
TEST_F(Elevation, SequencesRunAlone)
{
    driver::TempFolder folder;
    const std::wstring dest = folder.File(L"Inst\\Game");
    {
        driver::Launcher launcher(Alone({L"/install"}));
        HWND select = WaitForSelectDialog(launcher);
        ASSERT_NE(select, nullptr);
        EXPECT_EQ(GetWindow(select, GW_OWNER), nullptr);
        EXPECT_TRUE(driver::TopLevelWindows(launcher.ProcessId(), L"#32770").size() == 1) << "a main dialog too";
        HWND copy = ChooseDirectory(launcher, select, dest, dest);
        ASSERT_NE(copy, nullptr);
        AnswerAndWait(ExpectBox(launcher, kInstallFinished, MB_OK | MB_ICONINFORMATION, copy), IDOK);
        EXPECT_EQ(launcher.WaitForExit(), kInstalled);
        EXPECT_EQ(ReadRecordStringW(L"InstallDir"), dest);
        EXPECT_EQ(RecordKeyClass(), L"KEL");
        EXPECT_EQ(Entries(dest), (std::vector<std::wstring>{L"KEL.DAT", L"KEL.EXE", L"M42.EXE"}));
    }
    {
        driver::Launcher launcher(Alone({L"/UNINSTALL"}));
        AnswerAndWait(ExpectBox(launcher, kUninstallQuestion, MB_YESNO | MB_ICONQUESTION, nullptr), IDYES);
        EXPECT_EQ(launcher.WaitForExit(), kRemoved);
        EXPECT_FALSE(Exists(dest));
        EXPECT_TRUE(Exists(folder.File(L"Inst")));
        EXPECT_FALSE(ReadRecordValueA("InstallDir").has_value());
    }
}

// /install DIR: no destination dialog and no question, straight to the copy
// dialog and its "finished"; then /uninstall /quiet: no window at all, and
// everything goes.
TEST_F(Elevation, InstallIntoANamedDirectoryAndUninstallQuietly)
{
    driver::TempFolder folder;
    const std::wstring dest = folder.File(L"Inst\\Game");
    {
        driver::Launcher launcher(Alone({L"/install", dest}));
        HWND copy = WaitForCopyDialog(launcher);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(GetWindow(copy, GW_OWNER), nullptr);
        AnswerAndWait(ExpectBox(launcher, kInstallFinished, MB_OK | MB_ICONINFORMATION, copy), IDOK);
        EXPECT_EQ(launcher.WaitForExit(), kInstalled);
        EXPECT_EQ(ReadRecordStringW(L"InstallDir"), dest);
        EXPECT_EQ(Entries(dest), (std::vector<std::wstring>{L"KEL.DAT", L"KEL.EXE", L"M42.EXE"}));
        EXPECT_EQ(ReadEntryString(L"InstallLocation"), dest);
    }
    {
        driver::Launcher launcher(Alone({L"/uninstall", L"/Quiet"}));
        EXPECT_EQ(launcher.WaitForExit(), kRemoved);
        EXPECT_FALSE(Exists(dest));
        EXPECT_TRUE(Exists(folder.File(L"Inst")));
        EXPECT_FALSE(ReadRecordValueA("InstallDir").has_value());
        EXPECT_FALSE(EntryKeyExists());
    }
}

// The other endings of a sequence run alone, each with its exit code and the
// record it leaves.
TEST_F(Elevation, EndingsOfASequenceRunAlone)
{
    driver::TempFolder folder;
    const std::wstring installed = folder.File(L"Installed");
    ASSERT_TRUE(CreateDirectoryW(installed.c_str(), nullptr));
    ASSERT_TRUE(driver::WriteFileBytes(installed + L"\\KEL.DAT", Bytes(100, 3)));
    const std::wstring dest = folder.File(L"Game");

    struct Case {
        const char* what;
        std::vector<std::wstring> arguments;
        bool recorded;  // an install recorded before the start
        std::function<void(driver::Launcher&)> steps;
        DWORD exitCode;
    };
    // With /quiet nothing may show while the instance runs to its end.
    const auto noWindow = [](driver::Launcher& launcher) {
        while (launcher.StillRunningAfter(50))
            ASSERT_TRUE(driver::TopLevelWindows(launcher.ProcessId()).empty()) << "a window shows";
    };
    const auto answerBox = [](const std::wstring& text, UINT flags, int answer) {
        return [=](driver::Launcher& launcher) {
            AnswerAndWait(ExpectBox(launcher, text, flags, nullptr), answer);
        };
    };
    const Case cases[] = {
        {"install, stopped in the destination dialog", {L"/install"}, false,
         [](driver::Launcher& launcher) {
             HWND select = WaitForSelectDialog(launcher);
             ASSERT_NE(select, nullptr);
             Click(Item(select, 402));
         },
         kDeclined},
        {"install, copy stopped", {L"/install"}, false,
         [&](driver::Launcher& launcher) {
             ASSERT_TRUE(MakeLargeFile(launcher.SourceFolder() + L"\\BIG.DAT", 256u << 20));
             HWND select = WaitForSelectDialog(launcher);
             ASSERT_NE(select, nullptr);
             HWND copy = ChooseDirectory(launcher, select, dest, dest);
             ASSERT_NE(copy, nullptr);
             Click(Item(copy, 402));
             AnswerAndWait(ExpectBox(launcher, kAbortQuestion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, copy),
                           IDYES);
         },
         kAborted},
        {"install when installed", {L"/install"}, true, answerBox(kAlreadyInstalled, MB_OK | MB_ICONINFORMATION, IDOK),
         kAlreadyInstalledCode},
        {"uninstall answered No", {L"/uninstall"}, true,
         answerBox(kUninstallQuestion, MB_YESNO | MB_ICONQUESTION, IDNO), kDeclined},
        {"uninstall when not installed", {L"/uninstall"}, false,
         answerBox(kNotInstalled, MB_OK | MB_ICONINFORMATION, IDOK), kNotInstalledCode},
        {"an unknown switch", {L"/remove"}, true, answerBox(kUnknownCommandLine, MB_OK | MB_ICONINFORMATION, IDOK),
         kRefused},
        {"two sequences", {L"/install", L"/uninstall"}, false,
         answerBox(kUnknownCommandLine, MB_OK | MB_ICONINFORMATION, IDOK), kRefused},
        {"a switch and more", {L"/uninstall", L"now"}, true,
         answerBox(kUnknownCommandLine, MB_OK | MB_ICONINFORMATION, IDOK), kRefused},
        {"an empty argument", {L""}, false, answerBox(kUnknownCommandLine, MB_OK | MB_ICONINFORMATION, IDOK),
         kRefused},
        {"a directory for the uninstall", {L"/uninstall", dest}, true,
         answerBox(kUnknownCommandLine, MB_OK | MB_ICONINFORMATION, IDOK), kRefused},
        {"two directories", {L"/install", dest, dest}, false,
         answerBox(kUnknownCommandLine, MB_OK | MB_ICONINFORMATION, IDOK), kRefused},
        {"/quiet with no sequence", {L"/quiet"}, false, noWindow, kRefused},
        {"install into a directory that exists", {L"/install", installed}, false,
         answerBox(kAlreadyExists, MB_OK | MB_ICONINFORMATION, IDOK), kDirectoryExistsCode},
        {"install into a directory, copy stopped", {L"/install", dest}, false,
         [&](driver::Launcher& launcher) {
             ASSERT_TRUE(MakeLargeFile(launcher.SourceFolder() + L"\\BIG.DAT", 256u << 20));
             HWND copy = WaitForCopyDialog(launcher);
             ASSERT_NE(copy, nullptr);
             EXPECT_EQ(driver::TopLevelWindows(launcher.ProcessId(), L"#32770"), std::vector<HWND>{copy})
                 << "a destination dialog or a question shows too";
             Click(Item(copy, 402));
             AnswerAndWait(ExpectBox(launcher, kAbortQuestion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, copy),
                           IDYES);
         },
         kAborted},
        {"uninstall quietly when not installed", {L"/uninstall", L"/quiet"}, false, noWindow, kNotInstalledCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteRecordKey();
        if (c.recorded) SetRecordString(L"InstallDir", installed);
        driver::Launcher launcher(Alone(c.arguments));
        c.steps(launcher);
        if (HasFatalFailure()) return;
        EXPECT_EQ(launcher.WaitForExit(), c.exitCode);
        EXPECT_FALSE(Exists(dest));
        EXPECT_EQ(Entries(installed), std::vector<std::wstring>{L"KEL.DAT"});
        if (c.recorded)
            EXPECT_EQ(ReadRecordStringW(L"InstallDir"), installed);
        else
            EXPECT_FALSE(ReadRecordValueA("InstallDir").has_value());
    }
}

// Started for a sequence (/elevated) and unable to write the record (here
// it may not be written at all): today's message, and no further instance,
// even though the instance is not elevated.
TEST_F(Elevation, InstanceStartedForASequenceNeverStartsAnother)
{
    ASSERT_TRUE(MakeRecordReadOnly());
    driver::LaunchOptions options = Alone({L"/install", L"/elevated"});
    options.limitedToken = true;
    driver::Launcher launcher(options);
    AnswerAndWait(ExpectBox(launcher, kRecordNotWritable, MB_OK | MB_ICONINFORMATION, nullptr), IDOK);
    EXPECT_EQ(launcher.WaitForExit(), kRecordNotWritableCode);
    EXPECT_EQ(Instances(launcher), std::vector<DWORD>{});
}

// A script's install into a named directory as a standard user, on a record
// it may not write: the launcher starts the elevated instance with the same
// directory (quoted so that its trailing backslash survives), shows nothing
// itself, and ends with the instance's exit code. Under Wine the instance
// stays limited: it says that the record cannot be written; nothing is made.
TEST_F(Elevation, InstallIntoADirectoryElevatesWithTheSameRequest)
{
    ASSERT_TRUE(MakeRecordReadOnly());
    driver::TempFolder folder;
    const std::wstring dest = folder.File(L"My Game") + L"\\";
    driver::LaunchOptions options = Alone({L"/install", dest});
    options.limitedToken = true;
    driver::Launcher launcher(options);
    const auto id = ElevatedInstance(launcher, L" /install \"" + dest + L"\\\" /elevated");
    ASSERT_TRUE(id.has_value());
    HWND box = WaitForBoxOfProcess(*id, kRecordNotWritable);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(OpenBoxTexts(launcher).empty()) << "the first launcher shows something";
    AnswerAndWait(box, IDOK);
    EXPECT_EQ(launcher.WaitForExit(), kRecordNotWritableCode);
    EXPECT_FALSE(Exists(folder.File(L"My Game")));
    EXPECT_EQ(RecordValueCount(), 0u);
}

}  // namespace
}  // namespace installer_test
