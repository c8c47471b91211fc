#pragma once
// The climatic chamber the transmitter and the reference instrument sit in:
// a schedule of dew-point set points, each held for a number of minutes, and
// a chamber that follows its set point with a first-order lag. Time is in
// simulated minutes from the start of the schedule; the dew point is a pure
// function of it, so any number of instruments may read it at once.

#include <istream>
#include <string>
#include <vector>

namespace kaldra::sim {

// The dew points a chamber can hold; a set point outside is a typing error.
inline constexpr double CHAMBER_LOWEST_DEW_POINT_C = -100.0;
inline constexpr double CHAMBER_HIGHEST_DEW_POINT_C = 100.0;
inline constexpr double DEFAULT_CHAMBER_LAG_MINUTES = 2.0;

struct ChamberStep {
    double dewPointC;
    double minutes;

    bool operator==(const ChamberStep&) const = default;
};

struct ChamberSchedule {
    std::vector<ChamberStep> steps;

    // Lines "DEWPOINT MINUTES" ("-40 10": hold -40 degC for 10 minutes);
    // blank lines and everything after a "#" are ignored. Throws
    // std::invalid_argument naming the file, the line number and its text
    // for a line that is no set point, and when there is none at all.
    static ChamberSchedule parse(std::istream& text, const std::string& fileName);
    // The file at path; throws std::invalid_argument when it cannot be read.
    static ChamberSchedule read(const std::string& path);
};

class Chamber {
public:
    // The schedule needs at least one step; lagMinutes is the time constant
    // of the lag (above zero).
    Chamber(ChamberSchedule schedule, double lagMinutes = DEFAULT_CHAMBER_LAG_MINUTES);

    // The set point in force at a moment: after the last step its set point
    // holds. Before the schedule starts, the first.
    double setPointAt(double minutes) const;
    // The chamber's dew point at a moment. It starts settled at the first
    // set point; within each step it approaches that step's set point
    // exponentially from where the step found it.
    double dewPointAt(double minutes) const;

    const ChamberSchedule& schedule() const { return schedule_; }
    double lagMinutes() const { return lagMinutes_; }

private:
    // Where each step starts, in minutes, and the dew point it finds there.
    struct StepStart {
        double minutes;
        double dewPointC;
    };

    std::size_t stepAt(double minutes) const;

    ChamberSchedule schedule_;
    double lagMinutes_;
    std::vector<StepStart> starts_;
};

}  // namespace kaldra::sim
