#pragma once
// Runs a program with arguments and optional standard input, and collects its
// exit code and output, for end-to-end tests of the command-line tools.

#include <map>
#include <string>
#include <vector>

namespace kaldra::testing {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = {},
                         const std::map<std::string, std::string>& environment = {});

// The built kaldra-cli.
ProcessResult runCli(const std::vector<std::string>& args, const std::string& input = {},
                     const std::map<std::string, std::string>& environment = {});

}  // namespace kaldra::testing
