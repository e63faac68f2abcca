// installer_driver.cpp - see installer_driver.h.
#include "installer_driver.h"

#include <sddl.h>

#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace installer_test {

namespace {

// Handed to driver::PollFor as the pause between two looks, so a dialog that stands for less than
// about 20 ms can be missed.
constexpr DWORD kPollMs = 20;
// Both IsMessageBox and the readers of a box's text find the static by this id.
constexpr int kMessageBoxTextId = 0xFFFF;

// The copy dialog changes quickly: look more often than the launcher driver.
template <typename Fn>
auto PollFor(DWORD timeoutMs, Fn ready) -> decltype(ready())
{
    // `ready` returns an optional: an empty one means look again, a filled one ends the wait. A
    // wait that runs out comes back empty, which the callers turn into null or false.
    return driver::PollFor(timeoutMs, ready, kPollMs);
}

// Only opens, never creates, so that looking at the record cannot bring it into being. Null when
// the key is missing or may not be read; otherwise the caller closes it.
HKEY OpenRecordKey()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_USERS, kRecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
    return key;
}

// Opens the key if it is there and creates it if not. On failure `key` stays null, which is what
// the caller has to test; otherwise the caller closes it.
HKEY CreateRecordKey()
{
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_USERS, kRecordKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
}

// Dialogs and message boxes share the window class #32770, so a control id that only the wanted
// dialog has must tell them apart. Returns null when the time runs out and reports nothing; the
// wrappers below add the failure.
HWND WaitForDialogWith(driver::Launcher& launcher, int itemId, DWORD timeoutMs)
{
    const auto found = PollFor(timeoutMs, [&]() -> std::optional<HWND> {
        for (HWND window : driver::TopLevelWindows(launcher.ProcessId(), L"#32770"))
            if (GetDlgItem(window, itemId) != nullptr) return window;
        return std::nullopt;
    });
    return found ? *found : nullptr;
}

// A message box: the text static 0xFFFF and none of the launcher's own
// control ids (100 to 999).
bool IsMessageBox(HWND window)
{
    if (GetDlgItem(window, kMessageBoxTextId) == nullptr) return false;
    // The first test is not enough: plain labels in a dialog resource usually carry the id -1,
    // which is 0xFFFF in 16 bits. A launcher dialog with such a label is ruled out by its own
    // controls. A new launcher dialog needs one of its ids in this list, or it may pass for a
    // message box.
    for (int id : {100, 200, 300, 400, 401, 402, 500, 600})
        if (GetDlgItem(window, id) != nullptr) return false;
    return true;
}

}  // namespace

// Boxes are found by comparing their whole text, so this has to match the launcher's wording
// character for character. `dir` is the path as the question shows it, which may differ from what
// was typed.
std::wstring ConfirmationText(const std::wstring& dir)
{
    return L"ディレクトリ\"" + dir + L"\"にインストールを行います。";
}

std::wstring RequiredSizeText(uint64_t total)
{
    // Whole tenths, cut off rather than rounded: 10,000,000 bytes give 10,000,000 / 97280 = 102,
    // shown as " 10.2" because the part before the point is padded to three places.
    const uint64_t tenths = total / 97280;
    wchar_t number[32];
    swprintf(number, 32, L"%3llu.%1llu", static_cast<unsigned long long>(tenths / 10),
             static_cast<unsigned long long>(tenths % 10));
    return std::wstring(L"インストールに必用な容量 = ") + number + L" M byte";
}

// ---- The install record --------------------------------------------------------

namespace {

// The record's key and the keys above it that the launcher could create.
constexpr const wchar_t* kRecordChain[] = {L".Default\\Software\\TAKRO", L".Default\\Software\\TAKRO\\M42",
                                           kRecordKey};

// Gives `key` (below `root`) the DACL `sddl`; false when the key is missing
// or keeps its DACL. The key's owner may always change it.
bool SetKeyDacl(const wchar_t* key, const wchar_t* sddl, HKEY root = HKEY_USERS)
{
    HKEY opened = nullptr;
    // Asks for WRITE_DAC and nothing more: a wider request would be refused on a key that is
    // already read-only, and the key could then not be made writable again.
    if (RegOpenKeyExW(root, key, 0, WRITE_DAC, &opened) != ERROR_SUCCESS) return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Starts as an error so that an SDDL string that cannot be converted counts as a failure.
    LONG result = ERROR_INVALID_PARAMETER;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
        result = RegSetKeySecurity(opened, DACL_SECURITY_INFORMATION, descriptor);
        // The conversion allocates the descriptor, and LocalFree is the matching release.
        LocalFree(descriptor);
    }
    RegCloseKey(opened);
    return result == ERROR_SUCCESS;
}

// KEY_QUERY_VALUE is part of the read access that the read-only DACL grants, so a key made
// read-only still counts as existing.
bool KeyExists(const wchar_t* key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_USERS, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

}  // namespace

// Works in three passes: create the chain, restrict it, then try a write to prove the restriction
// holds. Each false return comes with a reported failure. A chain restricted here stays so until
// MakeRecordWritable or DeleteRecordKey runs.
bool MakeRecordReadOnly()
{
    // Wine lets a key be created below one that may not be written, which
    // Windows refuses a standard user: the whole chain is made first.
    for (const wchar_t* key : kRecordChain) {
        HKEY created = nullptr;
        // The class string is stored only when the call really creates the key; a key that already
        // exists keeps its class. RecordKeyClass reads it back.
        const LONG result = RegCreateKeyExW(HKEY_USERS, key, 0, const_cast<wchar_t*>(L"KEL"), 0, KEY_ALL_ACCESS,
                                            nullptr, &created, nullptr);
        if (result != ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot create " << driver::Narrow(key) << ": error " << result;
            return false;
        }
        RegCloseKey(created);
    }
    for (const wchar_t* key : kRecordChain) {
        // The DACL gives Everyone read access and lets subkeys inherit it. P shuts out entries
        // inherited from above, which could otherwise still allow writing.
        if (KeyExists(key) && !SetKeyDacl(key, L"D:P(A;OICI;KR;;;WD)")) {
            ADD_FAILURE() << "cannot make " << driver::Narrow(key) << " read-only";
            return false;
        }
    }
    HKEY record = nullptr;
    // Opens the key for writing and wants to be refused. An account that the DACL does not stop
    // would make the tests of a read-only record meaningless, so success here is a failure, as is
    // any error other than access denied.
    const LONG result =
        RegCreateKeyExW(HKEY_USERS, kRecordKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &record, nullptr);
    if (result == ERROR_SUCCESS) RegCloseKey(record);
    if (result != ERROR_ACCESS_DENIED) {
        ADD_FAILURE() << "the record's key opens for writing with " << result << " rather than access denied";
        return false;
    }
    return true;
}

void MakeRecordWritable()
{
    // Missing keys are passed over, so this can run whether or not the record was ever made or
    // restricted. Full access goes to Everyone; the DACLs from before are not brought back.
    for (const wchar_t* key : kRecordChain)
        if (KeyExists(key)) EXPECT_TRUE(SetKeyDacl(key, L"D:P(A;OICI;KA;;;WD)")) << driver::Narrow(key);
}

std::wstring RecordKeyClass()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_USERS, kRecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    wchar_t keyClass[16] = {};
    // Counted in characters with the terminator, so a class of up to 15 characters fits. A key
    // without a class gives an empty string, as a missing key does.
    DWORD classLength = 16;
    RegQueryInfoKeyW(key, keyClass, &classLength, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
    RegCloseKey(key);
    return keyClass;
}

void DeleteRecordKey()
{
    // Has to come first: a key left read-only by an earlier test would refuse to be deleted.
    MakeRecordWritable();
    // Neither result is looked at, so a record that is already gone is no failure. The keys above
    // the record stay.
    RegDeleteTreeW(HKEY_USERS, kRecordKey);
    RegDeleteKeyW(HKEY_USERS, kRecordKey);
}

bool RecordKeyExists()
{
    HKEY key = OpenRecordKey();
    if (key == nullptr) return false;
    RegCloseKey(key);
    return true;
}

// Gives 0 both for a missing key and for one without values; RecordKeyExists tells the two apart.
DWORD RecordValueCount()
{
    HKEY key = OpenRecordKey();
    if (key == nullptr) return 0;
    DWORD values = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return values;
}

void SetRecordValue(const std::wstring& name, DWORD type, const std::vector<BYTE>& data)
{
    HKEY key = CreateRecordKey();
    // A failed ASSERT leaves only this function, and the calling test runs on without the value.
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void SetRecordString(const std::wstring& name, const std::wstring& text)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    // A REG_SZ value is stored with its terminator and measured in bytes: "X:\M42" has 6
    // characters, so (6 + 1) * 2 = 14 bytes are written.
    SetRecordValue(name, REG_SZ, std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t)));
}

// Reads through the ANSI call, so a string arrives converted to the ANSI code page. The bytes are
// handed back as they come, with any terminator, together with the value's type.
std::optional<RecordValue> ReadRecordValueA(const char* name)
{
    HKEY key = OpenRecordKey();
    if (key == nullptr) return std::nullopt;
    RecordValue value;
    // A value larger than this makes the query fail, and the result is then empty, just as for a
    // missing value.
    value.data.resize(4096);
    DWORD size = static_cast<DWORD>(value.data.size());
    const LONG result = RegQueryValueExA(key, name, nullptr, &value.type, value.data.data(), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return std::nullopt;
    // The query has set `size` to the bytes it delivered; the rest of the buffer is cut away.
    value.data.resize(size);
    return value;
}

std::optional<std::wstring> ReadRecordStringW(const wchar_t* name)
{
    HKEY key = OpenRecordKey();
    if (key == nullptr) return std::nullopt;
    std::wstring text(2048, L'\0');
    DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD type = 0;
    const LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return std::nullopt;
    // `size` is in bytes and normally includes the terminator: 14 bytes become 7 characters, and
    // the loop below takes off the closing null to leave 6. The result then compares equal to a
    // plain path.
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

// ---- Windows of the launcher ---------------------------------------------------

HWND WaitForSelectDialog(driver::Launcher& launcher, DWORD timeoutMs)
{
    // 401 is the field that ConfirmDirectory types the path into.
    HWND dialog = WaitForDialogWith(launcher, 401, timeoutMs);
    if (dialog == nullptr) ADD_FAILURE() << "no destination dialog within " << timeoutMs << " ms";
    return dialog;
}

HWND WaitForCopyDialog(driver::Launcher& launcher, DWORD timeoutMs)
{
    // 600 is the control of the progress bar. Null comes back only after the failure has been
    // reported, so a caller needs no message of its own.
    HWND dialog = WaitForDialogWith(launcher, 600, timeoutMs);
    if (dialog == nullptr) ADD_FAILURE() << "no copy dialog within " << timeoutMs << " ms";
    return dialog;
}

bool WaitUntilGone(HWND window, DWORD timeoutMs)
{
    return PollFor(timeoutMs, [&]() -> std::optional<bool> {
        // A window that is merely hidden counts as gone, just like a destroyed one.
        if (!IsWindow(window) || !IsWindowVisible(window)) return true;
        return std::nullopt;
    }).has_value();
}

HWND WaitForBoxWithText(driver::Launcher& launcher, const std::wstring& text, DWORD timeoutMs)
{
    return WaitForBoxOfProcess(launcher.ProcessId(), text, timeoutMs);
}

// Takes a process id so that it also serves where there is no Launcher object. The text must match
// in full. A timeout gives null without a reported failure; ExpectBox is the variant that reports.
HWND WaitForBoxOfProcess(DWORD processId, const std::wstring& text, DWORD timeoutMs)
{
    const auto found = PollFor(timeoutMs, [&]() -> std::optional<HWND> {
        for (HWND window : driver::TopLevelWindows(processId, L"#32770"))
            if (IsMessageBox(window) && driver::Text(GetDlgItem(window, kMessageBoxTextId)) == text)
                return window;
        return std::nullopt;
    });
    return found ? *found : nullptr;
}

// Null means that no box with this text appeared. A wrong caption, flag or owner is reported too,
// but the box is still returned, so that the test can answer it and the launcher does not stay
// blocked behind it.
HWND ExpectBox(driver::Launcher& launcher, const std::wstring& text, UINT flags, HWND owner, DWORD timeoutMs)
{
    HWND box = WaitForBoxWithText(launcher, text, timeoutMs);
    if (box == nullptr) {
        // Lists the boxes that are open instead, which often shows at once what went wrong in the
        // launcher.
        std::string open;
        for (const std::wstring& shown : OpenBoxTexts(launcher)) open += " [" + driver::Escaped(shown) + "]";
        ADD_FAILURE() << "no message box " << driver::Escaped(text) << " within " << timeoutMs
                      << " ms; open boxes:" << open;
        return nullptr;
    }
    const driver::MessageBoxInfo info = driver::ReadMessageBox(box);
    EXPECT_EQ(info.caption, kTitle) << driver::Escaped(info.caption);
    // Compared as a whole, so a caller must also name the default button where it is not the
    // first, as with MB_DEFBUTTON2 for the abort question.
    EXPECT_EQ(driver::MessageBoxFlags(info), flags) << "box " << driver::Escaped(text);
    EXPECT_EQ(info.owner, owner) << "the owner of box " << driver::Escaped(text);
    return box;
}

// A snapshot without any waiting: a box that opens a moment later is not in it.
std::vector<HWND> OpenBoxes(driver::Launcher& launcher)
{
    std::vector<HWND> boxes;
    for (HWND window : driver::TopLevelWindows(launcher.ProcessId(), L"#32770"))
        if (IsMessageBox(window)) boxes.push_back(window);
    return boxes;
}

std::vector<std::wstring> OpenBoxTexts(driver::Launcher& launcher)
{
    std::vector<std::wstring> texts;
    for (HWND box : OpenBoxes(launcher)) texts.push_back(driver::Text(GetDlgItem(box, kMessageBoxTextId)));
    return texts;
}

// The condition may run many times before the wait ends, so it must not mind being repeated.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    return PollFor(timeoutMs, [&]() -> std::optional<bool> {
        if (condition()) return true;
        return std::nullopt;
    }).has_value();
}

void SetText(HWND window, const std::wstring& text)
{
    DWORD_PTR result = 0;
    // The window belongs to another process and this call waits for its answer; the 5000 ms limit
    // keeps a launcher that hangs from hanging the test as well. The outcome is not reported here.
    SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_NORMAL, 5000,
                        &result);
}

bool WaitForText(HWND window, const std::wstring& text, DWORD timeoutMs)
{
    return PollFor(timeoutMs, [&]() -> std::optional<bool> {
        if (driver::Text(window) == text) return true;
        return std::nullopt;
    }).has_value();
}

// ---- Files -----------------------------------------------------------------------

std::string Bytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    // The bytes depend on `seed` and position alone, so a test can make the same content again to
    // compare, and different seeds keep files apart. The 32-bit arithmetic is meant to wrap
    // around.
    uint32_t state = seed * 2654435761u + 12345u;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // Takes the top byte of the state because the low bits of such a generator repeat after
        // very few steps.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

bool MakeLargeFile(const std::wstring& path, uint64_t size)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    // Only the length is set and no data is written, so a file of 256 MiB is made without delay.
    // The handle is unshared and must be closed before the launcher can open the file.
    const bool ok = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

// Lists files and folders by bare name, hidden ones included. The sorting lets tests compare
// against a fixed list, which must be in the same order. A missing folder and an empty one both
// give an empty list.
std::vector<std::wstring> Entries(const std::wstring& dir)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Asks by path instead of opening the file for reading, so it can follow a copy while the file is
// being written. Gives 0 for a missing file as well as for an empty one.
uint64_t FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// For a missing path this is INVALID_FILE_ATTRIBUTES, which has every bit set, so a test for a
// single attribute would succeed.
DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

// ---- What the launcher holds ---------------------------------------------------

bool OpensWithoutSharing(const std::wstring& path)
{
    // With a share mode of 0 the open fails while any other handle has the file open for reading,
    // writing or deleting, so success shows that it has been let go. A missing file also gives
    // false.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// Counts by looking through the handle table of the whole system for entries of one process.
// Returns -1, after reporting the failure, when the table cannot be had; callers must not take
// that for a count.
int OpenDirectorySearches(DWORD processId)
{
    using QuerySystemInformation = NTSTATUS(WINAPI*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    constexpr NTSTATUS kLengthMismatch = static_cast<NTSTATUS>(0xC0000004);
    // A search cannot be asked for by name, so it is recognised by the access its directory handle
    // was opened with. The comparison below is exact: a handle with any further right is not
    // counted.
    constexpr ULONG kSearchAccess = FILE_LIST_DIRECTORY | SYNCHRONIZE;
    const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) {
        ADD_FAILURE() << "no NtQuerySystemInformation";
        return -1;
    }
    std::vector<BYTE> table(1 << 16);
    NTSTATUS status;
    ULONG needed = 0;
    // The table's size is not known beforehand and changes as processes open handles, so the
    // buffer doubles (65536, 131072 and so on) until a call fits. Any other status ends the loop
    // and is judged after it.
    while ((status = query(SystemHandleInformation, table.data(), static_cast<ULONG>(table.size()), &needed)) ==
           kLengthMismatch)
        table.resize(table.size() * 2);
    if (status != 0) {
        ADD_FAILURE() << "the handle table cannot be read: status " << std::hex << status;
        return -1;
    }
    const auto* handles = reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(table.data());
    int searches = 0;
    for (ULONG i = 0; i < handles->Count; ++i) {
        const SYSTEM_HANDLE_ENTRY& handle = handles->Handle[i];
        if (handle.OwnerPid == processId && handle.AccessMask == kSearchAccess) ++searches;
    }
    return searches;
}

void ExpectCopyReleased(driver::Launcher& launcher, const std::vector<std::wstring>& sources)
{
    // The copy lets go just after its report has closed: allow it a moment.
    constexpr DWORD kReleaseWaitMs = 3000;
    // Each source gets the full waiting time of its own.
    for (const std::wstring& source : sources)
        EXPECT_TRUE(WaitUntil([&] { return OpensWithoutSharing(source); }, kReleaseWaitMs))
            << driver::Escaped(source) << " is still held";
    int searches = -1;
    WaitUntil(
        [&] {
            searches = OpenDirectorySearches(launcher.ProcessId());
            // Also ends the wait on -1: otherwise each further look would report the unreadable
            // table again. The comparison with 0 below then fails for -1 too.
            return searches <= 0;
        },
        kReleaseWaitMs);
    EXPECT_EQ(searches, 0) << "directory searches still open";
}

// The common end state after a failed or aborted copy. Only the folder's removal is waited for;
// the other checks look once, straight after it.
void ExpectTakenBack(HWND mainDialog, const std::wstring& dest)
{
    EXPECT_TRUE(WaitUntil([&] { return !Exists(dest); })) << driver::Escaped(dest) << " stays";
    // Everything before the last backslash: "X:\M42" gives "X:".
    const std::wstring parent = dest.substr(0, dest.rfind(L'\\'));
    EXPECT_TRUE(Exists(parent)) << "the new parent went too";
    EXPECT_EQ(driver::Text(driver::Item(mainDialog, 200)), kInstallLabel);
    EXPECT_FALSE(ReadRecordValueA("InstallDir").has_value());
    ExpectNoEntry();
}

// ---- The entry in the list of installed programs -----------------------------

namespace {

std::wstring EntryKey() { return std::wstring(kUninstallKey) + L"\\" + kEntryName; }

// The Uninstall key's DACL before MakeUninstallKeyReadOnly, as SDDL.
std::wstring g_uninstallKeyDacl;

bool SetKeyDaclHklm(const std::wstring& key, const wchar_t* sddl)
{
    return SetKeyDacl(key.c_str(), sddl, HKEY_LOCAL_MACHINE);
}

// An empty string means that the DACL could not be read, and MakeUninstallKeyReadOnly then refuses
// to change anything.
std::wstring UninstallKeyDacl()
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, READ_CONTROL, &opened) != ERROR_SUCCESS) return {};
    std::vector<BYTE> descriptor(4096);
    DWORD size = static_cast<DWORD>(descriptor.size());
    std::wstring sddl;
    if (RegGetKeySecurity(opened, DACL_SECURITY_INFORMATION, descriptor.data(), &size) == ERROR_SUCCESS) {
        wchar_t* text = nullptr;
        if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                                 DACL_SECURITY_INFORMATION, &text, nullptr)) {
            sddl = text;
            LocalFree(text);
        }
    }
    RegCloseKey(opened);
    return sddl;
}

std::optional<std::pair<DWORD, std::vector<BYTE>>> ReadEntryValue(const wchar_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, EntryKey().c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    std::optional<std::pair<DWORD, std::vector<BYTE>>> value;
    // Asked twice: the first call without a buffer tells the size, the second fetches the data, so
    // there is no fixed limit on the length.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<BYTE> data(size);
        if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) == ERROR_SUCCESS)
            value = std::make_pair(type, data);
    }
    RegCloseKey(key);
    return value;
}

}  // namespace

void DeleteEntryKey()
{
    // As with the record, the results are ignored so that a missing entry is no failure.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, EntryKey().c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, EntryKey().c_str());
}

bool EntryKeyExists()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, EntryKey().c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::optional<std::wstring> ReadEntryString(const wchar_t* name)
{
    const auto value = ReadEntryValue(name);
    // The type is part of what is checked: a string stored as anything but REG_SZ, REG_EXPAND_SZ
    // included, counts as missing.
    if (!value || value->first != REG_SZ) return std::nullopt;
    std::wstring text(value->second.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), value->second.data(), text.size() * sizeof(wchar_t));
    // Takes off one terminator at most, so any surplus nulls in the stored value stay visible to
    // the test.
    if (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

std::optional<DWORD> ReadEntryDword(const wchar_t* name)
{
    const auto value = ReadEntryValue(name);
    // The size is checked before the copy below, which reads a full DWORD from the data.
    if (!value || value->first != REG_DWORD || value->second.size() != sizeof(DWORD)) return std::nullopt;
    DWORD number = 0;
    std::memcpy(&number, value->second.data(), sizeof number);
    return number;
}

bool MakeUninstallKeyReadOnly()
{
    // Wine lets a key be created below one that may not be written, which
    // Windows refuses a standard user: the entry's key is made first, with
    // no values, and is made read-only too.
    HKEY created = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, EntryKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                        nullptr) == ERROR_SUCCESS)
        RegCloseKey(created);
    // Saved before the change, because this key belongs to the whole system and must get its own
    // DACL back. Follow each call with MakeUninstallKeyWritable before the next one: a second call
    // in a row would save the read-only DACL as the one to restore.
    g_uninstallKeyDacl = UninstallKeyDacl();
    constexpr const wchar_t* kReadOnly = L"D:P(A;OICI;KR;;;WD)";
    if (g_uninstallKeyDacl.empty() || !SetKeyDaclHklm(kUninstallKey, kReadOnly) ||
        !SetKeyDaclHklm(EntryKey(), kReadOnly)) {
        ADD_FAILURE() << "cannot make the Uninstall key read-only";
        return false;
    }
    HKEY entry = nullptr;
    // Opens rather than creates, as the entry's key exists by now. Only access denied proves that
    // the DACL takes effect for this account.
    const LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, EntryKey().c_str(), 0, KEY_SET_VALUE, &entry);
    if (result == ERROR_SUCCESS) RegCloseKey(entry);
    if (result != ERROR_ACCESS_DENIED) {
        ADD_FAILURE() << "the entry's key opens for writing with " << result << " rather than access denied";
        return false;
    }
    return true;
}

void MakeUninstallKeyWritable()
{
    // Nothing saved means nothing to restore, so this may be called after any test.
    if (g_uninstallKeyDacl.empty()) return;
    EXPECT_TRUE(SetKeyDaclHklm(kUninstallKey, g_uninstallKeyDacl.c_str()));
    // Marks the DACL as restored, which turns a further call into a no-op.
    g_uninstallKeyDacl.clear();
    // The entry's key that MakeUninstallKeyReadOnly made goes again, unless
    // something was written into it meanwhile.
    if (SetKeyDaclHklm(EntryKey(), L"D:P(A;OICI;KA;;;WD)") && !ReadEntryValue(L"DisplayName")) DeleteEntryKey();
}

std::optional<std::vector<std::wstring>> UninstallerList()
{
    // A Unix shell runs Wine's uninstaller with a Japanese locale, so that it
    // prints the names in Shift-JIS, into a file that appears whole once the
    // listing has ended.
    driver::TempFolder folder;
    // Kept in a string of its own because CreateProcessW may write into the command line it is
    // given.
    std::wstring commandLine =
        L"Z:\\bin\\sh -c \"LC_ALL=ja_JP.UTF-8 wine uninstaller --list > list.tmp 2>/dev/null; mv list.tmp list.txt\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The shell starts in the temporary folder, so the relative names list.tmp and list.txt land
    // there.
    if (!CreateProcessW(L"Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.Path().c_str(), &startup, &info)) {
        ADD_FAILURE() << "cannot start Wine's uninstaller: error " << GetLastError();
        return std::nullopt;
    }
    // Closing the handles does not end the shell; it is the appearance of list.txt that is waited
    // for.
    if (info.hThread != nullptr) CloseHandle(info.hThread);
    if (info.hProcess != nullptr) CloseHandle(info.hProcess);
    const std::wstring file = folder.File(L"list.txt");
    const auto bytes = driver::PollFor(60000, [&] { return driver::ReadFileBytes(file); });
    if (!bytes) {
        ADD_FAILURE() << "Wine's uninstaller listed nothing within a minute";
        return std::nullopt;
    }
    std::wstring text(bytes->size(), L'\0');
    // 932 is the code page for Shift-JIS. A character takes one or two bytes there, so a buffer
    // with one wchar_t per byte is large enough and is then cut to the count returned. An empty
    // file gives 0 and so an empty list, which differs from the nullopt of a failure.
    text.resize(static_cast<std::size_t>(MultiByteToWideChar(932, 0, bytes->data(), static_cast<int>(bytes->size()),
                                                             text.data(), static_cast<int>(text.size()))));
    std::vector<std::wstring> lines;
    std::wstring line;
    for (wchar_t c : text) {
        if (c == L'\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != L'\r') {
            line += c;
        }
    }
    // Keeps a last line that has no line break after it.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void ExpectNoEntry()
{
    EXPECT_FALSE(EntryKeyExists());
    const auto lines = UninstallerList();
    // UninstallerList has already reported why it has no list.
    if (!lines) return;
    // rfind from position 0 tests whether the line begins with the text. The separator is part of
    // it, so a program whose name merely starts with the same letters does not match.
    for (const std::wstring& line : *lines)
        EXPECT_NE(line.rfind(std::wstring(kEntryName) + L"|||", 0), 0u) << "still listed: " << driver::Escaped(line);
}

// ---- The small drive -----------------------------------------------------------

bool SmallDriveReady()
{
    ULARGE_INTEGER total{};
    if (!GetDiskFreeSpaceExW(L"X:\\", nullptr, &total, nullptr)) return false;
    // The size limit guards against another drive that happens to be X:. ClearSmallDrive empties
    // the drive without a check of its own, so call it only after this has returned true.
    return total.QuadPart <= 2u * 1024 * 1024;
}

void ClearSmallDrive()
{
    // Without a trailing backslash, since Entries appends "\*" itself and so searches "X:\*".
    for (const std::wstring& name : Entries(L"X:")) {
        const std::wstring path = L"X:\\" + name;
        if (Attributes(path) & FILE_ATTRIBUTE_DIRECTORY)
            driver::DeleteTree(path);
        else
            DeleteFileW(path.c_str());
    }
}

// ---- Steps of an installation ------------------------------------------------

HWND OpenDestinationDialog(driver::Launcher& launcher, HWND& mainDialog)
{
    // Set for the caller even when the destination dialog then fails to appear.
    mainDialog = launcher.WaitForMainDialog();
    if (mainDialog == nullptr) return nullptr;
    // Button 200 serves for installing and uninstalling alike, so this step needs a launcher that
    // finds no installation.
    driver::Click(driver::Item(mainDialog, 200));
    return WaitForSelectDialog(launcher);
}

// `typed` goes into the field, and `fullPath` is what the question must show for it; the two
// differ when the launcher completes the path. False means that the question did not appear, which
// has been reported.
bool ConfirmDirectory(driver::Launcher& launcher, HWND selectDialog, const std::wstring& typed,
                      const std::wstring& fullPath)
{
    SetText(driver::Item(selectDialog, 401), typed);
    driver::Click(driver::Item(selectDialog, 400));
    HWND question = ExpectBox(launcher, ConfirmationText(fullPath), MB_YESNO | MB_ICONQUESTION, selectDialog);
    if (question == nullptr) return false;
    // Does not wait for the question to close: the caller waits for whatever comes next, be it the
    // copy dialog or a report.
    driver::Answer(question, IDYES);
    return true;
}

HWND ChooseDirectory(driver::Launcher& launcher, HWND selectDialog, const std::wstring& typed,
                     const std::wstring& fullPath)
{
    if (!ConfirmDirectory(launcher, selectDialog, typed, fullPath)) return nullptr;
    // The copy may already be under way when this returns, so changes to the source folder belong
    // before the call.
    return WaitForCopyDialog(launcher);
}

void AnswerAndWait(HWND box, int id)
{
    // Accepts the null of a failed ExpectBox, which has already been reported, so that the two
    // calls can be nested.
    if (box == nullptr) return;
    driver::Answer(box, id);
    EXPECT_TRUE(WaitUntilGone(box)) << "the message box stays";
}

bool MakeRecordedInstall(const std::wstring& dir, bool withEngine)
{
    // Makes a single level: the parent must exist, and a folder that is already there is a
    // failure.
    if (!CreateDirectoryW(dir.c_str(), nullptr)) {
        ADD_FAILURE() << "cannot make " << driver::Escaped(dir);
        return false;
    }
    const bool made = withEngine ? driver::CopyInto(driver::EngineProgram(), dir + L"\\KEL.EXE")
                                 : driver::WriteFileBytes(dir + L"\\KEL.DAT", Bytes(1000, 1));
    if (!made) {
        ADD_FAILURE() << "cannot fill " << driver::Escaped(dir);
        return false;
    }
    // Written last, so the record never names a folder that could not be filled. Only the record
    // is made, not an entry in the list of installed programs.
    SetRecordString(L"InstallDir", dir);
    return true;
}

std::optional<driver::EngineRecord> PlayAndExpectEngineIn(driver::Launcher& launcher, HWND mainDialog,
                                                         const std::wstring& dir)
{
    driver::Click(driver::Item(mainDialog, 100));
    const auto record = launcher.WaitForEngineRecord();
    if (!record) {
        ADD_FAILURE() << "the engine did not start";
        return record;
    }
    // A wrong path is reported, but the record is still returned for the caller's further checks.
    EXPECT_EQ(record->modulePath, dir + L"\\KEL.EXE") << driver::Escaped(record->modulePath);
    return record;
}

void UninstallAndExpectGone(driver::Launcher& launcher, HWND mainDialog, const std::wstring& installDir)
{
    HWND button = driver::Item(mainDialog, 200);
    driver::Click(button);
    AnswerAndWait(ExpectBox(launcher, kUninstallQuestion, MB_YESNO | MB_ICONQUESTION, mainDialog), IDYES);
    // The changed label is the sign that uninstalling has ended; the checks after it look only
    // once, so they must stay behind this wait.
    EXPECT_TRUE(WaitForText(button, kInstallLabel)) << driver::Escaped(driver::Text(button));
    EXPECT_FALSE(Exists(installDir));
    EXPECT_TRUE(Exists(installDir.substr(0, installDir.rfind(L'\\'))));
    EXPECT_FALSE(ReadRecordValueA("InstallDir").has_value());
    ExpectNoEntry();
}

}  // namespace installer_test
