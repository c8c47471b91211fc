#pragma once
// The procedure of an unattended calibration run, from a file of its own
// that a laboratory keeps beside its work instructions:
//
//   [Procedure]
//   Name=     what the run's record and the operator call it (required)
//   AsFound=  dew points in degrees C, comma separated, 1 to 21 of them;
//             at least 3 when the run may adjust (a model needs them)
//   AsLeft=   the dew points measured after an adjustment; default AsFound
//   Adjust=   always | never | when-out-of-tolerance (default always)
//   Order=    ascending (default: lowest dew point first, so the chamber
//             never condenses on its way) | as-listed
//   [Stability]              optional overrides of the settings file's
//   Minutes=, DewPoint=, Capacitance=
//   SettleTimeoutMinutes=    how long one point may take to settle (60)

#include <QString>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ini_text.h"
#include "reference/reference_settings.h"

namespace kaldra {

enum class AdjustRule { Always, Never, WhenOutOfTolerance };

// A table holds this many points, so a run measures no more.
inline constexpr std::size_t MOST_PROCEDURE_POINTS = 21;
// Two points closer than this would be one plateau of the chamber twice.
inline constexpr double CLOSEST_PROCEDURE_POINTS_C = 0.01;
inline constexpr double DEFAULT_SETTLE_TIMEOUT_MINUTES = 60.0;

struct RunProcedure {
    std::string name;
    std::vector<double> asFoundPoints;  // in the order they are run
    std::vector<double> asLeftPoints;   // likewise
    AdjustRule adjust = AdjustRule::Always;
    bool ascending = true;
    std::optional<double> stabilityMinutes, dewPointDrift, capacitanceDrift;
    double settleTimeoutMinutes = DEFAULT_SETTLE_TIMEOUT_MINUTES;

    // The settings file's stability with this procedure's overrides.
    StabilitySettings stabilityOver(const StabilitySettings& base) const;

    bool operator==(const RunProcedure&) const = default;
};

// A procedure file that cannot be run; the text names the file, the section
// and key, and the value.
class ProcedureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws ProcedureError, also for a file that is missing or unreadable.
RunProcedure readRunProcedure(const QString& path);
// The same over a file's text already read; fileName only names it in errors.
RunProcedure parseRunProcedure(const IniText& text, const QString& fileName);

// The procedure as a file's text, every value written out, for the run's
// record: parseRunProcedure gives the procedure back. Throws
// std::invalid_argument for a name with a control character, which no
// procedure read from a file has.
std::string runProcedureText(const RunProcedure& procedure);

// "always", "never", "when-out-of-tolerance": the words of Adjust=.
const char* adjustRuleWord(AdjustRule rule);

}  // namespace kaldra
