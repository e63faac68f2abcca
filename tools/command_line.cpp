// command_line.cpp - getopt_long behind the tools' command lines.
#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

namespace pictool {
namespace {

// Reads command lines with getopt_long and runs the chosen command. RunCommandLine splits the
// arguments at the first one that does not start with a dash, parses the part before it against
// the global options and the part after it against the command's own plus the common ones. Bad
// input travels as UsageError and becomes a message, a usage line and an exit code there.
// getopt_long keeps its state in process-wide variables, so calls to ParseArguments must not
// overlap.
constexpr int kOperand = 1;       // getopt_long's code for an operand, with "-" leading the short options
// Starts above every one-byte character code, so a long option cannot be mistaken for 'h', ':',
// '?' or kOperand.
constexpr int kFirstLong = 0x100;  // codes of the long options: kFirstLong + index
constexpr int kHelp = 'h';
constexpr size_t kHelpColumn = 22;  // where an option's help starts in OptionsHelp

const std::vector<CommandOption> kCommonOptions = {
    {"progress", nullptr, "draw a progress bar from the start, even off a terminal"},
    {"no-progress", nullptr, "never draw a progress bar"},
    {"help", nullptr, "print this help and exit"},
};

// Before the command only: --version.
const std::vector<CommandOption> kGlobalOptions = [] {
    // The copy relies on kCommonOptions being defined earlier in the same source file; with the
    // order swapped, it would read a vector not yet constructed.
    std::vector<CommandOption> options = kCommonOptions;
    options.push_back({"version", nullptr, "print the version and exit"});
    return options;
}();

// The option as written, without a value given with "=".
std::string Written(const char* arg) {
    // "--name=5" gives "--name"; without "=", find returns npos and substr keeps the whole text.
    const std::string text = arg;
    return text.substr(0, text.find('='));
}

// The long names that `written` ("--r") abbreviates.
std::string Candidates(const std::string& written, const std::vector<CommandOption>& options) {
    std::string out;
    // Drops the two dashes, so the caller must pass a long option; substr throws on anything
    // shorter than two characters.
    const std::string prefix = written.substr(2);
    for (const CommandOption& o : options)
        if (std::string_view(o.name).starts_with(prefix)) out += (out.empty() ? "--" : ", --") + std::string(o.name);
    return out;
}

}  // namespace

// Returns options and operands in the order given, operands with an empty option name. Abbreviated
// long options come back under their full names, because the name is taken from the table and not
// from the text.
std::vector<Argument> ParseArguments(const std::vector<std::string>& args, const std::vector<CommandOption>& options) {
    std::vector<option> table;
    // The code carries the index into options, so a match leads straight back to its entry.
    for (size_t i = 0; i < options.size(); ++i)
        table.push_back({options[i].name, options[i].value ? required_argument : no_argument, nullptr,
                         kFirstLong + int(i)});
    // A caller's list may already hold "help"; a second entry with another code could make its
    // abbreviations ambiguous.
    if (std::none_of(options.begin(), options.end(), [](const CommandOption& o) { return std::string_view(o.name) == "help"; }))
        table.push_back({"help", no_argument, nullptr, kHelp});
    table.push_back({nullptr, 0, nullptr, 0});

    // getopt_long wants writable char pointers, so it works on copies. The pointers in argv refer
    // to these strings, which must stay put until parsing ends.
    std::vector<std::string> storage = args;
    std::vector<char*> argv;
    char name[] = "pictool";
    argv.push_back(name);
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const int argc = int(argv.size() - 1);

    std::vector<Argument> out;
    // Needed because one run parses twice, with a different argv each time; without it the second
    // scan would continue from the first one's position.
    optind = 0;  // glibc: start afresh
    // Silences getopt's own messages, as the errors below are thrown instead.
    opterr = 0;
    for (;;) {
        // The leading "-" delivers operands in place rather than moving them to the end; the ":"
        // after it makes a missing value return ':' instead of '?'.
        const int code = getopt_long(argc, argv.data(), "-:h", table.data(), nullptr);
        if (code == -1) break;
        if (code == kOperand) {
            out.push_back({"", optarg});
        } else if (code == kHelp) {
            out.push_back({"help", ""});
        } else if (code >= kFirstLong) {
            out.push_back({options[size_t(code - kFirstLong)].name, optarg ? optarg : ""});
        } else if (code == ':') {
            throw UsageError("option " + Written(argv[optind - 1]) + " needs a value");
        } else if (optopt >= kFirstLong) {
            // For a value given to an option that takes none, getopt puts the option's table code
            // in optopt.
            throw UsageError("option --" + std::string(options[size_t(optopt - kFirstLong)].name) + " takes no value");
        } else if (optopt != 0) {
            throw UsageError("unknown option -" + std::string(1, char(optopt)));
        } else {
            // A zero optopt means a long name that matched nothing or several entries. The scan
            // has already moved past it, hence optind - 1.
            const std::string written = Written(argv[optind - 1]);
            const std::string candidates = Candidates(written, options);
            // Names are joined with ", ", so a comma shows that at least two fit.
            if (candidates.find(',') != std::string::npos)
                throw UsageError("ambiguous option " + written + ": " + candidates);
            throw UsageError("unknown option " + written);
        }
    }
    // The scan stops at "--" with optind just past it, so in "a -- -b" both a and -b become
    // operands.
    for (int i = optind; i < argc; ++i) out.push_back({"", argv[size_t(i)]});  // after "--"
    return out;
}

namespace {

// The type of min and max picks signed or unsigned parsing. from_chars skips no blanks and takes
// no "+", and takes "-" only for signed types.
template <typename Number>
Number ParseInRange(std::string_view name, std::string_view text, std::string_view what, Number min, Number max) {
    Number value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const std::string named(name);
    const std::string range = min == 0 ? "at most " + std::to_string(max)
                                       : std::to_string(min) + ".." + std::to_string(max);
    // Overflow passes this test if the digits run to the end of the text: from_chars still
    // consumes them all, so 99999999999999999999 is reported as out of range, while a trailing
    // letter makes it malformed.
    if (text.empty() || (error != std::errc() && error != std::errc::result_out_of_range) ||
        end != text.data() + text.size())
        throw UsageError(named + " takes " + std::string(what) + ", not '" + std::string(text) + "'");
    // The error is tested as well as the value, since overflow leaves value at 0, which could lie
    // within the range.
    if (error == std::errc::result_out_of_range || value < min || value > max)
        throw UsageError(named + " " + std::string(text) + " is out of range: " + range);
    return value;
}

}  // namespace

uint64_t ParseNumber(std::string_view name, std::string_view text, std::string_view what, uint64_t min,
                     uint64_t max) {
    return ParseInRange(name, text, what, min, max);
}

int64_t ParseSignedNumber(std::string_view name, std::string_view text, std::string_view what, int64_t min,
                          int64_t max) {
    return ParseInRange(name, text, what, min, max);
}

uint64_t ParseMaxPixels(std::string_view text) {
    // Zero is refused; the upper bound is merely what 64 bits hold.
    return ParseNumber("--max-pixels", text, "a number of pixels", 1, UINT64_MAX);
}

std::string VersionText(std::string_view program) {
    // M42_VERSION must be a string literal, as it is joined to its neighbours at compile time.
    return std::string(program) + " (M42) " M42_VERSION "\n"
           "Copyright (c) 2026 the M42 authors\n"
           "MIT licence: free to use, change and pass on, with no warranty.\n";
}

// Texts are joined as std::string("...") + name, not "..." + std::string(name):
// for the latter GCC 12 warns of an overlap that cannot happen (-Wrestrict).
std::string OptionsHelp(const std::vector<CommandOption>& options) {
    std::string out;
    for (const CommandOption& o : options) {
        std::string left = std::string("  --") + o.name + (o.value ? std::string(" ") + o.value : "");
        // At least two blanks separate the columns: a left part of 12 characters is padded to 22,
        // one of 25 grows to 27 and pushes its help right.
        left.resize(std::max<size_t>(left.size() + 2, kHelpColumn), ' ');
        std::string help = o.help;
        // Continuation lines are indented to the help column; each search resumes after the blanks
        // just inserted.
        for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1 + kHelpColumn))
            help.insert(at + 1, kHelpColumn, ' ');
        out += left + help + "\n";
    }
    return out;
}

// The last occurrence wins. An option given without a value yields an empty string, distinct from
// nullopt for one not given.
std::optional<std::string> Invocation::Value(std::string_view option) const {
    std::optional<std::string> value;
    for (const Argument& a : arguments)
        if (a.option == option) value = a.value;
    return value;
}

// Picks by position on the command line; the order of choices does not matter.
std::optional<std::string> Invocation::Last(std::initializer_list<std::string_view> choices) const {
    std::optional<std::string> last;
    for (const Argument& a : arguments)
        for (std::string_view choice : choices)
            if (a.option == choice) last = a.option;
    return last;
}

namespace {

const Command* Find(const std::vector<Command>& commands, const std::string& name) {
    for (const Command& c : commands)
        if (name == c.name) return &c;
    return nullptr;
}

// "pictool NAME [--option VALUE]... OPERANDS", or with "[OPTIONS]" when
// the options would make it longer than a line behind "usage: " or its
// indent (--help lists them).
std::string Synopsis(const Command& c) {
    // Leaves 72 characters, 79 less the seven of "usage: ".
    constexpr size_t kLongestLine = 79 - std::char_traits<char>::length("usage: ");
    const std::string name = std::string("pictool ") + c.name;
    std::string options;
    for (const CommandOption& o : c.options) options += std::string(" [--") + o.name + (o.value ? std::string(" ") + o.value : "") + "]";
    const std::string line = name + options + " " + c.operands;
    return line.size() <= kLongestLine ? line : name + " [OPTIONS] " + c.operands;
}

int Usage(const std::string& problem, const Command& command) {
    std::fprintf(stderr, "pictool: %s\nusage: %s\nTry 'pictool %s --help'.\n", problem.c_str(),
                 Synopsis(command).c_str(), command.name);
    return kExitUsage;
}

int Usage(const std::string& problem, const std::vector<Command>& commands) {
    std::fprintf(stderr, "pictool: %s\nusage: pictool [--progress | --no-progress] COMMAND ...\ncommands:", problem.c_str());
    for (const Command& c : commands) std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\nTry 'pictool --help' or 'pictool COMMAND --help'.\n");
    return kExitUsage;
}

// The later of the two options wins, and mode stands if neither is given.
ProgressMode ProgressOf(const std::vector<Argument>& arguments, ProgressMode mode) {
    for (const Argument& a : arguments) {
        if (a.option == "progress") mode = ProgressMode::Always;
        if (a.option == "no-progress") mode = ProgressMode::Never;
    }
    return mode;
}

void PrintOverview(const std::vector<Command>& commands, const char* overview, const char* epilogue) {
    std::printf("usage:");
    // The first line follows "usage:" after one blank; the others get seven, so that the synopses
    // line up.
    for (const Command& c : commands) std::printf("%s%s\n", &c == &commands.front() ? " " : "       ", Synopsis(c).c_str());
    std::printf("       pictool COMMAND --help\n       pictool --version\n%s", overview);
    for (const Command& c : commands) std::printf("\n  %s %s\n%s", c.name, c.operands, c.help);
    std::printf("\nEvery command also takes:\n%s%s", OptionsHelp(kCommonOptions).c_str(), epilogue);
}

void PrintCommandHelp(const Command& c) {
    std::printf("usage: %s\n\n%s", Synopsis(c).c_str(), c.help);
    std::printf("\nOptions:\n%s%s", OptionsHelp(c.options).c_str(), OptionsHelp(kCommonOptions).c_str());
}

}  // namespace

int RunCommandLine(const std::vector<Command>& commands, const std::vector<std::string>& args,
                   const char* overview, const char* epilogue) {
    // Global options stand before the command: the first operand is it.
    std::vector<Argument> global;
    // Stopping at the first word without a dash works because no global option takes a value, so
    // that word cannot belong to one.
    size_t commandAt = 0;
    while (commandAt < args.size() && args[commandAt].starts_with("-") && args[commandAt] != "--") ++commandAt;
    try {
        global = ParseArguments(std::vector<std::string>(args.begin(), args.begin() + ptrdiff_t(commandAt)),
                                kGlobalOptions);
    } catch (const UsageError& e) {
        return Usage(e.what(), commands);
    }
    // Help and version act in the order given, so the first of them decides.
    for (const Argument& a : global) {
        if (a.option == "help") {
            PrintOverview(commands, overview, epilogue);
            return 0;
        }
        if (a.option == "version") {
            std::printf("%s", VersionText("pictool").c_str());
            return 0;
        }
    }
    if (commandAt < args.size() && args[commandAt] == "--") ++commandAt;
    if (commandAt == args.size()) return Usage("no command given", commands);
    const Command* command = Find(commands, args[commandAt]);
    if (!command) return Usage("unknown command '" + args[commandAt] + "'", commands);

    std::vector<CommandOption> options = command->options;
    options.insert(options.end(), kCommonOptions.begin(), kCommonOptions.end());
    Invocation line;
    try {
        line.arguments = ParseArguments(std::vector<std::string>(args.begin() + ptrdiff_t(commandAt) + 1, args.end()),
                                        options);
    } catch (const UsageError& e) {
        return Usage(e.what(), *command);
    }
    for (const Argument& a : line.arguments) {
        // Handled before the operands are counted, so a command's help needs none; a bad option
        // has already ended the run above.
        if (a.option == "help") {
            PrintCommandHelp(*command);
            return 0;
        }
        if (a.option.empty()) line.operands.push_back(a.value);
    }
    // The global choice is the starting mode for the command's arguments, so --no-progress after
    // the command overrides --progress before it.
    line.progress = ProgressOf(line.arguments, ProgressOf(global, ProgressMode::Auto));
    const size_t n = line.operands.size();
    if (n < command->minOperands || n > command->maxOperands)
        return Usage(std::string("'") + command->name + "' takes " + command->operands, *command);
    try {
        return command->run(line);
    } catch (const UsageError& e) {
        // A command can still reject a combination of options once it runs, and gets the same
        // usage message; other exceptions pass to the caller.
        return Usage(e.what(), *command);
    }
}

}  // namespace pictool
