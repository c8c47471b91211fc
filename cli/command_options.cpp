#include "cli/command_options.h"

namespace kaldra::cli {

std::optional<std::string> CommandOptions::value(const std::string& name) const {
    const auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional(found->second);
}

std::optional<CommandOptions> parseCommandOptions(const Arguments& args,
                                                  const std::set<std::string>& valued,
                                                  const std::set<std::string>& flags) {
    CommandOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (valued.contains(arg) && i + 1 < args.size() && !options.values.contains(arg))
            options.values[arg] = args[++i];
        else if (flags.contains(arg) && !options.flags.contains(arg))
            options.flags.insert(arg);
        else if (!arg.empty() && arg[0] != '-')
            options.operands.push_back(arg);
        else
            return std::nullopt;
    }
    return options;
}

}  // namespace kaldra::cli
