// An install record that cannot be written or deleted, made for real: the
// record's key lies below HKEY_USERS\.Default\Software\TAKRO, and once TAKRO
// is a volatile key, no lasting key can be created below it, so every open of
// the record fails (as it does on Windows 10 and 11 for a launcher that was
// not started as administrator). The launcher says so and leaves nothing half
// done: an install copies nothing or is taken back, an uninstall removes
// nothing or keeps the installed state.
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

// Replaces TAKRO (and the record with it) by an empty volatile key.
void MakeRecordUnwritable()
{
    DeleteVendorKey();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, kVendorKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    HKEY record = nullptr;
    ASSERT_NE(RegCreateKeyExW(HKEY_USERS, kRecordKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &record, nullptr),
              ERROR_SUCCESS)
        << "the record's key can still be created below a volatile key";
}

// The record's key can be made again.
void MakeRecordWritable() { DeleteVendorKey(); }

class UnwritableRecord : public InstallerTest {
protected:
    void TearDown() override
    {
        DeleteVendorKey();
        InstallerTest::TearDown();
    }
};

// The message about the record, owned by the main dialog.
void ExpectRecordMessage(driver::Launcher& launcher, HWND main, const std::wstring& text)
{
    HWND box = ExpectBox(launcher, text, MB_OK | MB_ICONINFORMATION, main);
    ASSERT_NE(box, nullptr);
    AnswerAndWait(box, IDOK);
}

bool DestinationDialogIsOpen(driver::Launcher& launcher)
{
    for (HWND window : driver::TopLevelWindows(launcher.ProcessId(), L"#32770"))
        if (GetDlgItem(window, 401) != nullptr) return true;
    return false;
}

// Before anything is chosen or copied: the message, and no destination
// dialog. Once the record can be written, the same run installs.
TEST_F(UnwritableRecord, InstallSaysSoBeforeCopyingAnything)
{
    MakeRecordUnwritable();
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

    MakeRecordWritable();
    const std::wstring dest = launcher.Root().File(L"Game");
    Click(Item(main, 200));
    HWND select = WaitForSelectDialog(launcher);
    ASSERT_NE(select, nullptr);
    HWND copy = ChooseDirectory(launcher, select, dest, dest);
    ASSERT_NE(copy, nullptr);
    AnswerAndWait(ExpectBox(launcher, kInstallFinished, MB_OK | MB_ICONINFORMATION, copy), IDOK);
    EXPECT_TRUE(WaitForText(Item(main, 200), kUninstallLabel));
    EXPECT_EQ(ReadRecordStringW(L"InstallDir"), dest);
}

// The record could be written when the install began and fails after the
// copy: the message, the copy taken back (the new parent stays), the install
// failed.
TEST_F(UnwritableRecord, RecordFailingAfterTheCopyTakesTheCopyBack)
{
    driver::LaunchOptions options;
    options.files = {{L"KEL.DAT", Bytes(200'000, 2)}};
    driver::Launcher launcher(options);
    const std::wstring dest = launcher.Root().File(L"Inst\\Game");
    HWND main = nullptr;
    HWND select = OpenDestinationDialog(launcher, main);
    ASSERT_NE(select, nullptr);
    HWND copy = ChooseDirectory(launcher, select, dest, dest);
    ASSERT_NE(copy, nullptr);
    HWND finished = ExpectBox(launcher, kInstallFinished, MB_OK | MB_ICONINFORMATION, copy);
    ASSERT_NE(finished, nullptr);
    EXPECT_TRUE(Exists(dest + L"\\KEL.DAT"));

    MakeRecordUnwritable();
    AnswerAndWait(finished, IDOK);
    ExpectRecordMessage(launcher, main, kRecordNotWritable);
    EXPECT_TRUE(WaitUntil([&] { return !Exists(dest); }));
    EXPECT_TRUE(Exists(launcher.Root().File(L"Inst")));
    launcher.WaitForIdle();
    EXPECT_EQ(Text(Item(main, 200)), kInstallLabel);
}

// Uninstall: a record that cannot be deleted is said before anything is
// removed; one whose delete fails after the removal is said too, and the
// launcher stays installed, as the next start would find it. Once the record
// can be deleted, the uninstall completes.
TEST_F(UnwritableRecord, UninstallSaysWhenTheRecordCannotBeDeleted)
{
    driver::TempFolder folder;
    const std::wstring dir = folder.File(L"Game");
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    ASSERT_TRUE(driver::WriteFileBytes(dir + L"\\KEL.DAT", Bytes(1000, 3)));
    SetRecordString(L"InstallDir", dir);
    driver::Launcher launcher;
    HWND main = launcher.WaitForMainDialog();
    ASSERT_NE(main, nullptr);
    HWND button = Item(main, 200);
    ASSERT_EQ(Text(button), kUninstallLabel);

    MakeRecordUnwritable();
    Click(button);
    ExpectRecordMessage(launcher, main, kRecordNotDeletable);
    launcher.WaitForIdle();
    EXPECT_TRUE(OpenBoxTexts(launcher).empty()) << "asked although nothing can be uninstalled";
    EXPECT_TRUE(Exists(dir + L"\\KEL.DAT"));
    EXPECT_EQ(Text(button), kUninstallLabel);

    MakeRecordWritable();
    Click(button);
    HWND question = ExpectBox(launcher, kUninstallQuestion, MB_YESNO | MB_ICONQUESTION, main);
    ASSERT_NE(question, nullptr);
    MakeRecordUnwritable();
    AnswerAndWait(question, IDYES);
    ExpectRecordMessage(launcher, main, kRecordNotDeletable);
    EXPECT_FALSE(Exists(dir));
    launcher.WaitForIdle();
    EXPECT_EQ(Text(button), kUninstallLabel);

    MakeRecordWritable();
    Click(button);
    AnswerAndWait(ExpectBox(launcher, kUninstallQuestion, MB_YESNO | MB_ICONQUESTION, main), IDYES);
    EXPECT_TRUE(WaitForText(button, kInstallLabel));
    EXPECT_TRUE(Exists(folder.Path()));
}

}  // namespace
}  // namespace installer_test
