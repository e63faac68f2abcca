// run_tool.h - runs one of the tools as a child process (through the test
// program measure_peak): its exit status, what it printed, and the most
// memory it held (its peak resident set), with an optional cap on its
// address space; and a scratch folder fixture that runs the tools in it.
#ifndef M42_TESTS_RUN_TOOL_H
#define M42_TESTS_RUN_TOOL_H

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "scratch_folder.h"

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
    int status = -1;       // exit status; -1 when a signal ended it
    long peakKiB = 0;      // its peak resident set
    std::string out, err;  // what it printed
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `program` with `args`, the arguments as a shell would read them
// ("check 'f'"), through measure_peak in the folder `dir`, with stdout and
// stderr kept in files there (relative names in the arguments are taken
// from there too). With `addressCap` (bytes) its address space is limited to
// it where that works.
inline ToolRun RunTool(const std::string& program, const std::string& args, const std::string& dir,
                       std::optional<rlim_t> addressCap = std::nullopt) {
    const std::string report = dir + "/tool-report.txt", outPath = dir + "/tool-stdout.txt",
                      errPath = dir + "/tool-stderr.txt";
    const rlim_t cap = addressCap && kCanCapAddressSpace ? *addressCap : 0;
    const std::string line = "cd '" + dir + "' && '" + M42_MEASURE_PEAK_PATH + "' " + std::to_string(cap) + " '" +
                             report + "' '" + program + "' " + args + " >'" + outPath + "' 2>'" + errPath + "'";
    std::remove(report.c_str());
    ToolRun run;
    if (std::system(line.c_str()) == 0) {
        std::istringstream numbers(Slurp(report));
        numbers >> run.status >> run.peakKiB;
    }
    run.out = Slurp(outPath);
    run.err = Slurp(errPath);
    return run;
}

// A scratch folder that the tools run in.
class ToolFolder : public ScratchFolder {
protected:
    // Runs `tool args` in the folder (the picture tool unless another is
    // named); keeps stdout and stderr, returns the exit status.
    int Run(const std::string& args, const char* tool = M42_PICTOOL_PATH) {
        const ToolRun run = RunTool(tool, args, dir.string());
        output = run.out;
        errors = run.err;
        return run.status;
    }

    std::string output, errors;
};

}  // namespace picture_testing

#endif
