#include "sim/chamber.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "sim/decimal_number.h"

namespace kaldra::sim {

namespace {

constexpr char COMMENT = '#';

// Why the words of a line are no set point; empty when they are one.
std::string stepFault(const std::vector<std::string>& words, ChamberStep& step) {
    if (words.size() != 2) return "needs a dew point and minutes";
    const std::optional<double> dewPointC = decimalNumber(words[0]);
    if (!dewPointC) return "the dew point is no number";
    const std::optional<double> minutes = decimalNumber(words[1]);
    if (!minutes) return "the minutes are no number";
    step = {*dewPointC, *minutes};
    if (step.dewPointC < CHAMBER_LOWEST_DEW_POINT_C || step.dewPointC > CHAMBER_HIGHEST_DEW_POINT_C)
        return "the dew point is outside -100 to 100 degC";
    if (step.minutes <= 0) return "the minutes must be above 0";
    return {};
}

std::vector<std::string> wordsBeforeComment(const std::string& line) {
    std::istringstream words(line.substr(0, line.find(COMMENT)));
    std::vector<std::string> result;
    for (std::string word; words >> word;) result.push_back(word);
    return result;
}

}  // namespace

ChamberSchedule ChamberSchedule::parse(std::istream& text, const std::string& fileName) {
    ChamberSchedule schedule;
    std::string line;
    for (int number = 1; std::getline(text, line); ++number) {
        const std::vector<std::string> words = wordsBeforeComment(line);
        if (words.empty()) continue;
        ChamberStep step{};
        const std::string fault = stepFault(words, step);
        if (!fault.empty()) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            throw std::invalid_argument(fileName + ":" + std::to_string(number) + ": \"" + line +
                                        "\": " + fault +
                                        " (a line is \"DEWPOINT MINUTES\", e.g. \"-40 10\")");
        }
        schedule.steps.push_back(step);
    }
    if (schedule.steps.empty())
        throw std::invalid_argument(fileName + ": no set point (lines \"DEWPOINT MINUTES\")");
    return schedule;
}

ChamberSchedule ChamberSchedule::read(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::invalid_argument(path + ": cannot be read");
    return parse(file, path);
}

Chamber::Chamber(ChamberSchedule schedule, double lagMinutes)
    : schedule_(std::move(schedule)), lagMinutes_(lagMinutes) {
    if (schedule_.steps.empty()) throw std::invalid_argument("a chamber needs a set point");
    if (!(lagMinutes_ > 0)) throw std::invalid_argument("a chamber's lag must be above 0");
    // Each step's starting dew point is where the step before left it.
    StepStart start{0.0, schedule_.steps.front().dewPointC};
    for (const ChamberStep& step : schedule_.steps) {
        starts_.push_back(start);
        const double leftC = step.dewPointC + (start.dewPointC - step.dewPointC) *
                                                  std::exp(-step.minutes / lagMinutes_);
        start = {start.minutes + step.minutes, leftC};
    }
}

std::size_t Chamber::stepAt(double minutes) const {
    const auto later =
        std::upper_bound(starts_.begin(), starts_.end(), minutes,
                         [](double at, const StepStart& start) { return at < start.minutes; });
    return later == starts_.begin() ? 0 : static_cast<std::size_t>(later - starts_.begin()) - 1;
}

double Chamber::setPointAt(double minutes) const {
    return schedule_.steps[stepAt(minutes)].dewPointC;
}

double Chamber::dewPointAt(double minutes) const {
    const std::size_t step = stepAt(minutes);
    const StepStart& start = starts_[step];
    const double setPointC = schedule_.steps[step].dewPointC;
    const double sinceStart = std::max(0.0, minutes - start.minutes);
    return setPointC + (start.dewPointC - setPointC) * std::exp(-sinceStart / lagMinutes_);
}

}  // namespace kaldra::sim
