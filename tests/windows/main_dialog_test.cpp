// The main dialog of the real M42.EXE: its texts on code pages 932 and 1252,
// its place on the desktop, and what Play, Exit, the system close command
// and Esc do.
#include "driver.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using driver::Escaped;

const std::wstring kTitle = L"ＭＡＲＬＯ－Ｍ４２（ＦＥＲＮ）の起動とインストール";

struct Locale {
    const char* name;
    const char* lcAll;
    unsigned codePage;
};
const Locale kLocales[] = {{"CodePage932", driver::kCodePage932, 932}, {"CodePage1252", driver::kCodePage1252, 1252}};

std::string LocaleName(const testing::TestParamInfo<Locale>& info) { return info.param.name; }
void PrintTo(const Locale& locale, std::ostream* out) { *out << "LC_ALL=" << locale.lcAll; }

// Starts M42.EXE for each test and kills what is left of it afterwards.
class MainDialog : public testing::TestWithParam<Locale> {
protected:
    HWND Start(driver::LaunchOptions options = {})
    {
        options.locale = GetParam().lcAll;
        launcher_ = std::make_unique<driver::Launcher>(options);
        return launcher_->Started() ? launcher_->WaitForMainDialog() : nullptr;
    }
    void TearDown() override { launcher_.reset(); }

    std::unique_ptr<driver::Launcher> launcher_;
};

// The harness itself: LC_ALL in a started program's environment gives it the
// ANSI code page the tests mean (checked on KEL.EXE, which reports it).
TEST_P(MainDialog, EnvironmentGivesTheCodePage)
{
    driver::TempFolder folder;
    const std::wstring record = folder.File(L"record.txt");
    ASSERT_TRUE(driver::StartUnderWine(driver::EngineProgram(), {L"probe"}, folder.Path(), GetParam().lcAll,
                                       {{L"M42_KEL_RECORD", record}}));
    const auto parsed = driver::WaitForEngineRecord(record);
    ASSERT_TRUE(parsed) << "KEL.EXE wrote no record";
    EXPECT_EQ(parsed->ansiCodePage, GetParam().codePage);
}

TEST_P(MainDialog, ShowsTheTitleAndTheButtonLabels)
{
    HWND dialog = Start();
    ASSERT_NE(dialog, nullptr);
    const struct {
        int id;
        std::wstring text;
    } expected[] = {
        {0, kTitle},
        {IDC_PLAY, L"プレイ(&P)"},
        {IDC_INSTALL, L"インストール(&I)"},
        {IDC_EXIT, L"終了(&X)"},
    };
    for (const auto& item : expected) {
        HWND window = item.id == 0 ? dialog : driver::Item(dialog, item.id);
        ASSERT_NE(window, nullptr) << "control " << item.id;
        const std::wstring text = driver::Text(window);
        EXPECT_EQ(text, item.text) << "control " << item.id << ": got \"" << Escaped(text) << "\", expected \""
                                   << Escaped(item.text) << "\"";
    }
    // A Unicode window, or its texts would pass through code page 1252.
    EXPECT_TRUE(IsWindowUnicode(dialog));
}

TEST_P(MainDialog, IsCentredOnTheDesktop)
{
    HWND dialog = Start();
    ASSERT_NE(dialog, nullptr);
    const RECT desktop = driver::WindowRect(GetDesktopWindow());
    const RECT window = driver::WindowRect(dialog);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    EXPECT_EQ(window.left, (desktop.right - width) / 2) << "width " << width << ", desktop right " << desktop.right;
    EXPECT_EQ(window.top, (desktop.bottom - height) / 2) << "height " << height << ", desktop bottom " << desktop.bottom;
}

// Play with KEL.EXE beside the launcher: the engine starts from the source
// folder as "KEL Velmora" in the source folder, and the launcher ends.
TEST_P(MainDialog, PlayStartsTheEngineFromTheSourceFolder)
{
    HWND dialog = Start();
    ASSERT_NE(dialog, nullptr);
    driver::Click(driver::Item(dialog, IDC_PLAY));
    EXPECT_EQ(launcher_->WaitForExit(), 0u);

    const auto record = launcher_->WaitForEngineRecord();
    ASSERT_TRUE(record) << "KEL.EXE did not run";
    EXPECT_EQ(record->commandLine, L"KEL Velmora");
    EXPECT_EQ(_wcsicmp(record->currentDirectory.c_str(), launcher_->SourceFolder().c_str()), 0)
        << Escaped(record->currentDirectory) << " vs " << Escaped(launcher_->SourceFolder());
    const std::wstring engine = launcher_->SourceFolder() + L"\\KEL.EXE";
    EXPECT_EQ(_wcsicmp(record->modulePath.c_str(), engine.c_str()), 0)
        << Escaped(record->modulePath) << " vs " << Escaped(engine);
    EXPECT_EQ(record->ansiCodePage, GetParam().codePage);
    EXPECT_TRUE(driver::TopLevelWindows(launcher_->ProcessId()).empty());
}

// Play without KEL.EXE: "KEL.EXEが在りません" with OK and no icon, owned by
// the dialog; the launcher ends once it is answered.
TEST_P(MainDialog, PlayWithoutTheEngineSaysSoAndEnds)
{
    driver::LaunchOptions options;
    options.withEngine = false;
    HWND dialog = Start(options);
    ASSERT_NE(dialog, nullptr);
    driver::Click(driver::Item(dialog, IDC_PLAY));

    HWND box = launcher_->WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    const driver::MessageBoxInfo info = driver::ReadMessageBox(box);
    EXPECT_EQ(info.text, L"KEL.EXEが在りません") << Escaped(info.text);
    EXPECT_EQ(info.caption, kTitle) << Escaped(info.caption);
    EXPECT_EQ(driver::MessageBoxFlags(info), static_cast<UINT>(MB_OK)) << driver::Describe(info);
    EXPECT_EQ(info.owner, dialog);
    EXPECT_TRUE(launcher_->StillRunningAfter(200)) << "the launcher must wait for the answer";

    driver::Answer(box, IDOK);
    EXPECT_EQ(launcher_->WaitForExit(), 0u);
    EXPECT_FALSE(driver::ReadFileBytes(launcher_->RecordFile())) << "nothing may have started";
}

TEST_P(MainDialog, ExitEndsTheLauncher)
{
    HWND dialog = Start();
    ASSERT_NE(dialog, nullptr);
    driver::Click(driver::Item(dialog, IDC_EXIT));
    EXPECT_EQ(launcher_->WaitForExit(), 0u);
    EXPECT_FALSE(driver::ReadFileBytes(launcher_->RecordFile())) << "Exit must not start the engine";
}

TEST_P(MainDialog, SystemCloseCommandEndsTheLauncher)
{
    HWND dialog = Start();
    ASSERT_NE(dialog, nullptr);
    driver::PostSysCommand(dialog, SC_CLOSE);
    EXPECT_EQ(launcher_->WaitForExit(), 0u);
    EXPECT_FALSE(driver::ReadFileBytes(launcher_->RecordFile()));
}

// Esc sends the cancel command, which does nothing; nor does an unknown one.
TEST_P(MainDialog, EscAndOtherCommandsDoNothing)
{
    HWND dialog = Start();
    ASSERT_NE(dialog, nullptr);
    driver::PostKey(driver::Item(dialog, IDC_PLAY), VK_ESCAPE);
    driver::PostCommand(dialog, IDCANCEL);
    driver::PostCommand(dialog, 301);
    driver::PostCommand(dialog, MAKEWPARAM(IDC_EXIT, 1));  // not a click: wParam is not 300
    launcher_->WaitForIdle();
    EXPECT_TRUE(launcher_->StillRunningAfter(300));
    EXPECT_TRUE(IsWindowVisible(dialog));

    // Still working: Exit ends it.
    driver::Click(driver::Item(dialog, IDC_EXIT));
    EXPECT_EQ(launcher_->WaitForExit(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Locales, MainDialog, testing::ValuesIn(kLocales), LocaleName);

}  // namespace
