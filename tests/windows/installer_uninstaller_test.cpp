// The game removed as the system's list of installed programs removes it:
// Wine's own uninstaller runs the entry's UninstallString, and a script runs
// its QuietUninstallString as the entry writes it. Either way the M42.EXE
// that runs lies inside the directory it removes; it moves its own file to
// the temporary directory, marked for deletion at the next restart, and
// everything else goes at once: the directory, every file in it, the
// record's value and the entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver.h"
#include "installer_driver.h"

namespace installer_test {
namespace {

constexpr DWORD kInstalled = 1;
constexpr DWORD kRemoved = 2;

constexpr wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";

std::wstring TempDirectory()
{
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    return std::wstring(temp, length);
}

// The names of the temporary directory's M42*.tmp files.
std::vector<std::wstring> MovedLaunchers()
{
    std::vector<std::wstring> names;
    for (const std::wstring& name : Entries(TempDirectory()))
        if (name.rfind(L"M42", 0) == 0 && name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".tmp") == 0)
            names.push_back(name);
    return names;
}

// The files that the system deletes or renames at the next restart, as
// MoveFileExW's MOVEFILE_DELAY_UNTIL_REBOOT lists them: pairs of NT paths,
// an empty target for a deletion.
std::vector<std::wstring> PendingRenames()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
    DWORD type = 0, size = 0;
    std::vector<std::wstring> strings;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ) {
        std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
        RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                         &size);
        data.resize(size / sizeof(wchar_t));
        // Each string ends with its terminator; the list ends with an empty one.
        std::size_t start = 0;
        while (start < data.size()) {
            const std::size_t end = data.find(L'\0', start);
            if (end == std::wstring::npos) break;
            strings.push_back(data.substr(start, end - start));
            start = end + 1;
        }
        while (!strings.empty() && strings.back().empty() && strings.size() % 2 == 1) strings.pop_back();
    }
    RegCloseKey(key);
    return strings;
}

// Whether `path` is listed for deletion at the next restart.
bool DeletedAtRestart(const std::wstring& path)
{
    const std::vector<std::wstring> pending = PendingRenames();
    for (std::size_t i = 0; i + 1 < pending.size(); i += 2)
        if (_wcsicmp(pending[i].c_str(), (L"\\??\\" + path).c_str()) == 0 && pending[i + 1].empty()) return true;
    return false;
}

// Starts a Unix shell command line in `directory`; once it has ended, its
// exit status is in the folder's status.txt (WaitForShell).
bool StartShell(const std::wstring& command, const driver::TempFolder& directory)
{
    std::wstring commandLine = L"Z:\\bin\\sh -c \"" + command + L"; echo $? > status.tmp; mv status.tmp status.txt\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(L"Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory.Path().c_str(), &startup, &info)) {
        ADD_FAILURE() << "cannot start " << driver::Narrow(command) << ": error " << GetLastError();
        return false;
    }
    // A Unix program has no Windows process: the handles are placeholders.
    if (info.hThread != nullptr) CloseHandle(info.hThread);
    if (info.hProcess != nullptr) CloseHandle(info.hProcess);
    return true;
}

// The exit status of the command that StartShell started in `directory`;
// nullopt when it has not ended within the time.
std::optional<int> WaitForShell(const driver::TempFolder& directory, DWORD timeoutMs)
{
    const auto status = driver::PollFor(timeoutMs, [&] { return driver::ReadFileBytes(directory.File(L"status.txt")); });
    if (!status) return std::nullopt;
    return std::atoi(status->c_str());
}

class Uninstaller : public InstallerTest {
protected:
    void SetUp() override
    {
        InstallerTest::SetUp();
        movedBefore_ = MovedLaunchers();
    }
    void TearDown() override
    {
        // The moved launcher of this test goes now rather than at a restart.
        for (const std::wstring& name : MovedLaunchers())
            if (std::find(movedBefore_.begin(), movedBefore_.end(), name) == movedBefore_.end())
                DeleteFileW((TempDirectory() + name).c_str());
        InstallerTest::TearDown();
    }

    // Installs with /install DIR /quiet from a source folder of three files.
    void Install(const std::wstring& dest)
    {
        driver::LaunchOptions options;
        options.arguments = {L"/install", dest, L"/quiet"};
        options.files = {{L"KEL.DAT", Bytes(100'000, 2)}};
        driver::Launcher launcher(options);
        ASSERT_EQ(launcher.WaitForExit(), kInstalled);
        ASSERT_EQ(Entries(dest), (std::vector<std::wstring>{L"KEL.DAT", L"KEL.EXE", L"M42.EXE"}));
        installedLauncher_ = driver::ReadFileBytes(dest + L"\\M42.EXE").value_or("");
    }

    // Nothing of the install is left: not the directory (its parent stays),
    // the record's value or the entry; and the launcher that ran from it lies
    // in the temporary directory, whole, marked for deletion at the restart.
    void ExpectAllRemoved(const std::wstring& dest)
    {
        EXPECT_FALSE(Exists(dest));
        EXPECT_TRUE(Exists(dest.substr(0, dest.rfind(L'\\'))));
        EXPECT_FALSE(ReadRecordValueA("InstallDir").has_value());
        ExpectNoEntry();
        std::vector<std::wstring> moved;
        for (const std::wstring& name : MovedLaunchers())
            if (std::find(movedBefore_.begin(), movedBefore_.end(), name) == movedBefore_.end()) moved.push_back(name);
        ASSERT_EQ(moved.size(), 1u) << "the running launcher was not moved out of the install directory";
        const std::wstring path = TempDirectory() + moved.front();
        EXPECT_EQ(driver::ReadFileBytes(path), installedLauncher_) << "the moved file is not the launcher";
        EXPECT_TRUE(DeletedAtRestart(path)) << driver::Narrow(path) << " is not deleted at the next restart";
    }

    std::vector<std::wstring> movedBefore_;
    std::string installedLauncher_;
};

// Wine's uninstaller runs the UninstallString: the launcher in the install
// directory asks its question once; on Yes everything goes.
TEST_F(Uninstaller, WineUninstallerRemovesEverything)
{
    driver::TempFolder folder;
    const std::wstring dest = folder.File(L"Game");
    ASSERT_NO_FATAL_FAILURE(Install(dest));

    // The uninstaller waits for the launcher, which waits for its answer.
    driver::TempFolder shell;
    ASSERT_TRUE(StartShell(L"LC_ALL=ja_JP.UTF-8 wine uninstaller --remove " + std::wstring(kEntryName), shell));
    const auto started = driver::PollFor(60000, [&]() -> std::optional<DWORD> {
        const std::vector<DWORD> running = driver::ProcessesWithImage(dest + L"\\M42.EXE");
        if (running.empty()) return std::nullopt;
        return running.front();
    });
    ASSERT_TRUE(started.has_value()) << "the uninstaller did not start the installed launcher";
    const auto commandLineSeen = driver::CommandLineOf(*started);
    ASSERT_TRUE(commandLineSeen.has_value());
    EXPECT_NE(commandLineSeen->find(L"/uninstall"), std::wstring::npos) << driver::Escaped(*commandLineSeen);
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *started);
    ASSERT_NE(process, nullptr);
    HWND question = WaitForBoxOfProcess(*started, kUninstallQuestion);
    EXPECT_NE(question, nullptr);
    if (question != nullptr) AnswerAndWait(question, IDYES);
    const bool ended = WaitForSingleObject(process, 60000) == WAIT_OBJECT_0;
    DWORD exitCode = 0;
    GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    ASSERT_TRUE(ended) << "the launcher did not end";
    EXPECT_EQ(exitCode, kRemoved);
    EXPECT_EQ(WaitForShell(shell, 60000), 0) << "Wine's uninstaller did not end well";
    ExpectAllRemoved(dest);
}

// The QuietUninstallString, run as the entry writes it, from the install
// directory itself as current directory (a script that changed into it):
// no window, exit code "removed", everything gone.
TEST_F(Uninstaller, QuietUninstallStringRemovesEverything)
{
    driver::TempFolder folder;
    const std::wstring dest = folder.File(L"Game");
    ASSERT_NO_FATAL_FAILURE(Install(dest));
    const auto quiet = ReadEntryString(L"QuietUninstallString");
    ASSERT_TRUE(quiet.has_value());

    std::wstring commandLine = *quiet;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, dest.c_str(), &startup,
                               &info))
        << GetLastError();
    CloseHandle(info.hThread);
    bool windowSeen = false;
    while (WaitForSingleObject(info.hProcess, 50) == WAIT_TIMEOUT)
        windowSeen = windowSeen || !driver::TopLevelWindows(info.dwProcessId).empty();
    DWORD exitCode = 0;
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hProcess);
    EXPECT_EQ(exitCode, kRemoved);
    EXPECT_FALSE(windowSeen) << "a window showed";
    ExpectAllRemoved(dest);
}

}  // namespace
}  // namespace installer_test
