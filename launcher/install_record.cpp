#include "install_record.h"

#include <cstring>

namespace {

constexpr const char kRecordKey[] = ".Default\\Software\\TAKRO\\M42\\FERN";
constexpr const char kRecordClass[] = "KEL";
constexpr const char kInstallDirValue[] = "InstallDir";
constexpr DWORD kValueNameSize = 32;

// Opens the record's key, creating it when missing. Returns null on failure.
HKEY OpenRecordKey(DWORD* disposition)
{
    HKEY key = nullptr;
    DWORD ignored = 0;
    const LONG result = RegCreateKeyExA(HKEY_USERS, kRecordKey, 0, const_cast<char*>(kRecordClass),
                                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                        disposition ? disposition : &ignored);
    return result == ERROR_SUCCESS ? key : nullptr;
}

// The data that an enumeration left in the buffer counts as a directory only
// when it ends within the buffer: either the data carries its terminator, or
// it is shorter than the buffer and can be terminated after its last byte.
bool TerminateWithin(char (&buffer)[kInstallDirSize], DWORD dataSize)
{
    if (dataSize > kInstallDirSize) return false;
    if (std::memchr(buffer, '\0', dataSize) != nullptr) return true;
    if (dataSize == kInstallDirSize) return false;
    buffer[dataSize] = '\0';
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

bool FindInstallDirValue(HKEY key, char (&installDir)[kInstallDirSize], EnumValueFn enumValue)
{
    for (DWORD index = 0; index < kMaxRecordValues; ++index) {
        char name[kValueNameSize] = {};
        DWORD nameSize = kValueNameSize;
        DWORD dataSize = kInstallDirSize;
        DWORD type = 0;
        const LONG result = enumValue(key, index, name, &nameSize, nullptr, &type,
                                      reinterpret_cast<BYTE*>(installDir), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) break;
        name[kValueNameSize - 1] = '\0';
        if (std::strcmp(name, kInstallDirValue) != 0) continue;
        // The right name. Its data is the directory only if the call
        // delivered all of it (ERROR_MORE_DATA means it was longer than the
        // buffer) and it is a string that ends inside the buffer; anything
        // else would hand a cut or unterminated path to the engine launch
        // and to the removal, so such a record counts as not installed.
        if (result == ERROR_SUCCESS && TerminateWithin(installDir, dataSize)) return true;
        break;
    }
    installDir[0] = '\0';
    return false;
}

void ReadInstallRecord(int& installed, char (&installDir)[kInstallDirSize])
{
    DWORD disposition = 0;
    HKEY key = OpenRecordKey(&disposition);
    if (key == nullptr) return;
    if (disposition != REG_CREATED_NEW_KEY && FindInstallDirValue(key, installDir)) {
        if (IsInstallDirectoryPath(installDir))
            installed = 1;
        else
            installDir[0] = '\0';
    }
    RegCloseKey(key);
}

bool CanWriteInstallRecord()
{
    HKEY key = OpenRecordKey(nullptr);
    if (key == nullptr) return false;
    RegCloseKey(key);
    return true;
}

bool WriteInstallRecord(const char* installDir)
{
    HKEY key = OpenRecordKey(nullptr);
    if (key == nullptr) return false;
    const DWORD size = static_cast<DWORD>(strnlen(installDir, kInstallDirSize - 1) + 1);
    const LONG result =
        RegSetValueExA(key, kInstallDirValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(installDir), size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

bool DeleteInstallRecord()
{
    HKEY key = OpenRecordKey(nullptr);
    if (key == nullptr) return false;
    const LONG result = RegDeleteValueA(key, kInstallDirValue);
    RegCloseKey(key);
    // A value that is already gone is as good as deleted.
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}
