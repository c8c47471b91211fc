#pragma once
// The reference instrument's text lines: bytes from the port cut into lines,
// and one line turned into a dew point. Anything that is not plainly one dew
// point is a fault the operator can read, never a value: a line the
// instrument garbled must not become a calibration point.

#include <QRegularExpression>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaldra {

// Longer lines are no reading of any instrument we know.
inline constexpr std::size_t LONGEST_REFERENCE_LINE = 120;
// Dew points outside this range are no reading of a hygrometer in a chamber.
inline constexpr double LOWEST_REFERENCE_DEW_POINT_C = -100.0;
inline constexpr double HIGHEST_REFERENCE_DEW_POINT_C = 100.0;

inline constexpr const char* LINE_TOO_LONG_TEXT = "line too long";
// The pattern found nothing in the line: for a device that also sends
// lines of other kinds, a line to pass over rather than a garbled reading.
inline constexpr const char* NO_DEW_POINT_TEXT = "no dew point in the line";
// Taken from a port at one go at most, so a flood cannot stall the caller.
inline constexpr std::size_t LINE_READ_LIMIT = 4096;

// One line, or the news that a line was too long (its text then empty).
struct ReferenceLine {
    std::string text;
    bool tooLong = false;
};

// Any of CR, LF or CR LF ends a line; empty lines are skipped. A line that
// grows past LONGEST_REFERENCE_LINE is reported once, as soon as it does,
// and the rest of it up to the next line end is dropped, so an instrument
// that never ends its line cannot grow the memory held.
class ReferenceLineSplitter {
public:
    std::vector<ReferenceLine> add(std::string_view bytes);

private:
    std::string pending_;
    bool discarding_ = false;
};

class SerialDevice;

// The lines complete among the bytes waiting on the port (LINE_READ_LIMIT
// of them at most); never waits.
std::vector<ReferenceLine> takeWaitingLines(SerialDevice& device, ReferenceLineSplitter& splitter);

struct ReferenceReading {
    std::optional<double> dewPointC;
    std::string fault;  // set when dewPointC is not
};

// Why a text cannot serve as the pattern: it does not compile, or it has
// not exactly one capture group. Nothing when it can.
std::optional<std::string> referencePatternProblem(const std::string& pattern);

// The pattern must match exactly once in the line; its capture group gives
// the dew point in degrees C, with a decimal point or comma.
ReferenceReading parseReferenceLine(std::string_view line, const QRegularExpression& pattern);

}  // namespace kaldra
