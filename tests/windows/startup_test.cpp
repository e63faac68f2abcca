// The start-up's refusals: a Windows version older than 3.51, and steps that
// fail on resources lacking a string, the picture or the main dialog (probe
// programs that run M42.EXE's own entry and start-up on partial resources).
#include "driver.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using driver::Escaped;

const std::wstring kTitle = L"ＭＡＲＬＯ－Ｍ４２（ＦＥＲＮ）の起動とインストール";
const std::wstring kStartupFailed = L"システムに異常があるので起動を中止します。";
const std::wstring kWindowsTooOld = L"このバージョンのＷｉｎｄｏｗｓでは動作しません。";

const char* const kLocaleNames[] = {driver::kCodePage932, driver::kCodePage1252};

// One start-up that must end in a message: which program, under which
// Windows version (empty: Wine's default), and what the box must say.
struct Refusal {
    const char* name;
    const char* program;  // Unix path of a program of the build
    const wchar_t* version;
    std::wstring caption;
    std::wstring text;
};

struct RefusalCase {
    Refusal refusal;
    const char* locale;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.refusal.name << " under LC_ALL=" << c.locale; }

std::string CaseName(const testing::TestParamInfo<RefusalCase>& info)
{
    return std::string(info.param.refusal.name) + (info.param.locale == driver::kCodePage932 ? "_932" : "_1252");
}

std::vector<RefusalCase> AllCases()
{
    const Refusal refusals[] = {
        // GetVersion gives 3.10 for Wine's "win31": below 3.51.
        {"WindowsTooOld", M42_LAUNCHER_PATH, L"win31", kTitle, kWindowsTooOld},
        // String 1 missing: the caption is the empty title string.
        {"NoTitleString", M42_PROBE_no_title, L"", L"", kStartupFailed},
        {"NoSourceDirString", M42_PROBE_no_source_dir, L"", kTitle, kStartupFailed},
        {"NoPicture", M42_PROBE_no_picture, L"", kTitle, kStartupFailed},
        // A BACKCG too short for what its layout promises is refused before
        // anything reads past its end.
        {"BrokenPicture", M42_PROBE_bad_picture, L"", kTitle, kStartupFailed},
        // The picture is decoded, then DLG_MAIN cannot be made.
        {"NoMainDialog", M42_PROBE_no_dialog, L"", kTitle, kStartupFailed},
    };
    std::vector<RefusalCase> cases;
    for (const Refusal& refusal : refusals)
        for (const char* locale : kLocaleNames) cases.push_back({refusal, locale});
    return cases;
}

class StartupRefusal : public testing::TestWithParam<RefusalCase> {
protected:
    void TearDown() override
    {
        launcher_.reset();
        version_.reset();
    }

    std::unique_ptr<driver::ScopedWineVersion> version_;
    std::unique_ptr<driver::Launcher> launcher_;
};

// The message shows without owner, with the caption and text asked for and
// MB_ICONINFORMATION; no main dialog appears, and once it is answered the
// launcher returns 0.
TEST_P(StartupRefusal, ShowsItsMessageAndEnds)
{
    const Refusal& refusal = GetParam().refusal;
    if (*refusal.version != L'\0') version_ = std::make_unique<driver::ScopedWineVersion>(L"M42.EXE", refusal.version);
    driver::LaunchOptions options;
    options.program = driver::BuildProgram(refusal.program);
    options.locale = GetParam().locale;
    launcher_ = std::make_unique<driver::Launcher>(options);
    ASSERT_TRUE(launcher_->Started());

    HWND box = launcher_->WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    const driver::MessageBoxInfo info = driver::ReadMessageBox(box);
    EXPECT_EQ(info.text, refusal.text) << "got \"" << Escaped(info.text) << "\"";
    EXPECT_EQ(info.caption, refusal.caption) << "got \"" << Escaped(info.caption) << "\"";
    EXPECT_EQ(driver::MessageBoxFlags(info), static_cast<UINT>(MB_OK | MB_ICONINFORMATION)) << driver::Describe(info);
    EXPECT_EQ(info.owner, nullptr);
    EXPECT_EQ(driver::TopLevelWindows(launcher_->ProcessId(), L"#32770").size(), 1u) << "only the message box";

    driver::Answer(box, IDOK);
    EXPECT_EQ(launcher_->WaitForExit(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupRefusal, testing::ValuesIn(AllCases()), CaseName);

// Windows 3.51 itself and 4.0 are recent enough. The engine stand-in reports
// what GetVersion gives under each setting, which shows the settings mean
// what these tests take them to mean.
class WindowsVersion : public testing::Test {
protected:
    void TearDown() override
    {
        launcher_.reset();
        versions_.clear();
    }

    std::vector<std::unique_ptr<driver::ScopedWineVersion>> versions_;
    std::unique_ptr<driver::Launcher> launcher_;
};

TEST_F(WindowsVersion, SettingsGiveTheVersionsTheTestsMean)
{
    const struct {
        const wchar_t* setting;
        const wchar_t* version;
    } cases[] = {{L"win31", L"3.10"}, {L"nt351", L"3.51"}, {L"win95", L"4.0"}};
    for (const auto& c : cases) {
        driver::ScopedWineVersion version(L"KEL.EXE", c.setting);
        driver::TempFolder folder;
        const std::wstring record = folder.File(L"record.txt");
        ASSERT_TRUE(driver::StartUnderWine(driver::EngineProgram(), {}, folder.Path(), driver::kCodePage932,
                                           {{L"M42_KEL_RECORD", record}}));
        const auto parsed = driver::WaitForEngineRecord(record);
        ASSERT_TRUE(parsed) << "KEL.EXE wrote no record";
        EXPECT_EQ(parsed->windowsVersion, c.version) << Escaped(c.setting);
    }
}

TEST_F(WindowsVersion, Version351And40StartNormally)
{
    for (const wchar_t* setting : {L"nt351", L"win95"}) {
        SCOPED_TRACE(Escaped(setting));
        versions_.push_back(std::make_unique<driver::ScopedWineVersion>(L"M42.EXE", setting));
        launcher_ = std::make_unique<driver::Launcher>();
        HWND dialog = launcher_->WaitForMainDialog();
        ASSERT_NE(dialog, nullptr);
        driver::Click(driver::Item(dialog, 300));
        EXPECT_EQ(launcher_->WaitForExit(), 0u);
        launcher_.reset();
        versions_.clear();
    }
}

}  // namespace
