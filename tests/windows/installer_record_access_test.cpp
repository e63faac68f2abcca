// An install record that the launcher may read but not write, as Windows 10
// and 11 give it to a launcher started with a standard user's rights: the
// record's keys carry a DACL by which everyone may read and nobody write, so
// every write and delete fails with ERROR_ACCESS_DENIED. Under Wine the
// launcher itself runs with a full, elevated token, so it starts no elevated
// instance: it says that the record cannot be written and leaves nothing half
// done. One case keeps a record that cannot be created for another reason.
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

constexpr const wchar_t* kVendorKey = L".Default\\Software\\TAKRO";

void DeleteVendorKey()
{
    RegDeleteTreeW(HKEY_USERS, kVendorKey);
    RegDeleteKeyW(HKEY_USERS, kVendorKey);
}

class ReadOnlyRecord : public InstallerTest {
protected:
    void TearDown() override
    {
        InstallerTest::TearDown();  // gives the keys their access back
        DeleteVendorKey();
    }
};

// What may be made read-only: the record's keys, or the Uninstall key below
// which the entry in the list of installed programs goes. Either stops an
// install in the same way.
struct Lock {
    const char* what;
    bool (*makeReadOnly)();
    void (*makeWritable)();
};
const Lock kLocks[] = {
    {"record", MakeRecordReadOnly, MakeRecordWritable},
    {"entry", MakeUninstallKeyReadOnly, MakeUninstallKeyWritable},
};

// The message about the record, owned by the main dialog.
void ExpectRecordMessage(driver::Launcher& launcher, HWND main, const std::wstring& text)
{
    HWND box = ExpectBox(launcher, text, MB_OK | MB_ICONINFORMATION, main);
    if (box != nullptr) AnswerAndWait(box, IDOK);
}

bool DestinationDialogIsOpen(driver::Launcher& launcher)
{
    for (HWND window : driver::TopLevelWindows(launcher.ProcessId(), L"#32770"))
        if (GetDlgItem(window, 401) != nullptr) return true;
    return false;
}

// The start-up only reads: an install recorded in a key that may not be
// written shows as installed, Play starts the engine from the install
// directory, and the record stays as it was.
TEST_F(ReadOnlyRecord, StartUpSeesTheInstall)
{
    driver::TempFolder folder;
    const std::wstring dir = folder.File(L"Game");
    ASSERT_TRUE(MakeRecordedInstall(dir, true));
    ASSERT_TRUE(MakeRecordReadOnly());

    driver::Launcher launcher;
    HWND main = launcher.WaitForMainDialog();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(Text(Item(main, 200)), kUninstallLabel);
    PlayAndExpectEngineIn(launcher, main, dir);
    EXPECT_EQ(launcher.WaitForExit(), 0u);
    EXPECT_EQ(ReadRecordStringW(L"InstallDir"), dir);
    EXPECT_EQ(RecordValueCount(), 1u);
}

// Before anything is chosen or copied: the message, no destination dialog,
// nothing written. Once the record and the entry can be written, the same
// run installs.
TEST_F(ReadOnlyRecord, InstallSaysSoBeforeCopyingAnything)
{
    for (const Lock& lock : kLocks) {
        SCOPED_TRACE(lock.what);
        ASSERT_TRUE(lock.makeReadOnly());
        driver::LaunchOptions options;
        options.files = {{L"KEL.DAT", Bytes(100'000, 1)}};
        driver::Launcher launcher(options);
        HWND main = launcher.WaitForMainDialog();
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(Text(Item(main, 200)), kInstallLabel);

        Click(Item(main, 200));
        ExpectRecordMessage(launcher, main, kRecordNotWritable);
        launcher.WaitForIdle();
        EXPECT_FALSE(DestinationDialogIsOpen(launcher));
        EXPECT_EQ(Text(Item(main, 200)), kInstallLabel);
        EXPECT_EQ(Entries(launcher.Root().Path()), std::vector<std::wstring>{L"CD"});
        EXPECT_EQ(RecordValueCount(), 0u);
        EXPECT_FALSE(ReadEntryString(L"DisplayName").has_value());
        EXPECT_EQ(driver::ProcessesWithImage(launcher.SourceFolder() + L"\\M42.EXE").size(), 1u)
            << "an elevated launcher started another";

        lock.makeWritable();
        const std::wstring dest = launcher.Root().File(L"Game");
        Click(Item(main, 200));
        HWND select = WaitForSelectDialog(launcher);
        ASSERT_NE(select, nullptr);
        HWND copy = ChooseDirectory(launcher, select, dest, dest);
        ASSERT_NE(copy, nullptr);
        AnswerAndWait(ExpectBox(launcher, kInstallFinished, MB_OK | MB_ICONINFORMATION, copy), IDOK);
        EXPECT_TRUE(WaitForText(Item(main, 200), kUninstallLabel));
        EXPECT_EQ(ReadRecordStringW(L"InstallDir"), dest);
        EXPECT_EQ(ReadEntryString(L"InstallLocation"), dest);
        UninstallAndExpectGone(launcher, main, dest);
    }
}

// The record and the entry could be written when the install began, and one
// of them fails after the copy: no "finished", only the message, the copy
// taken back with whatever was written of the two (the new parent stays),
// the install failed.
TEST_F(ReadOnlyRecord, RecordFailingAfterTheCopyTakesTheCopyBack)
{
    for (const Lock& lock : kLocks) {
        SCOPED_TRACE(lock.what);
        driver::LaunchOptions options;
        options.files = {{L"KEL.DAT", Bytes(200'000, 2)}};
        driver::Launcher launcher(options);
        const std::wstring dest = launcher.Root().File(L"Inst\\Game");
        HWND main = nullptr;
        HWND select = OpenDestinationDialog(launcher, main);
        ASSERT_NE(select, nullptr);
        ASSERT_TRUE(lock.makeReadOnly());
        ASSERT_TRUE(ConfirmDirectory(launcher, select, dest, dest));

        HWND box = ExpectBox(launcher, kRecordNotWritable, MB_OK | MB_ICONINFORMATION, main);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(OpenBoxTexts(launcher), std::vector<std::wstring>{kRecordNotWritable});
        EXPECT_TRUE(Exists(dest + L"\\KEL.DAT")) << "taken back before the message";
        AnswerAndWait(box, IDOK);
        lock.makeWritable();
        ExpectTakenBack(main, dest);
    }
}

// Uninstall: the launcher starts installed; a record that cannot be deleted
// is said before anything is removed; one whose delete fails after the
// removal is said too, and the launcher stays installed, as the next start
// would find it. Once the record can be deleted, the uninstall completes and
// the value is gone.
TEST_F(ReadOnlyRecord, UninstallSaysWhenTheRecordCannotBeDeleted)
{
    driver::TempFolder folder;
    const std::wstring dir = folder.File(L"Game");
    ASSERT_TRUE(MakeRecordedInstall(dir, false));
    ASSERT_TRUE(MakeRecordReadOnly());
    driver::Launcher launcher;
    HWND main = launcher.WaitForMainDialog();
    ASSERT_NE(main, nullptr);
    HWND button = Item(main, 200);
    ASSERT_EQ(Text(button), kUninstallLabel);

    Click(button);
    ExpectRecordMessage(launcher, main, kRecordNotDeletable);
    launcher.WaitForIdle();
    EXPECT_TRUE(OpenBoxTexts(launcher).empty()) << "asked although nothing can be uninstalled";
    EXPECT_TRUE(Exists(dir + L"\\KEL.DAT"));
    EXPECT_EQ(Text(button), kUninstallLabel);
    EXPECT_EQ(ReadRecordStringW(L"InstallDir"), dir);

    MakeRecordWritable();
    Click(button);
    HWND question = ExpectBox(launcher, kUninstallQuestion, MB_YESNO | MB_ICONQUESTION, main);
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(MakeRecordReadOnly());
    AnswerAndWait(question, IDYES);
    ExpectRecordMessage(launcher, main, kRecordNotDeletable);
    EXPECT_FALSE(Exists(dir));
    launcher.WaitForIdle();
    EXPECT_EQ(Text(button), kUninstallLabel);
    EXPECT_EQ(ReadRecordStringW(L"InstallDir"), dir);

    MakeRecordWritable();
    Click(button);
    AnswerAndWait(ExpectBox(launcher, kUninstallQuestion, MB_YESNO | MB_ICONQUESTION, main), IDYES);
    EXPECT_TRUE(WaitForText(button, kInstallLabel));
    EXPECT_FALSE(ReadRecordValueA("InstallDir").has_value());
    EXPECT_TRUE(Exists(folder.Path()));
}

// An entry in the list of installed programs whose delete fails after the
// removal (its key has a key below it, which RegDeleteKeyW does not delete;
// Wine does not enforce a DACL's DELETE on keys, so a refused access cannot
// be made here): the same message, and the record keeps the install, so
// that the uninstall can be run again.
TEST_F(ReadOnlyRecord, UninstallSaysWhenTheEntryCannotBeDeleted)
{
    driver::TempFolder folder;
    const std::wstring dir = folder.File(L"Game");
    ASSERT_TRUE(MakeRecordedInstall(dir, false));
    const std::wstring below = std::wstring(kUninstallKey) + L"\\" + kEntryName + L"\\Below";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, below.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    driver::Launcher launcher;
    HWND main = launcher.WaitForMainDialog();
    ASSERT_NE(main, nullptr);
    HWND button = Item(main, 200);
    ASSERT_EQ(Text(button), kUninstallLabel);

    Click(button);
    AnswerAndWait(ExpectBox(launcher, kUninstallQuestion, MB_YESNO | MB_ICONQUESTION, main), IDYES);
    ExpectRecordMessage(launcher, main, kRecordNotDeletable);
    EXPECT_FALSE(Exists(dir));
    launcher.WaitForIdle();
    EXPECT_EQ(Text(button), kUninstallLabel);
    EXPECT_EQ(ReadRecordStringW(L"InstallDir"), dir);
    EXPECT_TRUE(EntryKeyExists());
}

// A record that cannot be made for another reason than access (below a
// volatile TAKRO no lasting key can be created): the same message, also for a
// launcher with a standard user's rights, which starts no elevated instance
// for it since elevation would not help.
TEST_F(ReadOnlyRecord, RecordThatCannotBeCreatedIsNoCaseForElevation)
{
    DeleteVendorKey();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, kVendorKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);

    driver::LaunchOptions options;
    options.limitedToken = true;
    driver::Launcher launcher(options);
    HWND main = launcher.WaitForMainDialog();
    ASSERT_NE(main, nullptr);
    Click(Item(main, 200));
    ExpectRecordMessage(launcher, main, kRecordNotWritable);
    EXPECT_EQ(driver::ProcessesWithImage(launcher.SourceFolder() + L"\\M42.EXE").size(), 1u);
    EXPECT_FALSE(DestinationDialogIsOpen(launcher));
    EXPECT_FALSE(RecordKeyExists());
}

}  // namespace
}  // namespace installer_test
