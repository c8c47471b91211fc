#include "report/certificate_content.h"

#include <cmath>

#include "calibration/calibration_evaluation.h"
#include "calibration/errors.h"
#include "calibration/latin1_text.h"
#include "calibration/number_text.h"
#include "calibration/single_precision.h"

namespace kaldra {

namespace {

// A value and its text; no value when the input or the image gives none.
struct Evaluated {
    std::optional<long double> value;
    std::string text = NO_VALUE_TEXT;
};

std::optional<long double> referenceNumber(const std::string& text, char decimalSeparator) {
    try {
        return parseNumber(text, decimalSeparator);
    } catch (const NumberConversionError&) {
        return std::nullopt;
    }
}

Evaluated dewPointAt(const CalibrationImage& image, const std::optional<long double>& picofarads,
                     char decimalSeparator) {
    if (!picofarads) return {};
    try {
        const float dewPoint = calibratedDewPoint(image, toF32(*picofarads));
        return {dewPoint, dewPointText(dewPoint, decimalSeparator)};
    } catch (const FloatingPointError&) {
        return {};
    }
}

Evaluated deviation(const Evaluated& dewPoint, const std::optional<long double>& reference,
                    char decimalSeparator) {
    if (!dewPoint.value || !reference) return {};
    const long double difference = *dewPoint.value - *reference;
    return {difference, dewPointText(difference, decimalSeparator)};
}

// Keeps the deviation of largest size seen so far.
class LargestTracker {
public:
    void offer(const Evaluated& deviation, const std::string& referenceDewPoint) {
        if (!deviation.value || !std::isfinite(*deviation.value)) return;
        const long double size = std::fabs(*deviation.value);
        if (largest_ && size <= size_) return;
        size_ = size;
        largest_ = LargestDeviation{deviation.text, referenceDewPoint};
    }
    // When every deviation rounds to zero no point stands out.
    std::optional<LargestDeviation> largest(char decimalSeparator) const {
        if (largest_ && largest_->deviation == dewPointText(0, decimalSeparator))
            return LargestDeviation{largest_->deviation, {}};
        return largest_;
    }

private:
    long double size_ = 0;
    std::optional<LargestDeviation> largest_;
};

std::vector<std::pair<std::string, std::string>> facts(const CertificateInput& input) {
    return {
        {"Laboratory", input.laboratory},
        {"Station", input.station},
        {"Date and time", input.dateTime},
        {"Transmitter type", input.transmitterType},
        {"Serial number", input.serialNumber},
        {"Sensor ID", latin1ToUtf8(input.sensorId.substr(0, input.sensorId.find('\0')))},
        {"Verification", verificationText(input.outcome)},
    };
}

std::string outcomeSentence(const CertificateInput& input) {
    if (input.outcome == WriteOutcome::Verified)
        return "The calibration was written and verified byte for byte: the transmitter holds "
               "the as-left calibration below.";
    const std::string what =
        input.outcome ? "The write FAILED (" + writeOutcomeName(*input.outcome) + ")."
                      : "The write was INTERRUPTED: it never reported how it ended.";
    return what +
           " What the transmitter holds now is not known, so this certificate gives no "
           "as-left values.";
}

}  // namespace

std::string verificationText(const std::optional<WriteOutcome>& outcome) {
    if (!outcome) return "INTERRUPTED";
    if (*outcome == WriteOutcome::Verified) return "Verification O.K.";
    return "FAILED (" + writeOutcomeName(*outcome) + ")";
}

CertificateContent certificateContent(const CertificateInput& input) {
    const char separator = input.decimalSeparator;
    CertificateContent content;
    content.facts = facts(input);
    content.outcome = outcomeSentence(input);
    content.showsAsLeft = input.outcome == WriteOutcome::Verified && input.asLeft.has_value();
    LargestTracker largestAsFound;
    LargestTracker largestAsLeft;
    for (const ReferencePoint& point : input.referencePoints) {
        CertificateRow row{point.dewPoint, point.capacitance, NO_VALUE_TEXT, NO_VALUE_TEXT, {}, {}};
        const auto reference = referenceNumber(point.dewPoint, separator);
        const auto capacitance = referenceNumber(point.capacitance, separator);
        if (input.asFound) {
            const Evaluated found = dewPointAt(*input.asFound, capacitance, separator);
            const Evaluated foundDeviation = deviation(found, reference, separator);
            row.asFoundDewPoint = found.text;
            row.asFoundDeviation = foundDeviation.text;
            largestAsFound.offer(foundDeviation, point.dewPoint);
        }
        if (content.showsAsLeft) {
            const Evaluated left = dewPointAt(*input.asLeft, capacitance, separator);
            const Evaluated leftDeviation = deviation(left, reference, separator);
            row.asLeftDewPoint = left.text;
            row.asLeftDeviation = leftDeviation.text;
            largestAsLeft.offer(leftDeviation, point.dewPoint);
        }
        content.rows.push_back(row);
    }
    content.largestAsFound = largestAsFound.largest(separator);
    if (content.showsAsLeft) content.largestAsLeft = largestAsLeft.largest(separator);
    return content;
}

}  // namespace kaldra
