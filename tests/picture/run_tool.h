// run_tool.h - runs one of the tools as a child process: its exit status,
// what it printed, and the most memory it held (its peak resident set), with
// an optional cap on its address space.
#ifndef M42_TESTS_RUN_TOOL_H
#define M42_TESTS_RUN_TOOL_H

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace picture_testing {

// Address-space caps do not mix with AddressSanitizer, which reserves
// terabytes of shadow memory up front; there only the peak is measured.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCanCapAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kCanCapAddressSpace = false;
#else
constexpr bool kCanCapAddressSpace = true;
#endif
#else
constexpr bool kCanCapAddressSpace = true;
#endif

struct ToolRun {
    int status = -1;          // exit status; -1 when killed by a signal
    long peakKiB = 0;         // the child's peak resident set
    std::string out, err;     // what it printed
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `command` (a shell command line, e.g. "'/path/pictool' check 'f'")
// in the folder `dir`, with stdout and stderr kept in files there (relative
// names in the command are taken from there too). With `addressCap`
// (bytes) the child's address space is limited to it where that works.
inline ToolRun RunTool(const std::string& command, const std::string& dir,
                       std::optional<rlim_t> addressCap = std::nullopt) {
    const std::string outPath = dir + "/tool-stdout.txt", errPath = dir + "/tool-stderr.txt";
    const std::string line = "exec " + command + " >'" + outPath + "' 2>'" + errPath + "'";
    ToolRun run;
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (addressCap && kCanCapAddressSpace) {
            const rlimit cap{*addressCap, *addressCap};
            setrlimit(RLIMIT_AS, &cap);
        }
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child > 0 && wait4(child, &status, 0, &usage) == child) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.peakKiB = usage.ru_maxrss;
    }
    run.out = Slurp(outPath);
    run.err = Slurp(errPath);
    return run;
}

}  // namespace picture_testing

#endif
