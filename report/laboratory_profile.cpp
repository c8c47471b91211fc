/*
 * Reads a laboratory's INI file into a LaboratoryProfile and derives from it what a write or a
 * certificate states. readLaboratoryProfile loads the text and wraps it in a ProfileReader,
 * through which the helpers fetch their values. A missing or blank key is no error and becomes an
 * empty text, nullopt or a default, while the first unusable value throws ProfileError, so no
 * half-filled profile is returned. takeConditionsForWrite later copies the conditions into a
 * record's details, judging the reference's due date by the day the caller passes.
 */
#include "report/laboratory_profile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

#include "calibration/errors.h"
#include "platform/ini_file.h"

namespace kaldra {

namespace {

constexpr const char* DATE_FORMAT = "yyyy-MM-dd";
// The refusal in intervalMonths spells this limit out as 120, so change both together.
constexpr int LONGEST_INTERVAL_MONTHS = 120;

// Reads the values of one profile file, naming the file and the key in
// every complaint.
class ProfileReader {
public:
    ProfileReader(const QString& path, const IniText& text) : path_(path), text_(text) {}

    // A missing key and one holding only blanks both come back as empty text, so callers cannot
    // tell them apart.
    std::string text(const char* section, const char* key) const {
        return QString::fromUtf8(raw(section, key).value_or("")).trimmed().toStdString();
    }

    // Gives nullopt for a blank value, so "not stated" stays distinct from a stated 0. Where
    // zeroAllowed is false, 0 is refused along with negative numbers.
    std::optional<double> number(const char* section, const char* key, bool zeroAllowed) const {
        const std::string value = text(section, key);
        if (value.empty()) return std::nullopt;
        bool ok = false;
        const double number = QString::fromStdString(value).toDouble(&ok);
        if (!ok || !std::isfinite(number)) refuse(section, key, value, "is not a number");
        if (number < 0 || (number == 0 && !zeroAllowed))
            refuse(section, key, value, zeroAllowed ? "is negative" : "is not above zero");
        return number;
    }

    std::optional<QDate> date(const char* section, const char* key) const {
        const std::string value = text(section, key);
        if (value.empty()) return std::nullopt;
        const QDate date = QDate::fromString(QString::fromStdString(value), DATE_FORMAT);
        // An impossible day such as 2026-02-30 parses to an invalid date and is refused here too.
        if (!date.isValid()) refuse(section, key, value, "is not a date of the form YYYY-MM-DD");
        return date;
    }

    // Must not return: callers use the checked value straight after calling it, and decisionRule
    // dereferences its optional there. The arg overload with several texts replaces all places in
    // one pass, so a percent sign in the path or the value is not taken for another place marker.
    [[noreturn]] void refuse(const char* section, const char* key, const std::string& value,
                             const char* why) const {
        throw ProfileError(QStringLiteral("Laboratory profile %1: [%2] %3=%4 %5")
                               .arg(path_, section, key, QString::fromStdString(value), why)
                               .toStdString());
    }

private:
    std::optional<std::string> raw(const char* section, const char* key) const {
        return text_.value(section, key);
    }

    QString path_;
    // Held by reference, so the IniText must outlive the reader.
    const IniText& text_;
};

// "Musterstr. 1 | 20095 Hamburg" as the lines it names.
std::string addressLines(const std::string& value) {
    QStringList lines;
    // Blank parts are dropped, so "A || B |" gives the two lines A and B.
    for (const QString& line : QString::fromStdString(value).split('|'))
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    return lines.join('\n').toStdString();
}

// The name is lower-cased for the lookup, so Guarded and guarded are treated alike, but a refusal
// quotes the value as it was written. A blank value means the simple rule.
DecisionRule decisionRule(const ProfileReader& reader) {
    const std::string value = reader.text("Conformity", "DecisionRule");
    if (value.empty()) return DecisionRule::Simple;
    const std::optional<DecisionRule> rule =
        decisionRuleFromName(QString::fromStdString(value).toLower().toStdString());
    if (!rule) reader.refuse("Conformity", "DecisionRule", value, "is neither simple nor guarded");
    return *rule;
}

int intervalMonths(const ProfileReader& reader) {
    const std::string value = reader.text("Certificates", "IntervalMonths");
    if (value.empty()) return DEFAULT_INTERVAL_MONTHS;
    bool ok = false;
    const int months = QString::fromStdString(value).toInt(&ok);
    // ok is false for text that is no whole number or overflows an int. So 12.5, 0 and 121 are
    // refused, while 1 and 120 pass.
    if (!ok || months < 1 || months > LONGEST_INTERVAL_MONTHS)
        reader.refuse("Certificates", "IntervalMonths", value, "is not a number of months from 1 to 120");
    return months;
}

// The prefix starts every certificate number and file name: letters and
// digits only.
std::string certificatePrefix(const ProfileReader& reader) {
    const std::string value = reader.text("Certificates", "Prefix");
    if (value.empty()) return DEFAULT_CERTIFICATE_PREFIX;
    // The value arrives trimmed, which matters because $ would also match before a final line
    // break. K and LAB12 pass; K-1 does not.
    static const QRegularExpression plain("^[A-Za-z0-9]{1,12}$");
    if (!plain.match(QString::fromStdString(value)).hasMatch())
        reader.refuse("Certificates", "Prefix", value, "is not 1 to 12 letters and digits");
    return value;
}

// The two uncertainties may be 0 and, like the tolerance, stay unset when blank. The resolution is
// different: it must be above zero and falls back to a default.
CalibrationConditions conditions(const ProfileReader& reader) {
    CalibrationConditions conditions;
    conditions.referenceName = reader.text("Reference", "Name");
    conditions.referenceSerial = reader.text("Reference", "Serial");
    conditions.referenceCertificate = reader.text("Reference", "Certificate");
    conditions.referenceDue = reader.date("Reference", "CalibrationDue");
    conditions.referenceUncertainty = reader.number("Reference", "Uncertainty", true);
    conditions.chamberUncertainty = reader.number("Uncertainty", "Chamber", true);
    conditions.resolution =
        reader.number("Uncertainty", "Resolution", false).value_or(DEFAULT_RESOLUTION);
    conditions.tolerance = reader.number("Conformity", "Tolerance", false);
    conditions.decisionRule = decisionRule(reader);
    conditions.intervalMonths = intervalMonths(reader);
    return conditions;
}

}  // namespace

LaboratoryProfile readLaboratoryProfile(const QString& path) {
    std::optional<IniText> text;
    try {
        // A FileError is turned into a ProfileError below, so callers meet one type of exception
        // for both an unreadable file and an unusable value.
        text = readIniFile(QFile::encodeName(path).toStdString());
    } catch (const FileError& error) {
        throw ProfileError(QStringLiteral("Laboratory profile %1 cannot be read: %2")
                               .arg(path, QString::fromStdString(error.what()))
                               .toStdString());
    }
    LaboratoryProfile profile;
    // No text means no file: the profile goes back with found still false and the default prefix,
    // which takeConditionsForWrite reads as having no conditions.
    if (!text) return profile;
    const ProfileReader reader(path, *text);
    profile.found = true;
    profile.name = reader.text("Laboratory", "Name");
    profile.address = addressLines(reader.text("Laboratory", "Address"));
    profile.accreditation = reader.text("Laboratory", "Accreditation");
    profile.conditions = conditions(reader);
    profile.certificatePrefix = certificatePrefix(reader);
    return profile;
}

std::string laboratoryDisplayName(const LaboratoryProfile& profile, std::uint16_t laboratory) {
    if (!profile.name.empty()) return profile.name;
    return "Laboratory " + std::to_string(laboratory);
}

// The due date itself still counts as in time: due on 2026-11-30, the reference is overdue from
// 2026-12-01 on. Without a due date it is not overdue.
bool referenceOverdue(const CalibrationConditions& conditions, const QDate& today) {
    return conditions.referenceDue && *conditions.referenceDue < today;
}

// Sets both fields on each call, so details used for an earlier write do not keep its conditions
// or its overdue mark.
void takeConditionsForWrite(const LaboratoryProfile& profile, const QDate& today,
                            CalibrationDetails& details) {
    details.conditions = profile.found ? std::optional(profile.conditions) : std::nullopt;
    details.referenceOverdue = profile.found && referenceOverdue(profile.conditions, today);
}

// The serial number identifies the reference where there is one; the name stands in only when it
// is empty.
std::string overdueReferenceText(const CalibrationConditions& conditions) {
    const std::string name =
        conditions.referenceSerial.empty() ? conditions.referenceName : conditions.referenceSerial;
    const std::string due =
        conditions.referenceDue ? conditions.referenceDue->toString(DATE_FORMAT).toStdString() : "";
    return "The reference standard " + name + " was due for calibration on " + due + ".";
}

}  // namespace kaldra
