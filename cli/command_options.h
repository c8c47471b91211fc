#pragma once
// The options of kaldra-cli's commands: options with a value may be given
// once, flags are words alone, anything not starting with "-" is an operand.
// A command line that is wrong throws UsageError naming what is wrong; the
// command then prints that and its usage, exit code 2.

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"

namespace kaldra::cli {

// What is wrong with a command line, in words: "unknown option --bogus".
// Empty for "--help": the usage was asked for, nothing is wrong.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandOptions {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    std::vector<std::string> operands;

    std::optional<std::string> value(const std::string& name) const;
    bool flag(const std::string& name) const { return flags.contains(name); }
};

// Throws UsageError for an unknown option, one given twice, or a value
// missing.
CommandOptions parseCommandOptions(const Arguments& args, const std::set<std::string>& valued,
                                   const std::set<std::string>& flags);

// The word `word` has no place on the command line: an unknown option, an
// operand too many, or "--help".
UsageError unexpectedWord(const std::string& word);

// Throws UsageError unless exactly the operands named are given ("TABLE",
// "RECORD"); none named: no operand at all.
void expectOperands(const CommandOptions& options, const std::vector<std::string>& names);
// Throws UsageError when the option is not given.
std::string requiredValue(const CommandOptions& options, const std::string& name);

// A whole number from `least` to `most`, in decimal digits; throws UsageError
// naming `what` ("--limit", "RECORD") otherwise.
std::int64_t wholeNumber(const std::string& text, const std::string& what, std::int64_t least,
                         std::int64_t most);
// A laboratory number, 0 to 19; throws UsageError ("LAB must be 0 to 19").
std::uint16_t laboratoryNumber(const std::string& text);

// What is wrong, after "kaldra-cli: ", then the usage, on the error stream;
// returns exit code 2.
int badUsage(std::ostream& err, const std::string& problem, const std::string& usage);

// Runs `run`, which parses the command line and does the command; a
// UsageError on the way is bad usage.
template <typename Run>
int withUsage(std::ostream& err, const std::string& usage, Run run) {
    try {
        return run();
    } catch (const UsageError& error) {
        return badUsage(err, error.what(), usage);
    }
}

// The error lines kaldra-cli prints: each line of `text` after "kaldra-cli: ".
void printError(std::ostream& err, const std::string& text);

// Errors of files, numbers and the store end a command with their text.
template <typename Run>
int reportingErrors(std::ostream& err, Run run) {
    try {
        return run();
    } catch (const std::exception& error) {
        printError(err, error.what());
        return 1;
    }
}

template <typename Run>
int reportingErrors(Streams io, Run run) {
    return reportingErrors(io.err, std::move(run));
}

}  // namespace kaldra::cli
