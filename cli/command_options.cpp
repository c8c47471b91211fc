/*
 * Turns the words of a command line into a CommandOptions and checks them for the commands, which
 * say what options and operands they accept. parseCommandOptions sorts the words first; the other
 * checks then work on its result or on single values from it. A mistake leaves as a UsageError,
 * whose empty text stands for a request for help. printError and badUsage put the messages on the
 * error stream. No state is kept between calls.
 */
#include "cli/command_options.h"

#include <algorithm>
#include <limits>
#include <sstream>

#include "login/login_check.h"

namespace kaldra::cli {

// An option given with an empty value returns an empty string, which differs from nullopt for one
// not given.
std::optional<std::string> CommandOptions::value(const std::string& name) const {
    const auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional(found->second);
}

UsageError unexpectedWord(const std::string& word) {
    if (word == "--help" || word == "-h") return UsageError("");
    if (!word.empty() && word[0] == '-') return UsageError("unknown option " + word);
    return UsageError("unexpected argument " + word);
}

CommandOptions parseCommandOptions(const Arguments& args, const std::set<std::string>& valued,
                                   const std::set<std::string>& flags) {
    CommandOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (valued.contains(arg) || flags.contains(arg)) {
            if (options.values.contains(arg) || options.flags.contains(arg))
                throw UsageError(arg + " given twice");
            if (flags.contains(arg)) {
                options.flags.insert(arg);
                continue;
            }
            if (i + 1 == args.size()) throw UsageError(arg + " needs a value");
            // The next word is taken whatever it looks like, so "-o -" and "--points -40,-20"
            // work. The increment keeps it from being read again as an option.
            options.values[arg] = args[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            options.operands.push_back(arg);
        } else if (arg == "-") {
            // "-" is standard output only as an option's value.
            throw UsageError("unexpected argument -");
        } else {
            throw unexpectedWord(arg);
        }
    }
    return options;
}

// The first surplus or first missing operand is named: with one name and two operands, operands[1]
// is reported.
void expectOperands(const CommandOptions& options, const std::vector<std::string>& names) {
    if (options.operands.size() > names.size())
        throw unexpectedWord(options.operands[names.size()]);
    if (options.operands.size() < names.size())
        throw UsageError(names[options.operands.size()] + " missing");
}

std::string requiredValue(const CommandOptions& options, const std::string& name) {
    const std::optional<std::string> value = options.value(name);
    if (!value) throw UsageError(name + " missing");
    return *value;
}

std::int64_t wholeNumber(const std::string& text, const std::string& what, std::int64_t least,
                         std::int64_t most) {
    const bool unbounded = most == std::numeric_limits<std::int64_t>::max();
    const std::string range =
        what + " must be a whole number " +
        (unbounded ? std::to_string(least) + " or more"
                   : "from " + std::to_string(least) + " to " + std::to_string(most));
    const std::string mostText = std::to_string(most);
    if (text.empty()) throw UsageError(range);
    for (const char c : text)
        if (c < '0' || c > '9') throw UsageError(range);
    // Compared as digits first: a longer number would not fit std::stoll.
    const std::size_t digits = text.size() - std::min(text.find_first_not_of('0'), text.size() - 1);
    // Leading zeros do not count: "007" leaves "7", and "000" leaves "0". With equal lengths,
    // comparing text compares the numbers, so "36501" exceeds "36500".
    const std::string significant = text.substr(text.size() - digits);
    if (digits > mostText.size() || (digits == mostText.size() && significant > mostText))
        throw UsageError(range);
    const std::int64_t value = std::stoll(text);
    if (value < least || value > most) throw UsageError(range);
    return value;
}

std::uint16_t laboratoryNumber(const std::string& text) {
    const std::string allowed = "LAB must be 0 to " + std::to_string(LABORATORY_COUNT - 1);
    // Two digits at most keep std::stoi and the 16-bit result in range; "07" is accepted as 7.
    if (text.empty() || text.size() > 2) throw UsageError(allowed);
    for (const char c : text)
        if (c < '0' || c > '9') throw UsageError(allowed);
    const int number = std::stoi(text);
    if (number >= LABORATORY_COUNT) throw UsageError(allowed);
    return static_cast<std::uint16_t>(number);
}

int badUsage(std::ostream& err, const std::string& problem, const std::string& usage) {
    if (!problem.empty()) printError(err, problem);
    err << usage;
    return 2;
}

void printError(std::ostream& err, const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Drops a prefix already there, 12 characters, so it is not doubled.
        if (line.rfind("kaldra-cli: ", 0) == 0) line.erase(0, 12);
        err << "kaldra-cli: " << line << '\n';
    }
    err << std::flush;
}

}  // namespace kaldra::cli
