// command_line.cpp - M42.EXE's switches.
#include "command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

#include "installer.h"

namespace {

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

// The sequence that a switch names; kUnknown for anything else.
LaunchMode SequenceSwitch(const wchar_t* argument)
{
    if (_wcsicmp(argument, kInstallSwitch) == 0) return LaunchMode::kInstall;
    if (_wcsicmp(argument, kUninstallSwitch) == 0) return LaunchMode::kUninstall;
    return LaunchMode::kUnknown;
}

}  // namespace

LaunchRequest ParseCommandLine(const wchar_t* commandLine)
{
    LaunchRequest request;
    // An empty command line has no program name either: the main dialog.
    if (commandLine == nullptr || *commandLine == L'\0') return request;
    const Arguments arguments(commandLine);
    if (arguments.values == nullptr) return {LaunchMode::kUnknown};
    // Each argument after the program's name must be known, and one sequence
    // may be named.
    for (int i = 1; i < arguments.count; ++i) {
        const LaunchMode named = SequenceSwitch(arguments.values[i]);
        if (named == LaunchMode::kUnknown || request.mode != LaunchMode::kMainDialog) return {LaunchMode::kUnknown};
        request.mode = named;
    }
    return request;
}
