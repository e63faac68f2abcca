// The install record as the real M42.EXE reads it at start-up, and the
// removal of an install directory as the uninstall runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "installer_driver.h"

namespace installer_test {
namespace {

using driver::Click;
using driver::Item;
using driver::Text;

std::vector<BYTE> AnsiBytes(const std::string& text)
{
    std::vector<BYTE> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

class InstallRecord : public InstallerTest {};

// The start-up only reads the record: a first start makes no key.
TEST_F(InstallRecord, StartUpCreatesNothing)
{
    ASSERT_FALSE(RecordKeyExists());
    driver::Launcher launcher;
    HWND main = launcher.WaitForMainDialog();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(Text(Item(main, 200)), kInstallLabel);
    EXPECT_FALSE(RecordKeyExists());
}

// The record is read as the registry keeps it, in UTF-16, and taken only
// when the ANSI code page holds it exactly. Each value here has a look-alike
// in that code page (what the ANSI read of the registry made of it), and a
// decoy folder with a file stands at the look-alike's place: the launcher
// must show "not installed", so button 200 installs, and delete nothing. An
// accented name on 1252, held exactly, is an install, and its uninstall
// removes that folder and not the decoy beside it.
TEST_F(InstallRecord, ValueHeldExactlyOrNotAtAll)
{
    struct Case {
        const char* what;
        const char* locale;
        std::wstring recorded;  // below a fresh folder
        std::wstring decoy;     // the look-alike, below the same folder
        bool installed;
    };
    const Case cases[] = {
        {"full-width letters on 1252", driver::kCodePage1252, L"\\Ｇａｍｅｓ", L"\\Games", false},
        {"full-width dots on 1252", driver::kCodePage1252, L"\\G\\．．\\Decoy", L"\\Decoy", false},
        {"accented letters on 932", driver::kCodePage932, L"\\Café", L"\\Cafe", false},
        {"Japanese on 1252", driver::kCodePage1252, L"\\ゲーム", L"", false},
        {"accented letters on 1252", driver::kCodePage1252, L"\\Café", L"\\Cafe", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteRecordKey();
        driver::TempFolder folder;
        const std::wstring recorded = folder.Path() + c.recorded;
        if (!c.decoy.empty()) {
            const std::wstring decoy = folder.Path() + c.decoy;
            ASSERT_TRUE(CreateDirectoryW(decoy.c_str(), nullptr));
            ASSERT_TRUE(driver::WriteFileBytes(decoy + L"\\KEEP.DAT", Bytes(100, 1)));
        }
        if (c.installed) {
            ASSERT_TRUE(CreateDirectoryW(recorded.c_str(), nullptr));
            ASSERT_TRUE(driver::WriteFileBytes(recorded + L"\\KEL.DAT", Bytes(100, 2)));
        }
        SetRecordString(L"InstallDir", recorded);

        driver::LaunchOptions options;
        options.locale = c.locale;
        driver::Launcher launcher(options);
        HWND main = launcher.WaitForMainDialog();
        ASSERT_NE(main, nullptr);
        if (c.installed) {
            ASSERT_EQ(Text(Item(main, 200)), kUninstallLabel);
            Click(Item(main, 200));
            AnswerAndWait(ExpectBox(launcher, kUninstallQuestion, MB_YESNO | MB_ICONQUESTION, main), IDYES);
            EXPECT_TRUE(WaitForText(Item(main, 200), kInstallLabel));
            EXPECT_FALSE(Exists(recorded));
        } else {
            EXPECT_EQ(Text(Item(main, 200)), kInstallLabel);
            HWND select = OpenDestinationDialog(launcher, main);
            ASSERT_NE(select, nullptr);
            EXPECT_TRUE(OpenBoxTexts(launcher).empty());
            Click(Item(select, 402));
            EXPECT_TRUE(WaitUntilGone(select));
        }
        Click(Item(main, 300));
        EXPECT_EQ(launcher.WaitForExit(), 0u);
        if (!c.decoy.empty()) {
            EXPECT_EQ(Entries(folder.Path() + c.decoy), std::vector<std::wstring>{L"KEEP.DAT"});
        }
    }
}

// What start-up makes of the values it finds: only "InstallDir" in exactly
// that case counts, whatever its type, and only when its data fits.
TEST_F(InstallRecord, StartUpReadsOnlyAFittingInstallDir)
{
    struct Value {
        std::wstring name;
        DWORD type;
        std::vector<BYTE> data;
    };
    struct Case {
        const char* what;
        std::vector<Value> values;
        bool installed;
    };
    const std::vector<BYTE> path = AnsiBytes("C:\\M42GAME");
    const Case cases[] = {
        {"other values only", {{L"Other", REG_SZ, path}, {L"InstallDirectory", REG_SZ, path}}, false},
        {"lower-case name", {{L"installdir", REG_SZ, path}}, false},
        {"among others", {{L"Other", REG_DWORD, {1, 0, 0, 0}}, {L"InstallDir", REG_SZ, path}}, true},
        {"another type", {{L"InstallDir", REG_BINARY, path}}, true},
        {"a long name before it", {{std::wstring(40, L'n'), REG_SZ, path}, {L"InstallDir", REG_SZ, path}}, true},
        {"too long for the buffer", {{L"InstallDir", REG_SZ, AnsiBytes(std::string(300, 'a'))}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteRecordKey();
        for (const Value& v : c.values) {
            if (v.type == REG_SZ)
                SetRecordString(v.name, driver::Widen(std::string(v.data.begin(), v.data.end() - 1)));
            else
                SetRecordValue(v.name, v.type, v.data);
        }
        driver::Launcher launcher;
        HWND main = launcher.WaitForMainDialog();
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(Text(Item(main, 200)), c.installed ? kUninstallLabel : kInstallLabel);
        if (c.installed) {
            // Play starts the engine from the directory read.
            Click(Item(main, 100));
            AnswerAndWait(ExpectBox(launcher, L"C:\\M42GAME\\KEL.EXEが在りません", MB_OK, main), IDOK);
        } else {
            Click(Item(main, 300));
        }
        EXPECT_EQ(launcher.WaitForExit(), 0u);
    }
}

// Values that name no directory below a drive's root count as not installed,
// as a value that does not fit does: an uninstall would have deleted the
// files of whatever they resolve to (the source folder, its subfolder DATA,
// the root of a drive), and Play would have started "\KEL.EXE". Here the
// button installs (it opens the destination dialog, no uninstall question),
// Play starts the engine from the source folder, and nothing is deleted.
TEST_F(InstallRecord, ValuesThatNameNoInstallDirectory)
{
    struct Case {
        const char* what;
        DWORD type;
        std::vector<BYTE> data;
    };
    const auto sz = [](const std::wstring& text) {
        const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
        return std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
    };
    const Case cases[] = {
        {"no data", REG_SZ, {}},
        {"a terminator only", REG_SZ, sz(L"")},
        {"relative \".\"", REG_SZ, sz(L".")},
        {"relative DATA", REG_SZ, sz(L"DATA")},
        {"drive-relative C:DATA", REG_SZ, sz(L"C:DATA")},
        {"rooted without a drive", REG_SZ, sz(L"\\DATA")},
        {"a drive root", REG_SZ, sz(L"C:\\")},
        {"a drive root through ..", REG_SZ, sz(L"C:\\DATA\\..")},
        {"a drive root with dots", REG_SZ, sz(L"C:\\...")},
        {"a network path", REG_SZ, sz(L"\\\\server\\share\\M42")},
        {"REG_DWORD 0", REG_DWORD, {0, 0, 0, 0}},
    };
    driver::LaunchOptions options;
    options.files = {{L"KEEP.DAT", Bytes(1000, 2)}, {L"DATA\\KEEP.DAT", Bytes(1000, 3)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteRecordKey();
        SetRecordValue(L"InstallDir", c.type, c.data);

        driver::Launcher launcher(options);
        const std::wstring source = launcher.SourceFolder();
        const std::vector<std::wstring> before = Entries(source);
        HWND main = nullptr;
        HWND select = OpenDestinationDialog(launcher, main);
        ASSERT_NE(select, nullptr);
        EXPECT_TRUE(OpenBoxTexts(launcher).empty());
        Click(Item(select, 402));
        EXPECT_TRUE(WaitUntilGone(select));
        EXPECT_EQ(Text(Item(main, 200)), kInstallLabel);

        PlayAndExpectEngineIn(launcher, main, source);
        EXPECT_EQ(launcher.WaitForExit(), 0u);
        EXPECT_EQ(Entries(source), before);
        EXPECT_EQ(Entries(source + L"\\DATA"), std::vector<std::wstring>{L"KEEP.DAT"});
    }
}

// Uninstalling removes the files directly inside the install directory and
// then the directory; whatever cannot be deleted stays, and the record's
// value goes in every case.
TEST_F(InstallRecord, UninstallRemovesWhatItCan)
{
    struct Case {
        const char* what;
        bool make;
        std::vector<std::wstring> files;  // "SUB\\X" makes a subfolder
        const wchar_t* inUse;             // held open without sharing
        std::vector<std::wstring> left;   // entries left in the directory
        bool dirLeft;
    };
    const Case cases[] = {
        {"empty", true, {}, nullptr, {}, false},
        {"missing", false, {}, nullptr, {}, false},
        {"plain files", true, {L"A.DAT", L"B.DAT"}, nullptr, {}, false},
        {"a subfolder", true, {L"A.DAT", L"SUB\\C.DAT"}, nullptr, {L"SUB"}, true},
        {"a file in use", true, {L"A.DAT", L"USED.DAT"}, L"USED.DAT", {L"USED.DAT"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteRecordKey();
        driver::TempFolder folder;
        const std::wstring dir = folder.File(L"Game");
        if (c.make) {
            ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
        }
        for (const std::wstring& name : c.files) {
            const size_t slash = name.find(L'\\');
            if (slash != std::wstring::npos) CreateDirectoryW((dir + L"\\" + name.substr(0, slash)).c_str(), nullptr);
            ASSERT_TRUE(driver::WriteFileBytes(dir + L"\\" + name, Bytes(1000, 1)));
        }
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.inUse != nullptr)
            held = CreateFileW((dir + L"\\" + c.inUse).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        SetRecordString(L"InstallDir", dir);

        driver::Launcher launcher;
        HWND main = launcher.WaitForMainDialog();
        ASSERT_NE(main, nullptr);
        ASSERT_EQ(Text(Item(main, 200)), kUninstallLabel);
        Click(Item(main, 200));
        AnswerAndWait(ExpectBox(launcher, kUninstallQuestion, MB_YESNO | MB_ICONQUESTION, main), IDYES);
        EXPECT_TRUE(WaitForText(Item(main, 200), kInstallLabel));
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

        EXPECT_EQ(Exists(dir), c.dirLeft);
        EXPECT_EQ(Entries(dir), c.left);
        if (c.dirLeft && !c.left.empty() && c.left[0] == L"SUB") {
            EXPECT_TRUE(Exists(dir + L"\\SUB\\C.DAT"));
        }
        EXPECT_TRUE(Exists(folder.Path()));
        EXPECT_FALSE(ReadRecordValueA("InstallDir").has_value());
    }
}

}  // namespace
}  // namespace installer_test
