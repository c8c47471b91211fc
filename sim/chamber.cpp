/*
 * Turns schedule text into checked set points, and those into steps ordered by start minute, each
 * storing the dew point it begins from. A reading finds the step in force and evaluates one
 * exponential, so reading advances no state. A change cuts the list at its moment and appends a
 * step beginning at the value the curve had there, which keeps the dew point continuous. Settling
 * time is worked out separately, from the same lag law.
 */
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

// Both limits are allowed.
bool holdable(double dewPointC) {
    return dewPointC >= CHAMBER_LOWEST_DEW_POINT_C && dewPointC <= CHAMBER_HIGHEST_DEW_POINT_C;
}

// Why the words of a line are no set point; empty when they are one.
std::string stepFault(const std::vector<std::string>& words, ChamberStep& step) {
    if (words.size() != 2) return "needs a dew point and minutes";
    const std::optional<double> dewPointC = decimalNumber(words[0]);
    if (!dewPointC) return "the dew point is no number";
    const std::optional<double> minutes = decimalNumber(words[1]);
    if (!minutes) return "the minutes are no number";
    // The step is filled before the range checks, so it counts only when the returned text is
    // empty.
    step = {*dewPointC, *minutes};
    if (!holdable(step.dewPointC)) return "the dew point is outside -100 to 100 degC";
    if (step.minutes <= 0) return "the minutes must be above 0";
    return {};
}

// Without a comment sign find gives npos and the whole line is kept. Splitting at white space also
// drops the carriage return of a Windows line ending.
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
    // Skipped lines are counted too, so the number in a message matches the file.
    for (int number = 1; std::getline(text, line); ++number) {
        const std::vector<std::string> words = wordsBeforeComment(line);
        if (words.empty()) continue;
        ChamberStep step{};
        const std::string fault = stepFault(words, step);
        if (!fault.empty()) {
            // Keeps a Windows line ending out of the quoted text.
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
    // Checked first, because front() below needs a step.
    if (schedule_.steps.empty()) throw std::invalid_argument("a chamber needs a set point");
    // Written as a negation so that NaN is refused too.
    if (!(lagMinutes_ > 0)) throw std::invalid_argument("a chamber's lag must be above 0");
    // Each step's starting dew point is where the step before left it.
    Step step{0.0, schedule_.steps.front().dewPointC, schedule_.steps.front().dewPointC};
    // With "-40 10" then "0 5" and a lag of 2, the second step starts at minute 10 from -40; a
    // third would start at minute 15 from -40 * exp(-2.5), about -3.28.
    for (const ChamberStep& scheduled : schedule_.steps) {
        step.setPointC = scheduled.dewPointC;
        steps_.push_back(step);
        const double endMinutes = step.startMinutes + scheduled.minutes;
        step = {endMinutes, scheduled.dewPointC, dewPointOf(step, endMinutes)};
    }
}

Chamber::Chamber(const Chamber& other)
    : schedule_(other.schedule_), lagMinutes_(other.lagMinutes_) {
    // changeSetPoint alters the steps under this lock, so they are copied under it; the copy has a
    // mutex of its own.
    const std::lock_guard lock(other.mutex_);
    steps_ = other.steps_;
}

Chamber& Chamber::operator=(const Chamber& other) {
    // Without this, the same mutex would be locked twice below.
    if (this == &other) return *this;
    // Takes both locks without deadlock, even when two chambers are assigned to each other at
    // once.
    std::scoped_lock locks(mutex_, other.mutex_);
    schedule_ = other.schedule_;
    lagMinutes_ = other.lagMinutes_;
    steps_ = other.steps_;
    return *this;
}

// Finds the first step that starts later and takes the one before it, so a step is in force from
// its exact start minute. Needs a list that is not empty.
const Chamber::Step& Chamber::stepAt(double minutes) const {
    const auto later =
        std::upper_bound(steps_.begin(), steps_.end(), minutes,
                         [](double at, const Step& step) { return at < step.startMinutes; });
    return later == steps_.begin() ? steps_.front() : *(later - 1);
}

double Chamber::dewPointOf(const Step& step, double minutes) const {
    // A moment before the step's start reads as its starting dew point.
    const double sinceStart = std::max(0.0, minutes - step.startMinutes);
    return step.setPointC +
           (step.startDewPointC - step.setPointC) * std::exp(-sinceStart / lagMinutes_);
}

double Chamber::setPointAt(double minutes) const {
    const std::lock_guard lock(mutex_);
    return stepAt(minutes).setPointC;
}

double Chamber::dewPointAt(double minutes) const {
    const std::lock_guard lock(mutex_);
    return dewPointOf(stepAt(minutes), minutes);
}

void Chamber::changeSetPoint(double minutes, double dewPointC) {
    if (!holdable(dewPointC))
        throw std::invalid_argument("the chamber cannot hold that dew point (-100 to 100 degC)");
    // NaN or infinity would break the ordering by start minute that both searches rely on.
    if (!std::isfinite(minutes)) throw std::invalid_argument("a set point needs a moment");
    const std::lock_guard lock(mutex_);
    // Must be read before the erase, which may remove the step it comes from.
    const double startDewPointC = dewPointOf(stepAt(minutes), minutes);
    // The history before the moment is kept, so readings already taken
    // stay what they were.
    const auto replaced =
        std::lower_bound(steps_.begin(), steps_.end(), minutes,
                         [](const Step& step, double at) { return step.startMinutes < at; });
    // A step starting at exactly this minute goes too, so start minutes stay strictly increasing.
    // The push that follows means the list is never left empty.
    steps_.erase(replaced, steps_.end());
    steps_.push_back({minutes, dewPointC, startDewPointC});
}

// The window that starts at the change has the steepest slope; the slope of
// a least-squares line through the lag's exponential integrates in closed
// form, the set point itself dropping out.
double settlingMinutes(double fromC, double toC, double lagMinutes, double windowMinutes,
                       double driftCPerMinute) {
    if (!(lagMinutes > 0) || !(windowMinutes > 0) || !(driftCPerMinute > 0))
        throw std::invalid_argument("settling needs a lag, a window and a drift above 0");
    const double tau = lagMinutes;
    const double w = windowMinutes;
    const double decayed = std::exp(-w / tau);
    // The integral over the window of (t - w/2) * exp(-t/tau).
    const double weighted =
        tau * tau * (1.0 - decayed * (1.0 + w / tau)) - w / 2.0 * tau * (1.0 - decayed);
    // Sum of squares of t - w/2 over the window: w^3 / 12.
    const double firstDrift = std::fabs((fromC - toC) * weighted * 12.0 / (w * w * w));
    // Also covers equal dew points, where the drift is 0, and keeps the logarithm below positive.
    // For a change of 10 degC, lag 2, window 10 and limit 0.01, the first drift is about 0.731,
    // giving 2 * ln(73.1) + 10, about 18.6 minutes.
    if (firstDrift <= driftCPerMinute) return w;
    // Every later window's slope is the first one's, decayed by the lag.
    return tau * std::log(firstDrift / driftCPerMinute) + w;
}

}  // namespace kaldra::sim
