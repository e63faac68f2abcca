// command_line.h - what M42.EXE's command line asks for.
//
//   M42.EXE               the main dialog
//   M42.EXE /install      the install sequence alone (an elevated instance)
//   M42.EXE /uninstall    the uninstall sequence alone (an elevated instance)
//
// Switches are told apart without regard to case. Anything else is a command
// line the launcher does not know, and it does nothing but say so.
#ifndef M42_COMMAND_LINE_H
#define M42_COMMAND_LINE_H

enum class LaunchMode { kMainDialog, kInstall, kUninstall, kUnknown };

struct LaunchRequest {
    LaunchMode mode = LaunchMode::kMainDialog;
};

// Parses a whole command line, the program's name first (as GetCommandLineW
// gives it).
LaunchRequest ParseCommandLine(const wchar_t* commandLine);

#endif
