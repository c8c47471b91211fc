#pragma once
// The options of the records and certificate commands: options with a value
// may be given once, flags are words alone, anything not starting with "-"
// is an operand.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace kaldra::cli {

struct CommandOptions {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    std::vector<std::string> operands;

    std::optional<std::string> value(const std::string& name) const;
    bool flag(const std::string& name) const { return flags.contains(name); }
};

// Nothing for an unknown option, one given twice, or a value missing.
std::optional<CommandOptions> parseCommandOptions(const Arguments& args,
                                                  const std::set<std::string>& valued,
                                                  const std::set<std::string>& flags);

}  // namespace kaldra::cli
