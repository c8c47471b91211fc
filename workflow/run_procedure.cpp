/*
 * Turns the text of a procedure file into a RunProcedure and back into text. parseRunProcedure
 * passes one reader to a helper for each key, and a helper either returns a checked value or
 * refuses with a ProcedureError, so no half-checked procedure reaches the caller. The adjust rule
 * is read before the as-found points because it decides how few of them will do, and those before
 * the as-left points because they are the default for them.
 */
#include "workflow/run_procedure.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "calibration/calibration_model.h"
#include "platform/ini_values.h"
#include "reference/reference_line.h"

namespace kaldra {

namespace {

constexpr const char* PROCEDURE_SECTION = "Procedure";
constexpr const char* STABILITY_SECTION = "Stability";
const QString PROCEDURE_FILE_KIND = QStringLiteral("Procedure file");

using ProcedureReader = IniValueReader<ProcedureError>;

// The rules adjustRule tries in turn. A new AdjustRule has to be added here as well as in
// adjustRuleWord, or its word could be written but not read.
constexpr std::array ADJUST_RULES = {AdjustRule::Always, AdjustRule::Never,
                                     AdjustRule::WhenOutOfTolerance};

// The shortest text that reads back as the same number, with a point.
std::string numberText(double value) {
    // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of
    // room. It writes no terminating null, hence the string ends at result.ptr.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.begin(), buffer.end(), value);
    return std::string(buffer.begin(), result.ptr);
}

// A sign, digits and at most one decimal point: no exponent, "nan" or
// "inf", and no decimal comma, which would be read as the next point.
std::optional<double> plainNumber(const QString& text) {
    static const QRegularExpression plain(R"(^[-+]?(\d+(\.\d*)?|\.\d+)$)");
    if (!plain.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // The pattern limits the form, not the length: four hundred digits match it and overflow a
    // double, and are turned away here.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string name(const ProcedureReader& reader) {
    const std::string value = reader.trimmed(PROCEDURE_SECTION, "Name");
    if (value.empty()) reader.refuse(PROCEDURE_SECTION, "Name", value, "is missing");
    // Where char is signed, the bytes of a UTF-8 letter are negative and would pass for control
    // characters without the cast; with it "é" (0xC3 0xA9) is accepted.
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        reader.refuse(PROCEDURE_SECTION, "Name", value, "holds a control character");
    return value;
}

// One comma separated list of dew points. Its refusals quote the key's whole value, not just the
// bad part. It keeps a reference to the reader and must not outlive it.
class PointList {
public:
    PointList(const ProcedureReader& reader, const char* key)
        : reader_(reader), key_(key), value_(reader.trimmed(PROCEDURE_SECTION, key)) {}

    bool given() const { return !value_.empty(); }

    // Keeps the order listed. Call it only when given(): an empty value splits into one empty part
    // and is refused, as is the gap in "10,,20" or after a trailing comma.
    std::vector<double> points() const {
        std::vector<double> points;
        for (const QString& part : QString::fromStdString(value_).split(','))
            points.push_back(point(part.trimmed()));
        if (points.size() > MOST_PROCEDURE_POINTS)
            refuse("lists " + std::to_string(points.size()) + " points; a table holds " +
                   std::to_string(MOST_PROCEDURE_POINTS));
        refuseRepeats(points);
        return points;
    }

    [[noreturn]] void refuse(const std::string& why) const {
        reader_.refuse(PROCEDURE_SECTION, key_, value_, why);
    }

private:
    double point(const QString& text) const {
        if (text.isEmpty()) refuse("has an empty point");
        const std::optional<double> value = plainNumber(text);
        if (!value) refuse("has \"" + text.toStdString() + "\", which is no dew point");
        if (*value < LOWEST_REFERENCE_DEW_POINT_C || *value > HIGHEST_REFERENCE_DEW_POINT_C)
            refuse("has " + text.toStdString() + ", outside -100 to +100 °C");
        return *value;
    }

    // Takes a copy to sort, so the caller's order survives for as-listed. Once sorted, the closest
    // points are neighbours: "10, 20, 10.005" becomes 10, 10.005, 20, and the gap of 0.005 is
    // refused, naming 10.005.
    void refuseRepeats(std::vector<double> points) const {
        std::sort(points.begin(), points.end());
        for (std::size_t i = 1; i < points.size(); ++i)
            if (points[i] - points[i - 1] < CLOSEST_PROCEDURE_POINTS_C)
                refuse("lists " + numberText(points[i]) + " °C twice");
    }

    const ProcedureReader& reader_;
    const char* key_;
    std::string value_;
};

AdjustRule adjustRule(const ProcedureReader& reader) {
    const std::string value = reader.trimmed(PROCEDURE_SECTION, "Adjust");
    if (value.empty()) return AdjustRule::Always;
    for (const AdjustRule rule : ADJUST_RULES)
        if (QString::fromStdString(value).compare(adjustRuleWord(rule), Qt::CaseInsensitive) == 0)
            return rule;
    reader.refuse(PROCEDURE_SECTION, "Adjust", value,
                  "is not always, never or when-out-of-tolerance");
}

bool ascending(const ProcedureReader& reader) {
    const std::string value = reader.trimmed(PROCEDURE_SECTION, "Order");
    const QString word = QString::fromStdString(value).toLower();
    if (word.isEmpty() || word == "ascending") return true;
    if (word == "as-listed") return false;
    reader.refuse(PROCEDURE_SECTION, "Order", value, "is neither ascending nor as-listed");
}

// The minimum holds for WhenOutOfTolerance too, since whether such a run adjusts is known only
// after it has measured. Two points therefore pass under Never alone.
std::vector<double> asFoundPoints(const ProcedureReader& reader, AdjustRule adjust) {
    const PointList list(reader, "AsFound");
    if (!list.given()) list.refuse("names no dew point");
    std::vector<double> points = list.points();
    // Fewer points leave nothing to adjust to.
    if (adjust != AdjustRule::Never && points.size() < static_cast<std::size_t>(MIN_MODEL_POINTS))
        list.refuse("has " + std::to_string(points.size()) +
                    " points; an adjustment needs at least " + std::to_string(MIN_MODEL_POINTS) +
                    " (or Adjust=never)");
    return points;
}

// A list given here may be shorter than MIN_MODEL_POINTS, which is asked of the as-found points
// only.
std::vector<double> asLeftPoints(const ProcedureReader& reader,
                                 const std::vector<double>& asFound) {
    const PointList list(reader, "AsLeft");
    return list.given() ? list.points() : asFound;
}

// The first three stay empty when their key is not given, which stabilityOver takes as leave to
// use the settings file's value. The timeout falls back to its own default at once.
void readStability(const ProcedureReader& reader, RunProcedure& procedure) {
    procedure.stabilityMinutes = reader.positiveNumber(STABILITY_SECTION, "Minutes");
    procedure.dewPointDrift = reader.positiveNumber(STABILITY_SECTION, "DewPoint");
    procedure.capacitanceDrift = reader.positiveNumber(STABILITY_SECTION, "Capacitance");
    procedure.settleTimeoutMinutes = reader.positiveNumber(
        STABILITY_SECTION, "SettleTimeoutMinutes", DEFAULT_SETTLE_TIMEOUT_MINUTES);
}

std::string pointsText(const std::vector<double>& points) {
    std::string text;
    for (const double point : points) text += (text.empty() ? "" : ", ") + numberText(point);
    return text;
}

std::string line(const char* key, const std::string& value) {
    return std::string(key) + "=" + value + "\n";
}

}  // namespace

// Starting from a copy keeps whatever else base holds. A procedure that sets only Minutes=20
// changes the minutes and leaves both drifts as they were.
StabilitySettings RunProcedure::stabilityOver(const StabilitySettings& base) const {
    StabilitySettings settings = base;
    settings.minutes = stabilityMinutes.value_or(base.minutes);
    settings.dewPointDrift = dewPointDrift.value_or(base.dewPointDrift);
    settings.capacitanceDrift = capacitanceDrift.value_or(base.capacitanceDrift);
    return settings;
}

const char* adjustRuleWord(AdjustRule rule) {
    switch (rule) {
        case AdjustRule::Always:
            return "always";
        case AdjustRule::Never:
            return "never";
        case AdjustRule::WhenOutOfTolerance:
            return "when-out-of-tolerance";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler that
    // checks enum switches can point out a rule without a word.
    return "always";
}

RunProcedure parseRunProcedure(const IniText& text, const QString& fileName) {
    const ProcedureReader reader(text, PROCEDURE_FILE_KIND, fileName);
    RunProcedure procedure;
    procedure.name = name(reader);
    procedure.adjust = adjustRule(reader);
    procedure.ascending = ascending(reader);
    procedure.asFoundPoints = asFoundPoints(reader, procedure.adjust);
    procedure.asLeftPoints = asLeftPoints(reader, procedure.asFoundPoints);
    // The journal names a point by its index, so the order is settled here, before anyone uses the
    // lists: "10, -20, 0" becomes -20, 0, 10, and as-listed leaves it alone.
    if (procedure.ascending) {
        std::sort(procedure.asFoundPoints.begin(), procedure.asFoundPoints.end());
        std::sort(procedure.asLeftPoints.begin(), procedure.asLeftPoints.end());
    }
    readStability(reader, procedure);
    return procedure;
}

RunProcedure readRunProcedure(const QString& path) {
    const std::optional<IniText> text = readIniFileOr<ProcedureError>(path, PROCEDURE_FILE_KIND);
    if (!text)
        throw ProcedureError(
            QStringLiteral("%1 %2 does not exist").arg(PROCEDURE_FILE_KIND, path).toStdString());
    return parseRunProcedure(*text, path);
}

// AsLeft is written even when it came from AsFound, so the record does not lean on that default.
std::string runProcedureText(const RunProcedure& procedure) {
    std::string text = "[Procedure]\n";
    text += line("Name", iniValueText(procedure.name));
    text += line("AsFound", pointsText(procedure.asFoundPoints));
    text += line("AsLeft", pointsText(procedure.asLeftPoints));
    text += line("Adjust", adjustRuleWord(procedure.adjust));
    text += line("Order", procedure.ascending ? "ascending" : "as-listed");
    text += "\n[Stability]\n";
    // An override that was not set is left out rather than filled in, so that reading the text
    // back still leaves it to the settings file.
    if (procedure.stabilityMinutes)
        text += line("Minutes", numberText(*procedure.stabilityMinutes));
    if (procedure.dewPointDrift) text += line("DewPoint", numberText(*procedure.dewPointDrift));
    if (procedure.capacitanceDrift)
        text += line("Capacitance", numberText(*procedure.capacitanceDrift));
    text += line("SettleTimeoutMinutes", numberText(procedure.settleTimeoutMinutes));
    return text;
}

}  // namespace kaldra
