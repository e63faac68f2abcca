// A whole installation on the real M42.EXE, as a person does it: button 200,
// the destination dialog, the copy dialog, the record; a second start that
// plays from the install directory; a third that uninstalls. The same on code
// page 1252 with file names that it cannot hold, and on 932 with a Japanese
// install directory whose Shift-JIS bytes contain 0x5C.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver.h"
#include "installer_driver.h"

namespace installer_test {
namespace {

using driver::Click;
using driver::Item;
using driver::Text;

class InstallerFlow : public InstallerTest {};

// `dest` holds exactly `names` (sorted), each the same bytes as in `source`.
void ExpectCopies(const std::wstring& source, const std::wstring& dest, const std::vector<std::wstring>& names)
{
    EXPECT_EQ(Entries(dest), names);
    for (const std::wstring& name : names) {
        const auto original = driver::ReadFileBytes(source + L"\\" + name);
        const auto copy = driver::ReadFileBytes(dest + L"\\" + name);
        ASSERT_TRUE(original && copy) << driver::Escaped(name);
        EXPECT_TRUE(*original == *copy) << driver::Escaped(name) << " differs";
    }
}

// A new start reads the record: installed, and Play starts the engine from
// the install directory `dest`, in the source folder, on `codePage`.
void ExpectPlayFromInstallDirectory(const driver::LaunchOptions& options, const std::wstring& dest,
                                    unsigned codePage)
{
    driver::Launcher launcher(options);
    HWND main = launcher.WaitForMainDialog();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(Text(Item(main, 200)), kUninstallLabel);
    const auto record = PlayAndExpectEngineIn(launcher, main, dest);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->commandLine, L"KEL Velmora");
    std::wstring current = record->currentDirectory;
    if (!current.empty() && current.back() == L'\\') current.pop_back();
    EXPECT_EQ(current, launcher.SourceFolder());
    EXPECT_EQ(record->ansiCodePage, codePage);
    EXPECT_EQ(launcher.WaitForExit(), 0u);
}

// The entry for an install into `dest` of the files `copied`: listed by Wine's
// uninstaller under the title, its values those of that install, the
// launcher named with its two command lines, the size in KiB rounded up.
void ExpectEntryFor(const std::wstring& dest, const std::vector<std::wstring>& copied)
{
    const auto lines = UninstallerList();
    ASSERT_TRUE(lines.has_value());
    EXPECT_NE(std::find(lines->begin(), lines->end(), std::wstring(kEntryName) + L"|||" + kTitle), lines->end())
        << "not listed under its title";

    uint64_t bytes = 0;
    for (const std::wstring& name : copied) bytes += FileSize(dest + L"\\" + name);
    const std::wstring launcher = dest + L"\\M42.EXE";
    const struct {
        const wchar_t* name;
        std::wstring text;
    } strings[] = {
        {L"DisplayName", kTitle},
        {L"DisplayIcon", launcher},
        {L"DisplayVersion", L"1.00"},
        {L"Publisher", L"Takro"},
        {L"InstallLocation", dest},
        {L"UninstallString", L"\"" + launcher + L"\" /uninstall"},
        {L"QuietUninstallString", L"\"" + launcher + L"\" /uninstall /quiet"},
    };
    for (const auto& expected : strings)
        EXPECT_EQ(ReadEntryString(expected.name), std::optional<std::wstring>(expected.text))
            << driver::Narrow(expected.name);
    EXPECT_EQ(ReadEntryDword(L"EstimatedSize"), std::optional<DWORD>(static_cast<DWORD>((bytes + 1023) / 1024)));
    EXPECT_EQ(ReadEntryDword(L"NoModify"), std::optional<DWORD>(1));
    EXPECT_EQ(ReadEntryDword(L"NoRepair"), std::optional<DWORD>(1));
}

// The installer's dialogs count their window one pixel larger than the main
// dialog does: x = (desktop right - (right - left + 1)) / 2, and the same for
// y. For an even width or height that puts them one pixel further left or up
// than the main dialog's rule would.
void ExpectCentredAsInstallerDialog(HWND dialog, const char* what)
{
    const RECT desktop = driver::WindowRect(GetDesktopWindow());
    const RECT window = driver::WindowRect(dialog);
    const int width = window.right - window.left + 1;
    const int height = window.bottom - window.top + 1;
    EXPECT_EQ(window.left, (desktop.right - width) / 2)
        << what << ": width " << width - 1 << ", desktop right " << desktop.right;
    EXPECT_EQ(window.top, (desktop.bottom - height) / 2)
        << what << ": height " << height - 1 << ", desktop bottom " << desktop.bottom;
}

TEST_F(InstallerFlow, InstallPlayFromInstallDirectoryAndUninstall)
{
    driver::LaunchOptions options;
    options.files = {
        {L"KEL.DAT", Bytes(200'000, 1)},     {L"FONT.DAT", Bytes(65'536, 2)},
        {L"SCRIPT.TXT", Bytes(70'001, 3)},   {L"README.TXT", Bytes(2'000, 4)},
        {L"EMPTY.DAT", ""},                  {L"HIDDEN.DAT", Bytes(4'096, 5)},
        {L"SYSTEM.DAT", Bytes(1'000, 6)},    {L"MOVIE\\OPENING.DAT", Bytes(30'000, 7)},
    };
    const std::vector<std::wstring> copied = {L"EMPTY.DAT",  L"FONT.DAT",   L"KEL.DAT",   L"KEL.EXE",
                                              L"M42.EXE",    L"README.TXT", L"SCRIPT.TXT"};
    driver::TempFolder games;  // outlives the three launchers' folders
    const std::wstring dest = games.File(L"Games\\M42");
    {
        driver::Launcher launcher(options);
        const std::wstring source = launcher.SourceFolder();
        SetFileAttributesW((source + L"\\README.TXT").c_str(), FILE_ATTRIBUTE_READONLY);
        SetFileAttributesW((source + L"\\HIDDEN.DAT").c_str(), FILE_ATTRIBUTE_HIDDEN);
        SetFileAttributesW((source + L"\\SYSTEM.DAT").c_str(), FILE_ATTRIBUTE_SYSTEM);

        HWND main = nullptr;
        HWND select = OpenDestinationDialog(launcher, main);
        ASSERT_NE(select, nullptr);
        EXPECT_EQ(Text(Item(main, 200)), kInstallLabel);
        ExpectCentredAsInstallerDialog(select, "destination dialog");

        // Every entry counts toward the required size: hidden and system
        // files too, and the folder (whose size is 0).
        uint64_t total = FileSize(source + L"\\M42.EXE") + FileSize(source + L"\\KEL.EXE");
        for (const auto& [name, bytes] : options.files)
            if (name.find(L'\\') == std::wstring::npos) total += bytes.size();
        EXPECT_EQ(Text(Item(select, 500)), RequiredSizeText(total)) << driver::Escaped(Text(Item(select, 500)));
        EXPECT_EQ(Text(Item(select, 401)), L"C:\\Program Files\\Takro\\M42\\FERN");

        HWND copy = ChooseDirectory(launcher, select, dest, dest);
        ASSERT_NE(copy, nullptr);
        HWND finished = ExpectBox(launcher, kInstallFinished, MB_OK | MB_ICONINFORMATION, copy);
        ExpectCentredAsInstallerDialog(copy, "copy dialog");
        AnswerAndWait(finished, IDOK);
        EXPECT_TRUE(WaitForText(Item(main, 200), kUninstallLabel)) << driver::Escaped(Text(Item(main, 200)));

        // The copy has let go of every file it read (but the running
        // launcher's own image) and of its search.
        std::vector<std::wstring> read;
        for (const std::wstring& name : copied)
            if (name != L"M42.EXE") read.push_back(source + L"\\" + name);
        ExpectCopyReleased(launcher, read);

        // Every copyable file, and only those, byte for byte; the read-only
        // source became a writable copy.
        ExpectCopies(source, dest, copied);
        EXPECT_EQ(FileSize(dest + L"\\EMPTY.DAT"), 0u);
        EXPECT_EQ(Attributes(dest + L"\\README.TXT") & FILE_ATTRIBUTE_READONLY, 0u);

        // The record: the directory, stored with its length plus 1.
        const auto value = ReadRecordValueA("InstallDir");
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
        const std::string expected = driver::Narrow(dest) + '\0';
        EXPECT_EQ(std::string(value->data.begin(), value->data.end()), expected);
        EXPECT_EQ(value->data.size(), dest.size() + 1);

        // The entry in the list of installed programs: Wine's uninstaller
        // lists the game under its title, and every value is as written.
        ExpectEntryFor(dest, copied);


        Click(Item(main, 300));
        EXPECT_EQ(launcher.WaitForExit(), 0u);
    }
    ExpectPlayFromInstallDirectory({}, dest, 932);
    {
        // Uninstall: No changes nothing; Yes removes files, directory and
        // value (the parent folder stays) and relabels the button.
        driver::Launcher launcher;
        HWND main = launcher.WaitForMainDialog();
        ASSERT_NE(main, nullptr);
        Click(Item(main, 200));
        AnswerAndWait(ExpectBox(launcher, kUninstallQuestion, MB_YESNO | MB_ICONQUESTION, main), IDNO);
        launcher.WaitForIdle();
        EXPECT_EQ(Text(Item(main, 200)), kUninstallLabel);
        EXPECT_EQ(Entries(dest), copied);
        EXPECT_TRUE(ReadRecordValueA("InstallDir").has_value());

        UninstallAndExpectGone(launcher, main, dest);
        EXPECT_TRUE(RecordKeyExists());
    }
}

// Installs on both code pages, each with what that code page cannot name.
// On 1252, a CD whose files have Japanese names, and names that no ANSI code
// page holds (Korean, an emoji): every file is copied byte for byte under its
// own name, played from and removed again by later starts; a Japanese
// install directory is refused before anything is made. On 932, a Japanese
// install directory whose Shift-JIS bytes contain 0x5C (ソ is 83 5C, 表 is
// 95 5C): the walk over the parents must not split them, and it installs and
// uninstalls whole, in the same run; Korean, and "¥" (a backslash there),
// are refused.
TEST_F(InstallerFlow, InstallsWhatTheCodePageCanName)
{
    struct Case {
        const char* what;
        const char* locale;
        unsigned codePage;
        std::vector<std::pair<std::wstring, std::string>> files;
        std::vector<std::wstring> refused;  // below the games folder
        std::wstring dest;                  // below the games folder
        bool uninstallInSameRun;
    };
    const Case cases[] = {
        {"file names beyond code page 1252",
         driver::kCodePage1252,
         1252,
         {
             {L"説明書.TXT", Bytes(70'001, 11)},
             {L"한국어.DAT", Bytes(3'000, 12)},
             {L"\U0001F3AE.DAT", Bytes(65'536, 13)},  // an emoji, a surrogate pair in UTF-16
             {L"KEL.DAT", Bytes(100'000, 14)},
         },
         {L"ゲーム\\M42"},
         L"Games\\M42",
         false},
        {"a Japanese directory on code page 932",
         driver::kCodePage932,
         932,
         {{L"KEL.DAT", Bytes(100'000, 8)}},
         {L"ゲーム\\한국어", L"ゲーム\\M42\u00A5FERN"},
         L"ゲーム\\ソフト表示",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteRecordKey();
        driver::LaunchOptions options;
        options.locale = c.locale;
        options.files = c.files;
        std::vector<std::wstring> copied = {L"KEL.EXE", L"M42.EXE"};
        for (const auto& [name, bytes] : c.files) copied.push_back(name);
        std::sort(copied.begin(), copied.end());
        driver::TempFolder games;  // outlives the launchers' folders
        const std::wstring dest = games.File(c.dest);
        {
            driver::Launcher launcher(options);
            const std::wstring source = launcher.SourceFolder();
            HWND main = nullptr;
            HWND select = OpenDestinationDialog(launcher, main);
            ASSERT_NE(select, nullptr);
            uint64_t total = 0;
            for (const std::wstring& name : copied) total += FileSize(source + L"\\" + name);
            EXPECT_EQ(Text(Item(select, 500)), RequiredSizeText(total)) << driver::Escaped(Text(Item(select, 500)));

            for (const std::wstring& name : c.refused) {
                SetText(Item(select, 401), games.File(name));
                Click(Item(select, 400));
                AnswerAndWait(ExpectBox(launcher, kDirectoryNotRepresentable, MB_OK | MB_ICONINFORMATION, select),
                              IDOK);
            }
            EXPECT_TRUE(Entries(games.Path()).empty());

            HWND copy = ChooseDirectory(launcher, select, dest, dest);
            ASSERT_NE(copy, nullptr);
            AnswerAndWait(ExpectBox(launcher, kInstallFinished, MB_OK | MB_ICONINFORMATION, copy), IDOK);
            EXPECT_TRUE(WaitForText(Item(main, 200), kUninstallLabel)) << driver::Escaped(Text(Item(main, 200)));
            EXPECT_EQ(Entries(games.Path()), std::vector<std::wstring>{c.dest.substr(0, c.dest.find(L'\\'))});
            ASSERT_NO_FATAL_FAILURE(ExpectCopies(source, dest, copied));
            EXPECT_EQ(ReadRecordStringW(L"InstallDir"), dest);

            if (c.uninstallInSameRun) {
                // From the directory the dialog filled in.
                UninstallAndExpectGone(launcher, main, dest);
                continue;
            }
            Click(Item(main, 300));
            EXPECT_EQ(launcher.WaitForExit(), 0u);
        }
        options.files.clear();
        ASSERT_NO_FATAL_FAILURE(ExpectPlayFromInstallDirectory(options, dest, c.codePage));
        driver::Launcher launcher(options);
        HWND main = launcher.WaitForMainDialog();
        ASSERT_NE(main, nullptr);
        UninstallAndExpectGone(launcher, main, dest);
    }
}

// An M42.EXE whose resources lack one of the installer's two dialogs (a
// probe program): the main dialog reports "ダイアログＢＯＸの作成に失敗ました。"
// and nothing is installed. Without the copy dialog the destination dialog
// has made the install directory already; it stays, empty, and so do its
// parents.
TEST_F(InstallerFlow, InstallerDialogThatCannotBeMade)
{
    struct Case {
        const char* what;
        const char* program;
        bool directoryMade;
    };
    const Case cases[] = {
        {"no destination dialog", M42_PROBE_no_select_dialog, false},
        {"no copy dialog", M42_PROBE_no_copy_dialog, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteRecordKey();
        driver::LaunchOptions options;
        options.program = driver::BuildProgram(c.program);
        driver::Launcher launcher(options);
        const std::wstring dest = launcher.Root().File(L"Games\\M42");

        HWND main = launcher.WaitForMainDialog();
        ASSERT_NE(main, nullptr);
        Click(Item(main, 200));
        if (c.directoryMade) {
            HWND select = WaitForSelectDialog(launcher);
            ASSERT_NE(select, nullptr);
            ASSERT_TRUE(ConfirmDirectory(launcher, select, dest, dest));
            EXPECT_TRUE(WaitUntilGone(select));
        }
        AnswerAndWait(ExpectBox(launcher, kDialogFailed, MB_OK | MB_ICONINFORMATION, main), IDOK);
        launcher.WaitForIdle();
        EXPECT_EQ(driver::TopLevelWindows(launcher.ProcessId(), L"#32770"), std::vector<HWND>{main});
        EXPECT_EQ(Text(Item(main, 200)), kInstallLabel);
        EXPECT_FALSE(ReadRecordValueA("InstallDir").has_value());
        EXPECT_EQ(Exists(dest), c.directoryMade);
        if (c.directoryMade) {
            EXPECT_EQ(Entries(dest), std::vector<std::wstring>{}) << "the copy dialog copied";
        }
        EXPECT_EQ(Entries(launcher.Root().Path()),
                  c.directoryMade ? (std::vector<std::wstring>{L"CD", L"Games"}) : std::vector<std::wstring>{L"CD"});

        Click(Item(main, 300));
        EXPECT_EQ(launcher.WaitForExit(), 0u);
    }
}

}  // namespace
}  // namespace installer_test
