/*
 * Keeps the program's uninstall entry under HKEY_LOCAL_MACHINE: two checks probe for the needed
 * access, one function writes the values and one removes the key. The checks hand back the
 * registry's raw error, while the write and the removal reduce theirs to a bool. OpenKey closes
 * each handle on every return path. The values come from the install directory, the global title,
 * the copied size and this executable's own version block, so the title must be loaded before the
 * write.
 */
#include "uninstall_entry.h"

#include <string>
#include <vector>

#include "../launcher/install_record.h"
#include "../launcher/launcher.h"
#include "../launcher/text.h"
#include "installer.h"

namespace {

constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kEntryKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TAKRO_M42_FERN";
constexpr wchar_t kEntryName[] = L"TAKRO_M42_FERN";
constexpr wchar_t kLauncherName[] = L"M42.EXE";

// Returns the raw error so that callers can tell a missing key from a refused one.
LONG OpenEntry(REGSAM access, OpenKey& opened)
{
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEntryKey, 0, access, &opened.key);
}

bool SetString(HKEY key, const wchar_t* name, const std::wstring& text)
{
    // The size is in bytes and counts the terminator: with 2-byte wchar_t, 7 characters give 16.
    const auto size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), size) == ERROR_SUCCESS;
}

bool SetDword(HKEY key, const wchar_t* name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

// A string of this executable's version block (its first translation);
// empty when there is none.
std::wstring VersionString(const wchar_t* name)
{
    const std::wstring self = OwnExecutable();
    if (self.empty()) return {};
    const DWORD size = GetFileVersionInfoSizeW(self.c_str(), nullptr);
    if (size == 0) return {};
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(self.c_str(), 0, size, block.data())) return {};
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT translationsSize = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                        &translationsSize) ||
        translationsSize < sizeof(Translation))
        return {};
    wchar_t path[64];
    // The block's strings are filed under language and code page in hex: 0x0409 and 0x04b0 give
    // "040904b0".
    swprintf(path, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translations->language, translations->codePage, name);
    wchar_t* text = nullptr;
    UINT textLength = 0;
    if (!VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&text), &textLength) || text == nullptr)
        return {};
    // The pointer leads into `block`, so the text is copied into the returned string before the
    // block is freed.
    return text;
}

// KiB, rounded up, at most what a DWORD holds.
DWORD KibibytesOf(uint64_t bytes)
{
    // Rounding by remainder cannot overflow, as adding 1023 first could: 1024 bytes give 1, 1025
    // give 2.
    const uint64_t kib = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
    return kib > MAXDWORD ? MAXDWORD : static_cast<DWORD>(kib);
}

}  // namespace

LONG CheckUninstallEntryWritable()
{
    OpenKey opened;
    const LONG entry = OpenEntry(KEY_SET_VALUE, opened);
    if (entry != ERROR_FILE_NOT_FOUND) return entry;
    OpenKey parent;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_CREATE_SUB_KEY, &parent.key);
}

LONG CheckUninstallEntryDeletable()
{
    OpenKey opened;
    const LONG result = OpenEntry(DELETE, opened);
    return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
}

bool WriteUninstallEntry(const char* installDir, uint64_t copiedBytes)
{
    OpenKey opened;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEntryKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                        &opened.key, nullptr) != ERROR_SUCCESS)
        return false;
    // The directory is in the ANSI code page but the title is Shift-JIS, so each needs its own
    // conversion.
    const std::wstring dir = WidePathFromAnsi(installDir);
    if (dir.empty()) return false;
    const std::wstring launcher = dir + L"\\" + kLauncherName;
    // The quotes keep a path with blanks as one argument.
    const std::wstring uninstall = L"\"" + launcher + L"\" /uninstall";
    const std::wstring quietUninstall = uninstall + L" /quiet";
    const HKEY key = opened.key;
    // The chain stops at the first value that fails. A missing version string is stored as empty
    // text and does not stop it.
    return SetString(key, L"DisplayName", WideFromSjis(g_title)) && SetString(key, L"DisplayIcon", launcher) &&
           SetString(key, L"DisplayVersion", VersionString(L"FileVersion")) &&
           SetString(key, L"Publisher", VersionString(L"CompanyName")) &&
           SetString(key, L"InstallLocation", dir) &&
           SetDword(key, L"EstimatedSize", KibibytesOf(copiedBytes)) && SetDword(key, L"NoModify", 1) &&
           SetDword(key, L"NoRepair", 1) && SetString(key, L"UninstallString", uninstall) &&
           SetString(key, L"QuietUninstallString", quietUninstall);
}

bool DeleteUninstallEntry()
{
    OpenKey parent;
    const LONG opening = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_ENUMERATE_SUB_KEYS, &parent.key);
    if (opening == ERROR_FILE_NOT_FOUND) return true;
    if (opening != ERROR_SUCCESS) return false;
    // RegDeleteKeyW takes the key with all its values, but fails if it has subkeys.
    const LONG result = RegDeleteKeyW(parent.key, kEntryName);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}
