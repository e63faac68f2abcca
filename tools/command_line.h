// command_line.h - the tools' command lines: options through getopt_long,
// numbers through std::from_chars, and pictool's table of commands.
//
// Options are long (--name, --name=VALUE or --name VALUE; a unique prefix
// will do) and may stand before, between or after the operands; "--" ends
// them, so an operand may begin with a dash after it. -h is --help.
#ifndef M42_TOOLS_COMMAND_LINE_H
#define M42_TOOLS_COMMAND_LINE_H

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "progress.h"

namespace pictool {

constexpr int kExitFailure = 1;  // the input could not be converted or is invalid
constexpr int kExitUsage = 2;    // the command line is wrong

// A wrong command line; the message names the option or operand at fault.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One option a command takes: its long name without the dashes, the name
// of its value in the help (nullptr for a flag that takes none), its help.
struct CommandOption {
    const char* name;
    const char* value;
    const char* help;
};

// One argument as given: an option with its value ("" for a flag), or an
// operand (option empty).
struct Argument {
    std::string option;
    std::string value;
};

// Parses `args` (the arguments after the program or command name) against
// `options` and -h/--help, keeping their order. Throws UsageError for an
// unknown or ambiguous option, a missing value, or a value given to a flag.
std::vector<Argument> ParseArguments(const std::vector<std::string>& args, const std::vector<CommandOption>& options);

// A decimal number in min..max given to `name` (an option as written,
// "--size", or an operand's name); throws UsageError naming it otherwise
// ("--size takes a number of bytes, not 'ten'", "--limit
// 99999999999999999999 is out of range: at most ...").
uint64_t ParseNumber(std::string_view name, std::string_view text, std::string_view what, uint64_t min,
                     uint64_t max);
// The same for a number that may be negative ("-40").
int64_t ParseSignedNumber(std::string_view name, std::string_view text, std::string_view what, int64_t min,
                          int64_t max);
// The value of --max-pixels, which every tool that draws takes: 1 or more
// (kDefaultMaxPixels, image.h, without it).
uint64_t ParseMaxPixels(std::string_view text);

// What --version prints for `program`: its name, the package and its
// version on the first line ("pictool (M42) 1.0"), then the copyright and
// the licence.
std::string VersionText(std::string_view program);

// The options' help, one line or more each (lines after the first, split
// by "\n" in `help`, are indented to the first's column).
std::string OptionsHelp(const std::vector<CommandOption>& options);

// A pictool command line, parsed for one command.
struct Invocation {
    std::vector<Argument> arguments;  // in the order given
    std::vector<std::string> operands;
    ProgressMode progress = ProgressMode::Auto;

    // The value of the last --option given.
    std::optional<std::string> Value(std::string_view option) const;
    // Which of `choices` came last, or nullopt for none of them.
    std::optional<std::string> Last(std::initializer_list<std::string_view> choices) const;
};

// One pictool command. `run` gets the parsed line with the operand count
// already checked; it returns the exit status, throws Error for bad input
// (status 1) and UsageError for a bad option value (status 2).
struct Command {
    const char* name;
    const char* operands;  // the synopsis after the options, "IN.png OUT.bin"
    size_t minOperands;
    size_t maxOperands;    // SIZE_MAX: no upper limit
    const char* help;      // what the command does, lines of at most 76 characters
    std::vector<CommandOption> options;
    int (*run)(const Invocation&);
};

// Runs a pictool command line against the table: global options (--help,
// --version, --progress, --no-progress) before the command, then the command with its
// own options and --help, --progress and --no-progress. Prints usage errors
// and the help itself; returns the exit status. Error and std::exception
// from a command are left to the caller.
int RunCommandLine(const std::vector<Command>& commands, const std::vector<std::string>& args,
                   const char* overview, const char* epilogue);

}  // namespace pictool

#endif
