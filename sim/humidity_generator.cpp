/*
 * Collects bytes into a line and, when it ends, answers it as a text command that reads or changes
 * the chamber. The caller passes the time with each byte, and a command acts at the moment its
 * line end arrives.
 */
#include "sim/humidity_generator.h"

#include <optional>
#include <sstream>

#include "sim/chamber.h"
#include "sim/decimal_number.h"

namespace kaldra::sim {

namespace {

constexpr int DECIMALS = 2;
// Far longer than any command; keeps a line that never ends from growing.
constexpr std::size_t LONGEST_COMMAND = 64;
constexpr const char* OK = "OK";
constexpr const char* REFUSED = "ERR";
constexpr const char* LINE_END = "\r\n";

bool endsLine(std::uint8_t byte) {
    return byte == '\r' || byte == '\n';
}

std::vector<std::string> wordsOf(std::string_view command) {
    std::istringstream words{std::string(command)};
    std::vector<std::string> result;
    for (std::string word; words >> word;) result.push_back(word);
    return result;
}

// A set point the generator can make, or nothing.
std::optional<double> setPointOf(const std::string& text) {
    const std::optional<double> value = decimalNumber(text);
    if (!value || *value < CHAMBER_LOWEST_DEW_POINT_C || *value > CHAMBER_HIGHEST_DEW_POINT_C)
        return std::nullopt;
    return value;
}

}  // namespace

// Words must match exactly, capitals included, and a wrong word count is refused. A set point of
// -40 is reported as "SP=-40.00".
std::string HumidityGenerator::answer(std::string_view command, std::int64_t nowUs) {
    const std::vector<std::string> words = wordsOf(command);
    if (words.size() == 1 && words[0] == "DP?")
        return "DP=" + decimalText(chamber_.dewPointC(nowUs), DECIMALS);
    if (words.size() == 1 && words[0] == "SP?")
        return "SP=" + decimalText(chamber_.setPointC(nowUs), DECIMALS);
    if (words.size() == 2 && words[0] == "DPSET") {
        const std::optional<double> setPointC = setPointOf(words[1]);
        // A refused set point leaves the chamber as it was.
        if (!setPointC) return REFUSED;
        chamber_.changeSetPoint(nowUs, *setPointC);
        return OK;
    }
    return REFUSED;
}

std::vector<std::uint8_t> HumidityGenerator::receive(std::uint8_t byte, std::int64_t nowUs) {
    if (!endsLine(byte)) {
        // The 64th byte still fits; a 65th marks the line as too long, and the rest is dropped
        // until the line ends.
        if (line_.size() < LONGEST_COMMAND)
            line_.push_back(static_cast<char>(byte));
        else
            overlong_ = true;
        return {};
    }
    // The second byte of "\r\n" finds an empty line here, so a command gets one reply, not two.
    if (line_.empty() && !overlong_) return {};
    // An overlong line is refused without running the part that was kept.
    const std::string reply = (overlong_ ? std::string(REFUSED) : answer(line_, nowUs)) + LINE_END;
    ++answered_;
    line_.clear();
    overlong_ = false;
    return {reply.begin(), reply.end()};
}

}  // namespace kaldra::sim
