// The demo CD as a player meets it: the image mounted and mapped as a CD-ROM
// drive, M42.EXE started from the drive's root with the root as its current
// directory (as autorun starts it), an installation into the proposed
// directory, Play from the install directory, a second start that shows the
// installed state, and the uninstallation; on a Japanese system (code page
// 932) and on a Western one (1252), where the CD's Japanese file name must
// still be copied and removed under its own name.
//
// tests/cd/run.sh mounts the image, maps the drive and names it in M42_CD_DRIVE
// ("D:"); without that variable these tests skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver.h"
#include "installer_driver.h"

namespace installer_test {
namespace {

using driver::Click;
using driver::Item;
using driver::Text;

// What scripts/make-cd.sh puts in the image's root, sorted as Entries sorts.
const std::vector<std::wstring> kCdRootEntries = {
    L".HIDDEN.DAT", L"AUTORUN.INF", L"EMPTY.DAT",  L"FONT.DAT",   L"KEL.DAT",  L"KEL.EXE",    L"M42.EXE",
    L"MOVIE",       L"README.TXT",  L"SCENE01.DAT", L"SCRIPT.TXT", L"SOUND.DAT", L"説明書.TXT"};
// The plain files among them: the hidden file and the folder stay behind.
const std::vector<std::wstring> kCopied = {L"AUTORUN.INF", L"EMPTY.DAT",   L"FONT.DAT",   L"KEL.DAT",
                                           L"KEL.EXE",     L"M42.EXE",     L"README.TXT", L"SCENE01.DAT",
                                           L"SCRIPT.TXT",  L"SOUND.DAT",   L"説明書.TXT"};

// The CD drive's root ("D:\"), or empty when no CD is mapped for this run.
std::wstring CdRoot()
{
    wchar_t drive[16] = {};
    const DWORD length = GetEnvironmentVariableW(L"M42_CD_DRIVE", drive, 16);
    if (length == 0 || length >= 16) return {};
    std::wstring root = drive;
    if (root.back() != L'\\') root += L'\\';
    return root;
}

// The directory that the destination dialog proposes: the Windows drive and
// the default install subpath.
std::wstring DefaultInstallDirectory()
{
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows, 2) + L"\\Program Files\\Takro\\M42\\FERN";
}

// Where two contents first differ (the shorter one's size when one is a
// prefix of the other); npos when they are the same.
size_t FirstDifference(const std::string& a, const std::string& b)
{
    if (a == b) return std::string::npos;
    const size_t common = std::min(a.size(), b.size());
    return static_cast<size_t>(std::mismatch(a.begin(), a.begin() + common, b.begin()).first - a.begin());
}

class CdImage : public InstallerTest {
protected:
    void SetUp() override
    {
        root_ = CdRoot();
        if (root_.empty())
            GTEST_SKIP() << "no CD drive for this run (M42_CD_DRIVE is not set): tests/cd/run.sh mounts the image";
        InstallerTest::SetUp();
        driver::DeleteTree(DefaultInstallDirectory());  // left by an earlier run in this prefix
    }
    void TearDown() override
    {
        if (root_.empty()) return;
        driver::DeleteTree(DefaultInstallDirectory());
        InstallerTest::TearDown();
    }

    driver::LaunchOptions FromTheCd(const char* locale = driver::kCodePage932) const
    {
        driver::LaunchOptions options;
        options.startIn = root_;
        options.locale = locale;
        return options;
    }

    std::wstring root_;
};

TEST_F(CdImage, DriveIsAReadOnlyCdRomWithTheDemoFiles)
{
    EXPECT_EQ(GetDriveTypeW(root_.c_str()), static_cast<UINT>(DRIVE_CDROM));
    ASSERT_EQ(Entries(root_), kCdRootEntries);

    // Every file on the medium is read-only; the hidden one is hidden too.
    for (const std::wstring& name : kCdRootEntries) {
        const DWORD attributes = Attributes(root_ + name);
        if (name == L"MOVIE") {
            EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
            continue;
        }
        EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u) << driver::Narrow(name);
        EXPECT_EQ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0, name == L".HIDDEN.DAT") << driver::Narrow(name);
    }
    EXPECT_FALSE(driver::WriteFileBytes(root_ + L"NEW.DAT", "x")) << "a file was made on the CD";
}

// The whole flow, once for each code page (the parameter is LC_ALL).
class CdImageFlow : public CdImage, public ::testing::WithParamInterface<const char*> {};

TEST_P(CdImageFlow, InstallPlayFromInstallDirectoryAndUninstall)
{
    const std::wstring dest = DefaultInstallDirectory();
    {
        // Autorun's start: the launcher from the root, nothing installed.
        driver::Launcher launcher(FromTheCd(GetParam()));
        HWND main = nullptr;
        HWND select = OpenDestinationDialog(launcher, main);
        ASSERT_NE(select, nullptr);
        EXPECT_EQ(Text(Item(select, 401)), dest) << driver::Escaped(Text(Item(select, 401)));

        // Install into the proposed directory as it stands.
        Click(Item(select, 400));
        HWND question = ExpectBox(launcher, ConfirmationText(dest), MB_YESNO | MB_ICONQUESTION, select);
        ASSERT_NE(question, nullptr);
        driver::Answer(question, IDYES);
        HWND copy = WaitForCopyDialog(launcher, 60000);
        ASSERT_NE(copy, nullptr);
        AnswerAndWait(ExpectBox(launcher, kInstallFinished, MB_OK | MB_ICONINFORMATION, copy, 60000), IDOK);
        EXPECT_TRUE(WaitForText(Item(main, 200), kUninstallLabel)) << driver::Escaped(Text(Item(main, 200)));

        // Every plain file of the CD, byte for byte, and writable although
        // it was read-only on the CD.
        EXPECT_EQ(Entries(dest), kCopied);
        for (const std::wstring& name : kCopied) {
            const auto original = driver::ReadFileBytes(root_ + name);
            const auto copy = driver::ReadFileBytes(dest + L"\\" + name);
            ASSERT_TRUE(original && copy) << driver::Narrow(name);
            EXPECT_EQ(original->size(), FileSize(root_ + name)) << driver::Narrow(name) << " read short from the CD";
            EXPECT_EQ(FirstDifference(*original, *copy), std::string::npos)
                << driver::Narrow(name) << ": the copy differs from the CD at this offset";
            EXPECT_EQ(Attributes(dest + L"\\" + name) & FILE_ATTRIBUTE_READONLY, 0u) << driver::Narrow(name);
        }
        EXPECT_EQ(FileSize(root_ + L"KEL.DAT"), 3u * 1024 * 1024 + 123);
        EXPECT_EQ(ReadRecordStringW(L"InstallDir"), dest);

        Click(Item(main, 300));
        EXPECT_EQ(launcher.WaitForExit(), 0u);
    }
    {
        // A second start from the CD shows the installed state; Play starts
        // the engine from the install directory in the CD's root.
        driver::Launcher launcher(FromTheCd(GetParam()));
        HWND main = launcher.WaitForMainDialog();
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(Text(Item(main, 200)), kUninstallLabel) << driver::Escaped(Text(Item(main, 200)));
        Click(Item(main, 100));
        const auto record = launcher.WaitForEngineRecord();
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->modulePath, dest + L"\\KEL.EXE") << driver::Escaped(record->modulePath);
        EXPECT_EQ(record->commandLine, L"KEL Velmora");
        EXPECT_EQ(record->currentDirectory, root_) << driver::Escaped(record->currentDirectory);
        EXPECT_EQ(record->ansiCodePage, std::string(GetParam()) == driver::kCodePage932 ? 932u : 1252u);
        EXPECT_EQ(launcher.WaitForExit(), 0u);
    }
    {
        // Uninstall: the copies, the install directory and the record's
        // value go; the parent directory stays.
        driver::Launcher launcher(FromTheCd(GetParam()));
        HWND main = launcher.WaitForMainDialog();
        ASSERT_NE(main, nullptr);
        UninstallAndExpectGone(launcher, main, dest);
        Click(Item(main, 300));
        EXPECT_EQ(launcher.WaitForExit(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(CodePages, CdImageFlow, ::testing::Values(driver::kCodePage932, driver::kCodePage1252),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == driver::kCodePage932 ? "CodePage932"
                                                                                    : "CodePage1252";
                         });

}  // namespace
}  // namespace installer_test
