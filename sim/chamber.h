#pragma once
// The climatic chamber the transmitter and the reference instrument sit in:
// a schedule of dew-point set points, each held for a number of minutes, and
// a chamber that follows its set point with a first-order lag. A humidity
// generator may give it a new set point at any moment. Time is in simulated
// minutes from the start of the schedule; the dew point is a pure function
// of it and of the set points given so far, so any number of instruments may
// read it at once while the generator changes it.

#include <istream>
#include <mutex>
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
    Chamber(const Chamber& other);
    Chamber& operator=(const Chamber& other);

    // The set point in force at a moment: after the last step its set point
    // holds. Before the schedule starts, the first.
    double setPointAt(double minutes) const;
    // The chamber's dew point at a moment. It starts settled at the first
    // set point; within each step it approaches that step's set point
    // exponentially from where the step found it.
    double dewPointAt(double minutes) const;

    // A set point given at a moment, as a humidity generator receives it:
    // from then on the chamber heads for it from wherever it stands. It
    // replaces whatever was to come from that moment on (the rest of the
    // schedule, or a change given for a later moment); what came before
    // stays as it was. Safe while other threads read the chamber. Throws
    // std::invalid_argument for a dew point the chamber cannot hold.
    void changeSetPoint(double minutes, double dewPointC);

    // The schedule it was made with, without the set points given since.
    const ChamberSchedule& schedule() const { return schedule_; }
    double lagMinutes() const { return lagMinutes_; }

private:
    // Where a set point comes into force, in minutes, and the dew point it
    // finds there.
    struct Step {
        double startMinutes;
        double setPointC;
        double startDewPointC;
    };

    // Both with the lock held.
    const Step& stepAt(double minutes) const;
    double dewPointOf(const Step& step, double minutes) const;

    ChamberSchedule schedule_;
    double lagMinutes_;
    // The generator's thread appends while the instruments' threads read.
    mutable std::mutex mutex_;
    std::vector<Step> steps_;
};

// How long the chamber, settled at fromC, takes after its set point changes
// to toC until a stability window of windowMinutes shows a drift of at most
// driftCPerMinute: the minutes from the change to the end of the first such
// window, the window included, so never less than windowMinutes. The drift
// is the slope of the least-squares line through the dew point over the
// window, as the station's stability rule measures it. Only windows that
// start at or after the change count: one reaching back over the old plateau
// would average the step away and call a chamber that has barely moved
// settled. Computed in closed form for the chamber's first-order lag
// (lagMinutes); for benchmarks that need to know how long a plateau takes.
// Throws std::invalid_argument unless the lag, the window and the drift are
// above zero.
double settlingMinutes(double fromC, double toC, double lagMinutes, double windowMinutes,
                       double driftCPerMinute);

}  // namespace kaldra::sim
