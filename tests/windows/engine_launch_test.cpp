// Play while the install record names an install directory: the engine
// starts from there with the source folder as its current directory, or the
// message names the full engine path. The record is set for each test and
// restored afterwards.
#include "driver.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using driver::Escaped;

const std::wstring kTitle = L"ＭＡＲＬＯ－Ｍ４２（ＦＥＲＮ）の起動とインストール";
constexpr wchar_t kRecordKey[] = L".Default\\Software\\TAKRO\\M42\\FERN";

struct InstalledCase {
    const char* name;
    const char* locale;
    bool engineInstalled;         // KEL.EXE in the install directory
    const wchar_t* directoryName; // below the test's own folder
};

void PrintTo(const InstalledCase& c, std::ostream* out) { *out << c.name; }

std::string CaseName(const testing::TestParamInfo<InstalledCase>& info) { return info.param.name; }

const InstalledCase kCases[] = {
    {"EngineThere_932", driver::kCodePage932, true, L"INSTALLED"},
    {"EngineThere_1252", driver::kCodePage1252, true, L"INSTALLED"},
    {"EngineMissing_932", driver::kCodePage932, false, L"INSTALLED"},
    {"EngineMissing_1252", driver::kCodePage1252, false, L"INSTALLED"},
    // A Japanese directory name passes through the ANSI code page (932) on
    // its way from the record into the message.
    {"EngineMissingJapaneseDirectory_932", driver::kCodePage932, false, L"ゲーム\\表示"},
};

class InstalledPlay : public testing::TestWithParam<InstalledCase> {
protected:
    void TearDown() override
    {
        launcher_.reset();
        record_.reset();
    }

    driver::TempFolder installRoot_;
    std::unique_ptr<driver::ScopedRegistryValue> record_;
    std::unique_ptr<driver::Launcher> launcher_;
};

TEST_P(InstalledPlay, StartsTheEngineFromTheInstallDirectory)
{
    const InstalledCase& c = GetParam();
    const std::wstring installDir = installRoot_.File(c.directoryName);
    if (c.engineInstalled) {
        ASSERT_TRUE(CreateDirectoryW(installDir.c_str(), nullptr));
        ASSERT_TRUE(driver::CopyInto(driver::EngineProgram(), installDir + L"\\KEL.EXE"));
    }
    record_ = std::make_unique<driver::ScopedRegistryValue>(HKEY_USERS, kRecordKey, L"InstallDir", installDir);

    driver::LaunchOptions options;
    options.locale = c.locale;
    options.withEngine = true;  // the source folder's own KEL.EXE must not be the one that starts
    launcher_ = std::make_unique<driver::Launcher>(options);
    HWND dialog = launcher_->WaitForMainDialog();
    ASSERT_NE(dialog, nullptr);
    const std::wstring label = driver::Text(driver::Item(dialog, IDC_INSTALL));
    EXPECT_EQ(label, L"アンインストール(&U)") << Escaped(label);

    driver::Click(driver::Item(dialog, IDC_PLAY));
    const std::wstring engine = installDir + L"\\KEL.EXE";
    if (c.engineInstalled) {
        EXPECT_EQ(launcher_->WaitForExit(), 0u);
        const auto record = launcher_->WaitForEngineRecord();
        ASSERT_TRUE(record) << "KEL.EXE did not run";
        EXPECT_EQ(record->commandLine, L"KEL Velmora");
        EXPECT_EQ(_wcsicmp(record->modulePath.c_str(), engine.c_str()), 0) << Escaped(record->modulePath);
        EXPECT_EQ(_wcsicmp(record->currentDirectory.c_str(), launcher_->SourceFolder().c_str()), 0)
            << Escaped(record->currentDirectory);
        return;
    }
    HWND box = launcher_->WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    const driver::MessageBoxInfo info = driver::ReadMessageBox(box);
    const std::wstring expected = engine + L"が在りません";
    EXPECT_EQ(info.text, expected) << "got \"" << Escaped(info.text) << "\", expected \"" << Escaped(expected) << "\"";
    EXPECT_EQ(info.caption, kTitle) << Escaped(info.caption);
    EXPECT_EQ(driver::MessageBoxFlags(info), static_cast<UINT>(MB_OK)) << driver::Describe(info);
    EXPECT_EQ(info.owner, dialog);
    driver::Answer(box, IDOK);
    EXPECT_EQ(launcher_->WaitForExit(), 0u);
    EXPECT_FALSE(driver::ReadFileBytes(launcher_->RecordFile())) << "the source folder's KEL.EXE must not start";
}

INSTANTIATE_TEST_SUITE_P(Cases, InstalledPlay, testing::ValuesIn(kCases), CaseName);

}  // namespace
