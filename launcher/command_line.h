// command_line.h - what M42.EXE's command line asks for.
//
//   M42.EXE                          the main dialog
//   M42.EXE /install                 the install sequence alone: the
//                                    destination dialog, then the copy
//   M42.EXE /install DIR             the install into DIR: no destination
//                                    dialog and no question
//   M42.EXE /uninstall               the uninstall sequence alone
//   ... /quiet                       added to either sequence: no window at
//                                    all; /install /quiet installs into the
//                                    directory the destination dialog would
//                                    propose, /uninstall /quiet asks nothing
//   ... /elevated                    marks the instance that the launcher
//                                    starts elevated for a sequence: it never
//                                    starts another
//
// Switches are told apart without regard to case, in any order, each at
// most once. An argument that does not begin with "/" is the directory, and
// only /install takes one. Anything else is a command line the launcher does
// not know, and it does nothing but say so (on standard error when /quiet is
// among its arguments).
#ifndef M42_COMMAND_LINE_H
#define M42_COMMAND_LINE_H

#include <string>

enum class LaunchMode { kMainWindow, kInstall, kUninstall, kUnknown };

struct LaunchRequest {
    LaunchMode mode = LaunchMode::kMainWindow;
    bool quiet = false;       // /quiet: no window; messages go to standard error
    bool elevated = false;    // /elevated: started elevated by another instance
    bool hasDirectory = false;
    std::wstring directory;   // /install's DIR, as given
};

// A request for `mode` alone, as the main dialog's button makes it.
inline LaunchRequest RequestFor(LaunchMode mode)
{
    LaunchRequest request;
    request.mode = mode;
    return request;
}

// Parses a whole command line, the program's name first (as GetCommandLineW
// gives it).
LaunchRequest ParseCommandLine(const wchar_t* commandLine);

// The parameters that start an elevated instance for `request`: the same
// sequence, directory and /quiet, and /elevated. The directory is quoted so
// that CommandLineToArgvW gives it back exactly.
std::wstring ElevatedParameters(const LaunchRequest& request);

// `argument` as one command-line argument for CommandLineToArgvW: unchanged
// when it needs no quotes, otherwise in double quotes with the backslashes
// before a quote (and at the end) doubled and the quotes escaped.
std::wstring QuoteArgument(const std::wstring& argument);

#endif
