#pragma once
// What the end-to-end tests of kaldra-cli share: the environment, a
// laboratory password and table, and reading what a command wrote.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace kaldra::testing {

// Numbers with a full stop, whatever the machine's locale.
inline const std::map<std::string, std::string> C_LOCALE = {{"LC_ALL", "C"}};

inline constexpr const char* PASSWORD = "Taupunkt7";
inline constexpr const char* NO_SUCH_PORT = "/dev/kaldra-no-such-port";

// A table file of five reference points, as Save File writes it.
inline const std::string FIVE_POINTS =
    "K40217\r\n-60.0\t12040\r\n-40.0\t13518\r\n-20.0\t15873\r\n0.0\t22460\r\n20.0\t35790\r\n";

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <std::size_t N>
std::string asText(const std::array<std::uint8_t, N>& bytes) {
    return {bytes.begin(), bytes.end()};
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Bad usage as kaldra-cli tells it: one line naming what is wrong, then the
// command's usage.
inline bool isBadUsage(const std::string& err, const std::string& command) {
    return err.rfind("kaldra-cli: ", 0) == 0 && contains(err, "\nusage: kaldra-cli " + command) &&
           err.find('\n') == err.find("\nusage: kaldra-cli ");
}

}  // namespace kaldra::testing
