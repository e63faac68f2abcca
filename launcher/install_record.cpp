#include "install_record.h"

#include <cstring>
#include <cwchar>

namespace {

constexpr const char kRecordKey[] = ".Default\\Software\\TAKRO\\M42\\FERN";
constexpr const wchar_t kRecordKeyW[] = L".Default\\Software\\TAKRO\\M42\\FERN";
constexpr const char kRecordClass[] = "KEL";
constexpr const wchar_t kInstallDirValue[] = L"InstallDir";
constexpr DWORD kValueNameSize = 32;

// Opens the record's key for setting values, creating it (with its class)
// when it is missing.
LONG CreateRecordKey(OpenKey& opened)
{
    return RegCreateKeyExA(HKEY_USERS, kRecordKey, 0, const_cast<char*>(kRecordClass), REG_OPTION_NON_VOLATILE,
                           KEY_SET_VALUE, nullptr, &opened.key, nullptr);
}

// Opens the existing record's key for setting values.
LONG OpenRecordKeyForDelete(OpenKey& opened)
{
    return RegOpenKeyExA(HKEY_USERS, kRecordKey, 0, KEY_SET_VALUE, &opened.key);
}

// The data that an enumeration left in the buffer counts as a directory only
// when it ends within the buffer: either the data carries its terminator, or
// it is shorter than the buffer and can be terminated after its last unit.
template <typename Unit, std::size_t N>
bool TerminateWithin(Unit (&buffer)[N], DWORD dataSize)
{
    if (dataSize > sizeof buffer || dataSize % sizeof(Unit) != 0) return false;
    const std::size_t units = dataSize / sizeof(Unit);
    for (std::size_t i = 0; i < units; ++i)
        if (buffer[i] == 0) return true;
    if (units == N) return false;
    buffer[units] = 0;
    return true;
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The install directory from a value's data. A string is UTF-16 and must be
// held exactly by the ANSI code page and fit; the bytes of any other type are
// the directory as they are, as the ANSI read of the value always gave them.
bool DirectoryFromData(DWORD type, wchar_t (&data)[kInstallDirSize], DWORD dataSize,
                       char (&installDir)[kInstallDirSize])
{
    if (IsStringType(type)) {
        if (!TerminateWithin(data, dataSize)) return false;
        const std::optional<std::string> ansi = ExactAnsiFromWide(data);
        if (!ansi || ansi->size() >= kInstallDirSize) return false;
        std::memcpy(installDir, ansi->c_str(), ansi->size() + 1);
        return true;
    }
    if (dataSize > kInstallDirSize) return false;
    char bytes[kInstallDirSize];
    std::memcpy(bytes, data, dataSize);
    if (!TerminateWithin(bytes, dataSize)) return false;
    std::memcpy(installDir, bytes, sizeof bytes);
    return true;
}

// Characters that name no directory of their own: Windows drops trailing dots
// and blanks, so "C:\..." and "C:\ " are the root.
bool IsSeparatorDotOrBlank(char c) { return c == '\\' || c == '.' || c == ' '; }

// Only a directory below a drive's root, as the installer records it, is an
// install directory: "X:\" and a name, also once "." and ".." are resolved
// ("C:\Games\.." is the root). Anything else, an empty or relative value, a
// drive root or a network path, would point the removal and the engine
// launch at whatever that resolves to (the current directory, the source
// folder, a whole drive), so it counts as no install directory at all.
bool IsInstallDirectoryPath(const char* dir)
{
    const auto letter = static_cast<unsigned char>(dir[0]);
    const bool driveLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    if (!driveLetter || dir[1] != ':' || dir[2] != '\\') return false;
    char full[kInstallDirSize];
    const DWORD length = GetFullPathNameA(dir, sizeof full, full, nullptr);
    if (length <= 3 || length >= sizeof full) return false;
    for (DWORD i = 3; i < length; ++i)
        if (!IsSeparatorDotOrBlank(full[i])) return true;
    return false;
}

}  // namespace

std::optional<std::string> ExactAnsiFromWide(const std::wstring& wide)
{
    const int wideLength = static_cast<int>(wide.size());
    if (wideLength == 0) return std::nullopt;
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::nullopt;
    std::string ansi(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, ansi.data(), length, nullptr, nullptr);
    // Back again, refusing bytes that are no character of the code page.
    const int backLength = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), length, nullptr, 0);
    if (backLength != wideLength) return std::nullopt;
    std::wstring back(static_cast<std::size_t>(backLength), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), length, back.data(), backLength);
    if (back != wide) return std::nullopt;
    return ansi;
}

bool FindInstallDirValue(HKEY key, char (&installDir)[kInstallDirSize], EnumValueFn enumValue)
{
    for (DWORD index = 0; index < kMaxRecordValues; ++index) {
        wchar_t name[kValueNameSize] = {};
        DWORD nameSize = kValueNameSize;
        wchar_t data[kInstallDirSize];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        const LONG result =
            enumValue(key, index, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) break;
        name[kValueNameSize - 1] = L'\0';
        if (std::wcscmp(name, kInstallDirValue) != 0) continue;
        // The right name. Its data is the directory only if the call
        // delivered all of it (ERROR_MORE_DATA means it was longer than the
        // buffer) and it is a string that ends inside the buffer; anything
        // else would hand a cut, unterminated or look-alike path to the
        // engine launch and to the removal, so such a record counts as not
        // installed.
        if (result == ERROR_SUCCESS && DirectoryFromData(type, data, dataSize, installDir)) return true;
        break;
    }
    installDir[0] = '\0';
    return false;
}

void ReadInstallRecord(int& installed, char (&installDir)[kInstallDirSize])
{
    OpenKey opened;
    if (RegOpenKeyExW(HKEY_USERS, kRecordKeyW, 0, KEY_QUERY_VALUE, &opened.key) != ERROR_SUCCESS) return;
    if (!FindInstallDirValue(opened.key, installDir)) return;
    if (IsInstallDirectoryPath(installDir))
        installed = 1;
    else
        installDir[0] = '\0';
}

LONG CheckInstallRecordWritable()
{
    OpenKey opened;
    return CreateRecordKey(opened);
}

LONG CheckInstallRecordDeletable()
{
    OpenKey opened;
    const LONG result = OpenRecordKeyForDelete(opened);
    return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
}

bool WriteInstallRecord(const char* installDir)
{
    OpenKey opened;
    if (CreateRecordKey(opened) != ERROR_SUCCESS) return false;
    const DWORD size = static_cast<DWORD>(strnlen(installDir, kInstallDirSize - 1) + 1);
    return RegSetValueExA(opened.key, "InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(installDir), size) ==
           ERROR_SUCCESS;
}

bool DeleteInstallRecord()
{
    OpenKey opened;
    const LONG opening = OpenRecordKeyForDelete(opened);
    // A key that is gone holds no value: as good as deleted.
    if (opening == ERROR_FILE_NOT_FOUND) return true;
    if (opening != ERROR_SUCCESS) return false;
    const LONG result = RegDeleteValueW(opened.key, kInstallDirValue);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}
