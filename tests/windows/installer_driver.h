// installer_driver.h - what the installer's tests need beside driver.h: the
// install record in the registry, the installer's two dialogs and their
// message boxes, folders with prepared files, and the small drive X:.
#ifndef M42_TESTS_INSTALLER_DRIVER_H
#define M42_TESTS_INSTALLER_DRIVER_H

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver.h"

namespace installer_test {

// ---- Texts -------------------------------------------------------------------

inline const std::wstring kTitle = L"ＭＡＲＬＯ－Ｍ４２（ＦＥＲＮ）の起動とインストール";
inline const std::wstring kInstallLabel = L"インストール(&I)";
inline const std::wstring kUninstallLabel = L"アンインストール(&U)";
inline const std::wstring kNoFiles = L"インストールするべきファイルが見つかりません。";
inline const std::wstring kSpecifyDirectory = L"ディレクトリを指定してください。";
inline const std::wstring kNetworkDrive = L"ネットワークドライブにはインストールできません。";
inline const std::wstring kDriveRefused = L"指定ドライブにはインストールできません。";
inline const std::wstring kNotEnoughSpace = L"指定ドライブの空き容量が不足しています。";
inline const std::wstring kAlreadyExists = L"ディレクトリがすでに存在します。";
inline const std::wstring kCannotCreate = L"ディレクトリが作成できません。";
inline const std::wstring kPathTooLong = L"ディレクトリ名が長すぎます。";
inline const std::wstring kDirectoryNotRepresentable = L"ディレクトリ名にこのシステムでは使えない文字が含まれています。";
inline const std::wstring kRecordNotWritable = L"レジストリにインストール情報を書き込めません。管理者として起動してください。";
inline const std::wstring kRecordNotDeletable = L"レジストリのインストール情報を削除できません。管理者として起動してください。";
inline const std::wstring kInstallFailed = L"インストールに失敗しました。";
inline const std::wstring kInstallFinished = L"インストールが終了しました。";
inline const std::wstring kDialogFailed = L"ダイアログＢＯＸの作成に失敗ました。";
inline const std::wstring kAbortQuestion = L"インストールを中断しますか？";
inline const std::wstring kUninstallQuestion = L"アンインストールを実行しますか？";
inline const std::wstring kUnknownCommandLine = L"コマンドラインが正しくありません。";
inline const std::wstring kNotInstalled = L"インストールされていません。";
inline const std::wstring kAlreadyInstalled = L"すでにインストールされています。";
inline const std::wstring kElevationFailed = L"管理者として起動できませんでした。";

// "ディレクトリ"<dir>"にインストールを行います。"
std::wstring ConfirmationText(const std::wstring& dir);
// The required-size text for `total` bytes: tenths of 972,800 bytes.
std::wstring RequiredSizeText(uint64_t total);

// ---- The install record --------------------------------------------------------

constexpr const wchar_t* kRecordKey = L".Default\\Software\\TAKRO\\M42\\FERN";

struct RecordValue {
    DWORD type = 0;
    std::vector<BYTE> data;
};

// Removes the record's key (and its values): the state before a first start.
// Gives the keys above it their access back first.
void DeleteRecordKey();
// Gives the record's key and the keys above it (TAKRO and M42; each made
// when missing) a DACL by which everyone may read them and nobody write them, as
// Windows gives a standard user below HKEY_USERS\.Default: writing the record
// then fails with ERROR_ACCESS_DENIED. False, with a failure, when it does
// not.
[[nodiscard]] bool MakeRecordReadOnly();
// Gives those keys that exist full access for everyone again.
void MakeRecordWritable();
// The class of the record's key; empty when it is missing.
std::wstring RecordKeyClass();
bool RecordKeyExists();
DWORD RecordValueCount();
void SetRecordValue(const std::wstring& name, DWORD type, const std::vector<BYTE>& data);
void SetRecordString(const std::wstring& name, const std::wstring& text);  // REG_SZ, terminator counted
// The value as stored, its data in the ANSI form (RegQueryValueExA).
std::optional<RecordValue> ReadRecordValueA(const char* name);
// The value's text as UTF-16 (RegQueryValueExW), without terminator.
std::optional<std::wstring> ReadRecordStringW(const wchar_t* name);

// ---- The entry in the list of installed programs -----------------------------

constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const wchar_t* kEntryName = L"TAKRO_M42_FERN";

// The entry's key below HKEY_LOCAL_MACHINE, removed with its values.
void DeleteEntryKey();
bool EntryKeyExists();
// A value of the entry as stored: REG_SZ text without its terminator, or a
// REG_DWORD; nullopt when missing or of another type.
std::optional<std::wstring> ReadEntryString(const wchar_t* name);
std::optional<DWORD> ReadEntryDword(const wchar_t* name);
// Gives the Uninstall key a DACL by which everyone may read it and nobody
// write it, so that no entry can be made below it; false, with a failure,
// when it does not. MakeUninstallKeyWritable gives it back the DACL it had.
[[nodiscard]] bool MakeUninstallKeyReadOnly();
void MakeUninstallKeyWritable();
// The lines that Wine's own `uninstaller --list` prints ("KEY|||NAME"), run
// on code page 932 and read as such; nullopt, with a failure, when it gives
// nothing within the time.
std::optional<std::vector<std::wstring>> UninstallerList();
// No entry in the registry, and none listed by Wine's uninstaller.
void ExpectNoEntry();

// ---- Windows of the launcher ---------------------------------------------------

// The destination dialog (has control 401) and the copy dialog (control 600).
HWND WaitForSelectDialog(driver::Launcher& launcher, DWORD timeoutMs = 20000);
HWND WaitForCopyDialog(driver::Launcher& launcher, DWORD timeoutMs = 20000);
// Whether `window` is gone (or hidden) within the time.
bool WaitUntilGone(HWND window, DWORD timeoutMs = 20000);

// A message box of the launcher showing `text`; null after the time limit.
HWND WaitForBoxWithText(driver::Launcher& launcher, const std::wstring& text, DWORD timeoutMs = 20000);
// The same for any process.
HWND WaitForBoxOfProcess(DWORD processId, const std::wstring& text, DWORD timeoutMs = 20000);
// Waits for the box showing `text`, checks its caption (the title), its MB_
// flags and its owner, the dialog that shows it, and returns it (null, with
// a failure, when it does not come).
HWND ExpectBox(driver::Launcher& launcher, const std::wstring& text, UINT flags, HWND owner,
               DWORD timeoutMs = 20000);
// The message boxes of the launcher that are showing now, and their texts.
std::vector<HWND> OpenBoxes(driver::Launcher& launcher);
std::vector<std::wstring> OpenBoxTexts(driver::Launcher& launcher);

// Sets a window's text (WM_SETTEXT, sent).
void SetText(HWND window, const std::wstring& text);
// Polls `condition` until it holds; false after the time limit.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 20000);
// Waits until a window's text equals `text`.
bool WaitForText(HWND window, const std::wstring& text, DWORD timeoutMs = 20000);

// ---- Files -----------------------------------------------------------------------

// Deterministic bytes of the given size.
std::string Bytes(std::size_t size, unsigned seed);
// Makes `path` a file of `size` bytes without writing them (a sparse file).
bool MakeLargeFile(const std::wstring& path, uint64_t size);
// The names of the entries of a folder (no "." or ".."); empty when missing.
std::vector<std::wstring> Entries(const std::wstring& dir);
bool Exists(const std::wstring& path);
uint64_t FileSize(const std::wstring& path);
DWORD Attributes(const std::wstring& path);

// ---- What the launcher holds ---------------------------------------------------

// Whether `path` opens with no sharing at all: no process holds it open.
bool OpensWithoutSharing(const std::wstring& path);
// The directory searches (handles opened to list a directory and for nothing
// else, as FindFirstFile opens them) that process `processId` holds, read
// from the system's handle table; -1, with a failure, when it cannot be read.
// Wine closes that handle itself once a search has run to its end, so there
// only a search left unfinished (a failed or aborted copy) can be seen held.
int OpenDirectorySearches(DWORD processId);
// Once a copy has ended: each of `sources` opens without sharing, and the
// launcher holds no directory search.
void ExpectCopyReleased(driver::Launcher& launcher, const std::vector<std::wstring>& sources);

// A copy that failed or was stopped is taken back: the new install directory
// `dest` goes (its new parent stays), button 200 still says Install and
// nothing is recorded, nor listed as installed.
void ExpectTakenBack(HWND mainDialog, const std::wstring& dest);

// ---- The small drive -----------------------------------------------------------

// X:, a 1 MiB drive that the test fixture maps; false when it is not there
// (the run is not root), so the tests that need it can skip.
bool SmallDriveReady();
// Removes everything on X:.
void ClearSmallDrive();

// ---- Steps of an installation ------------------------------------------------

// Waits for the main dialog (into `mainDialog`), clicks button 200 and returns
// the destination dialog.
HWND OpenDestinationDialog(driver::Launcher& launcher, HWND& mainDialog);
// Types `typed` into the destination dialog, starts, expects the
// confirmation for `fullPath` and answers Yes. False when it did not come.
bool ConfirmDirectory(driver::Launcher& launcher, HWND selectDialog, const std::wstring& typed,
                      const std::wstring& fullPath);
// The same, and returns the copy dialog.
HWND ChooseDirectory(driver::Launcher& launcher, HWND selectDialog, const std::wstring& typed,
                     const std::wstring& fullPath);
// Makes `dir` holding the engine (KEL.EXE) or, without it, a data file, and
// records it as the install directory. False, with a failure, when the
// folder or its file cannot be made.
[[nodiscard]] bool MakeRecordedInstall(const std::wstring& dir, bool withEngine);
// Clicks Play and expects the engine started as `dir`\KEL.EXE; returns what
// the engine recorded (nullopt, with a failure, when it did not start).
std::optional<driver::EngineRecord> PlayAndExpectEngineIn(driver::Launcher& launcher, HWND mainDialog,
                                                         const std::wstring& dir);
// Answers a message box and waits until it is gone.
void AnswerAndWait(HWND box, int id);
// Clicks Uninstall in the main dialog and answers Yes; expects the button
// to say Install again, `installDir`, the record's InstallDir value and the
// entry in the list of installed programs gone and the directory's parent
// kept.
void UninstallAndExpectGone(driver::Launcher& launcher, HWND mainDialog, const std::wstring& installDir);

// Every installer test starts and ends without an install record.
class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeleteRecordKey();
        DeleteEntryKey();
    }
    void TearDown() override
    {
        DeleteRecordKey();
        MakeUninstallKeyWritable();
        DeleteEntryKey();
    }
};

}  // namespace installer_test

#endif
