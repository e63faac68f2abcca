// kel.cpp - KEL.EXE, a stand-in for the game engine.
//
// When the environment variable M42_KEL_RECORD names a file, it writes how
// it was started into that file and exits at once:
//
//   command_line=<its command line>
//   current_directory=<its current directory>
//   module_path=<its own executable's full path>
//   ansi_code_page=<the system's ANSI code page>
//   windows_version=<major.minor as GetVersion gives them>
//
// one "key=value" line each, UTF-8, CR LF. Without the variable it shows a
// small window saying that the engine has started, with what command line
// and in which directory, and exits when that is closed.
#include <windows.h>

#include <string>

namespace {

constexpr wchar_t kRecordVariable[] = L"M42_KEL_RECORD";

std::wstring EnvironmentValue(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length < size ? length : 0);
    return value;
}

std::wstring CurrentDirectory()
{
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring directory(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, directory.data());
    directory.resize(length < size ? length : 0);
    return directory;
}

std::wstring ModulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string Utf8(const std::wstring& text)
{
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}

std::string WindowsVersion()
{
    const DWORD version = GetVersion();
    return std::to_string(version & 0xFF) + "." + std::to_string(version >> 8 & 0xFF);
}

bool WriteRecord(const std::wstring& file)
{
    const std::string record = "command_line=" + Utf8(GetCommandLineW()) + "\r\n" +
                               "current_directory=" + Utf8(CurrentDirectory()) + "\r\n" +
                               "module_path=" + Utf8(ModulePath()) + "\r\n" +
                               "ansi_code_page=" + std::to_string(GetACP()) + "\r\n" +
                               "windows_version=" + WindowsVersion() + "\r\n";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(handle, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    CloseHandle(handle);
    return ok && written == record.size();
}

void ShowStarted()
{
    const std::wstring text = L"The engine has started.\n\nCommand line: " + std::wstring(GetCommandLineW()) +
                              L"\nCurrent directory: " + CurrentDirectory();
    MessageBoxW(nullptr, text.c_str(), L"KEL", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/)
{
    const std::wstring record = EnvironmentValue(kRecordVariable);
    if (!record.empty()) return WriteRecord(record) ? 0 : 1;
    ShowStarted();
    return 0;
}
