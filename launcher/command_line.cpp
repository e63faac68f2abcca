// command_line.cpp - M42.EXE's switches.
#include "command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

namespace {

constexpr wchar_t kInstallSwitch[] = L"/install";
constexpr wchar_t kUninstallSwitch[] = L"/uninstall";
constexpr wchar_t kQuietSwitch[] = L"/quiet";
constexpr wchar_t kElevatedSwitch[] = L"/elevated";

// Frees CommandLineToArgvW's array when it goes.
struct Arguments {
    int count = 0;
    wchar_t** values = nullptr;
    explicit Arguments(const wchar_t* commandLine) : values(CommandLineToArgvW(commandLine, &count)) {}
    ~Arguments()
    {
        if (values != nullptr) LocalFree(values);
    }
};

bool Is(const wchar_t* argument, const wchar_t* name) { return _wcsicmp(argument, name) == 0; }

// Takes one argument into `request`; false when it is not known there or
// repeats what is already taken.
bool TakeArgument(const wchar_t* argument, LaunchRequest& request)
{
    const auto takeSequence = [&](LaunchMode mode) {
        if (request.mode != LaunchMode::kMainWindow) return false;
        request.mode = mode;
        return true;
    };
    const auto takeFlag = [](bool& flag) {
        if (flag) return false;
        flag = true;
        return true;
    };
    if (Is(argument, kInstallSwitch)) return takeSequence(LaunchMode::kInstall);
    if (Is(argument, kUninstallSwitch)) return takeSequence(LaunchMode::kUninstall);
    if (Is(argument, kQuietSwitch)) return takeFlag(request.quiet);
    if (Is(argument, kElevatedSwitch)) return takeFlag(request.elevated);
    if (argument[0] == L'/') return false;
    if (request.hasDirectory) return false;
    request.hasDirectory = true;
    request.directory = argument;
    return true;
}

}  // namespace

LaunchRequest ParseCommandLine(const wchar_t* commandLine)
{
    LaunchRequest request;
    // An empty command line has no program name either: the main dialog.
    if (commandLine == nullptr || *commandLine == L'\0') return request;
    const Arguments arguments(commandLine);
    if (arguments.values == nullptr) return RequestFor(LaunchMode::kUnknown);
    bool known = true;
    for (int i = 1; i < arguments.count && known; ++i) known = TakeArgument(arguments.values[i], request);
    // The switches that qualify a sequence need one, and only the install
    // takes a directory.
    const bool qualified = request.quiet || request.elevated || request.hasDirectory;
    if (request.mode == LaunchMode::kMainWindow && qualified) known = false;
    if (request.mode == LaunchMode::kUninstall && request.hasDirectory) known = false;
    if (known) return request;
    // The refusal itself is quiet when /quiet was asked for anywhere.
    LaunchRequest unknown = RequestFor(LaunchMode::kUnknown);
    for (int i = 1; i < arguments.count; ++i) unknown.quiet = unknown.quiet || Is(arguments.values[i], kQuietSwitch);
    return unknown;
}

std::wstring QuoteArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');  // before the closing quote
    quoted += L'"';
    return quoted;
}

std::wstring ElevatedParameters(const LaunchRequest& request)
{
    std::wstring parameters = request.mode == LaunchMode::kUninstall ? kUninstallSwitch : kInstallSwitch;
    if (request.hasDirectory) parameters += L" " + QuoteArgument(request.directory);
    if (request.quiet) parameters += std::wstring(L" ") + kQuietSwitch;
    parameters += std::wstring(L" ") + kElevatedSwitch;
    return parameters;
}
