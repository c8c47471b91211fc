/*
 * Builds the complete wording and table of a calibration certificate, or of a plain report when a
 * write did not end verified, from one input struct. The kind of document is settled first, then
 * the uncertainty budget, then the statements and last the rows, because each step reads flags or
 * figures the earlier ones set. Rows come either from reference points given as text or from the
 * measured passes of a run, and both ways share the same evaluation, deviation and verdict
 * helpers. Numbers that cannot be read or evaluated become a placeholder text in their cell and do
 * not stop the document.
 */
#include "report/certificate_content.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "calibration/calibration_evaluation.h"
#include "calibration/errors.h"
#include "calibration/latin1_text.h"
#include "calibration/number_text.h"
#include "calibration/single_precision.h"

namespace kaldra {

namespace {

// A value and its text; no value when the input or the image gives none.
struct Evaluated {
    // Kept unrounded beside its text, so that further arithmetic does not start from the printed
    // digits. The default state is the no-value result the helpers below return with empty braces.
    std::optional<long double> value;
    std::string text = NO_VALUE_TEXT;
};

// Only a failed conversion becomes an empty result; any other exception passes through to the
// caller.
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
        // The capacitance is narrowed to single precision before the image's calibration is
        // applied, so the result is a float that is widened again for the deviation. A
        // floating-point error for one point costs that point its value and leaves the other rows
        // alone.
        const float dewPoint = calibratedDewPoint(image, toF32(*picofarads));
        return {dewPoint, dewPointText(dewPoint, decimalSeparator)};
    } catch (const FloatingPointError&) {
        return {};
    }
}

Evaluated deviation(const Evaluated& dewPoint, const std::optional<long double>& reference,
                    char decimalSeparator) {
    if (!dewPoint.value || !reference) return {};
    // Transmitter minus reference, so a positive deviation means the transmitter reads too high:
    // −39.9 against −40.0 gives +0.1. The dew point goes in unrounded, so the result can differ in
    // its last digit from a subtraction of the printed texts.
    const long double difference = *dewPoint.value - *reference;
    return {difference, dewPointText(difference, decimalSeparator)};
}

// Keeps the deviation of largest size seen so far.
class LargestTracker {
public:
    void offer(const Evaluated& deviation, const std::string& referenceDewPoint) {
        // A missing or non-finite deviation is passed over, so it can neither become the largest
        // nor block a later one.
        if (!deviation.value || !std::isfinite(*deviation.value)) return;
        const long double size = std::fabs(*deviation.value);
        // A tie keeps the earlier point: after −0.10 at the first point, exactly +0.10 at a later
        // one changes nothing. The test on largest_ lets a first deviation of zero in, which size_
        // alone would turn away.
        if (largest_ && size <= size_) return;
        size_ = size;
        largest_ = LargestDeviation{deviation.text, referenceDewPoint};
    }
    // When every deviation rounds to zero no point stands out.
    std::optional<LargestDeviation> largest(char decimalSeparator) const {
        // The comparison is between printed texts, so a deviation too small to show counts as
        // zero. The deviation is still reported, with the reference point left blank.
        if (largest_ && largest_->deviation == dewPointText(0, decimalSeparator))
            return LargestDeviation{largest_->deviation, {}};
        return largest_;
    }

private:
    long double size_ = 0;
    std::optional<LargestDeviation> largest_;
};

// A number with a fixed count of decimals, in the table's decimal separator.
std::string fixedText(double value, int decimals, char decimalSeparator) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string result = buffer;
    // snprintf writes the point of the C locale, and it is swapped afterwards: 0.35 with two
    // decimals and a comma as separator becomes 0,35.
    if (const std::size_t point = result.find('.'); point != std::string::npos)
        result[point] = decimalSeparator;
    return result;
}

// A stated value (a tolerance, a resolution) as the laboratory would write
// it: at least one decimal, no trailing zeros beyond that.
std::string statedValueText(double value, char decimalSeparator) {
    // Starts from four decimals, so finer digits are rounded away. 0.2 goes from 0.2000 to 0.2,
    // 0.125 from 0.1250 to 0.125, and 1 from 1.0000 to 1.0, where the loop stops because the
    // separator stands before the last zero.
    std::string result = fixedText(value, 4, decimalSeparator);
    while (result.size() > 1 && result.back() == '0' &&
           result[result.size() - 2] != decimalSeparator)
        result.pop_back();
    return result;
}

std::string orNotRecorded(const std::string& value) {
    return value.empty() ? "not recorded" : value;
}

std::string calibratedByText(const CertificateInput& input) {
    const std::string laboratory = "laboratory " + input.laboratory;
    if (input.details.operatorName.empty()) return laboratory;
    return input.details.operatorName + ", " + laboratory;
}

// The name, each address line and the accreditation; empty lines are left out.
std::vector<std::string> issuerLines(const IssuingLaboratory& issuer) {
    std::vector<std::string> lines;
    const auto add = [&](const std::string& line) {
        if (!line.empty()) lines.push_back(line);
    };
    add(issuer.name);
    std::size_t start = 0;
    // Each round takes the text up to the next line feed. The last piece has no line feed after it
    // and is added behind the loop, which also covers an address of one line or none: A, an empty
    // line and B give two lines.
    for (std::size_t end = issuer.address.find('\n'); end != std::string::npos;
         start = end + 1, end = issuer.address.find('\n', start))
        add(issuer.address.substr(start, end - start));
    add(issuer.address.substr(start));
    if (!issuer.accreditation.empty()) add("Accreditation " + issuer.accreditation);
    return lines;
}

std::vector<Fact> documentFacts(const CertificateInput& input, bool isCertificate) {
    std::vector<Fact> facts;
    // The number is given only on a certificate; a report leaves it out even when the input
    // carries one. Further down, date and customer keep their place with a substitute text when
    // empty, while issue date and order vanish.
    if (isCertificate && !input.certificateNumber.empty())
        facts.push_back({"Certificate number", input.certificateNumber});
    facts.push_back({"Date of calibration", orNotRecorded(input.calibrationDate)});
    if (!input.issueDate.empty()) facts.push_back({"Date of issue", input.issueDate});
    facts.push_back({"Customer", orNotRecorded(input.details.customer)});
    if (!input.details.order.empty()) facts.push_back({"Order", input.details.order});
    facts.push_back({"Calibrated by", calibratedByText(input)});
    return facts;
}

std::vector<Fact> transmitterFacts(const CertificateInput& input) {
    // A run names its run, procedure and adjustment where a plain write names the time it started.
    // Without an adjustment nothing was written, so the verification entry says so and does not
    // read the missing outcome as an interrupted write. The sensor ID is cut at its first null
    // character; without one, find returns npos and substr keeps the whole text.
    if (input.measured)
        return {
            {"Transmitter type", input.transmitterType},
            {"Serial number", input.serialNumber},
            {"Sensor ID", latin1ToUtf8(input.sensorId.substr(0, input.sensorId.find('\0')))},
            {"Run", input.measured->run},
            {"Procedure", input.measured->procedure},
            {"Record", input.record},
            {"Station", input.station},
            {"Adjustment", input.measured->adjustment},
            {"Verification", input.measured->adjusted ? verificationText(input.outcome)
                                                      : "not written"},
        };
    return {
        {"Transmitter type", input.transmitterType},
        {"Serial number", input.serialNumber},
        {"Sensor ID", latin1ToUtf8(input.sensorId.substr(0, input.sensorId.find('\0')))},
        {"Record", input.record},
        {"Station", input.station},
        {"Write started", input.dateTime},
        {"Verification", verificationText(input.outcome)},
    };
}

std::string outcomeSentence(const CertificateInput& input) {
    // Has to come before the tests of the outcome: a run without adjustment needs no write, and
    // would otherwise fall through to the text for an interrupted one.
    if (input.measured && !input.measured->adjusted)
        return input.measured->adjustment +
               ": the transmitter keeps the calibration it was found with, measured again as "
               "left below.";
    if (input.measured && input.outcome == WriteOutcome::Verified)
        return input.measured->adjustment +
               ": the calibration made from the as-found plateaus was written and verified byte "
               "for byte, and measured again as left below.";
    if (input.outcome == WriteOutcome::Verified)
        return "The calibration was written and verified byte for byte: the transmitter holds "
               "the as-left calibration below.";
    // Reached for any outcome but a verified one. An empty optional means that no result was ever
    // reported, which is worded apart from a reported failure. These are the same cases in which
    // certificateContent makes the document a report, so the two conditions must change together.
    const std::string what =
        input.outcome ? "The write FAILED (" + writeOutcomeName(*input.outcome) + ")."
                      : "The write was INTERRUPTED: it never reported how it ended.";
    return what +
           " What the transmitter holds now is not known, so this report gives no as-left "
           "values and is no calibration certificate.";
}

std::string measuredMethodSentence() {
    return "At each point the generator was set and the chamber held until the reference and "
           "the transmitter had both settled over the stability window; the reference dew point "
           "is the reference's mean over that window (s its standard deviation), the "
           "transmitter's dew point is the one its calibration gives at its mean capacitance "
           "over the same window. As found was measured with the calibration it held before "
           "adjustment, as left measured again afterwards with the calibration it holds now.";
}

// The sentence is left open after its first part so that the as-left clause can follow, and the
// full stop is added at the end in both cases. For these documents the as-left values are computed
// at the same capacitances as the as-found ones, not measured again, and the clause says so.
std::string methodSentence(bool showsAsLeft) {
    std::string sentence =
        "At each reference point the transmitter's capacitance was compared with the "
        "reference dew point; the transmitter's dew point is the one its calibration gives at "
        "that capacitance, as found from the calibration it held before adjustment";
    if (showsAsLeft)
        sentence +=
            ", as left computed from the verified calibration at each reference "
            "capacitance";
    return sentence + ".";
}

std::string referenceDescription(const CalibrationConditions& conditions) {
    // Starts with words that stand alone, so the sentence around it still reads well when none of
    // the optional parts were recorded.
    std::string text = "the reference standard";
    if (!conditions.referenceName.empty()) text += " " + conditions.referenceName;
    if (!conditions.referenceSerial.empty()) text += ", serial " + conditions.referenceSerial;
    if (!conditions.referenceCertificate.empty())
        text += ", calibration certificate " + conditions.referenceCertificate;
    if (conditions.referenceDue)
        text += ", due " + conditions.referenceDue->toString(Qt::ISODate).toStdString();
    return text;
}

std::string traceabilitySentence(const CalibrationDetails& details) {
    // This text already denies uncertainty and conformity, which is why uncertaintySentence stays
    // silent in the same case. An overdue reference is mentioned only where a reference was
    // recorded at all.
    if (!details.conditions)
        return "No reference standard was recorded with this calibration: this document states "
               "no traceability, no measurement uncertainty and no conformity.";
    std::string text = "Measurements are traceable to national standards through " +
                       referenceDescription(*details.conditions) + ".";
    if (details.referenceOverdue)
        text +=
            " The reference standard was past its calibration due date at the time of "
            "this calibration.";
    return text;
}

// A write made despite the table's doubts is marked wherever it is read: the
// calibration may not hold together across the rows named.
std::string tableDoubtsStatement(const CalibrationDetails& details) {
    if (details.acceptedTableDoubts.empty()) return {};
    std::string doubts = details.acceptedTableDoubts;
    // Carriage returns become spaces so that the separate doubts run on as one statement.
    std::replace(doubts.begin(), doubts.end(), '\r', ' ');
    return "The table written raised doubts, and the operator had it written all the same: " +
           doubts;
}

// The budget is only stated when the reference's own uncertainty is known:
// without it U would be understated.
std::optional<UncertaintyBudget> budgetOf(const CalibrationDetails& details) {
    // An empty budget travels on to addStatements and switches off the uncertainty column, the
    // budget page and every verdict.
    if (!details.conditions || !details.conditions->referenceUncertainty) return std::nullopt;
    UncertaintyBudget budget;
    budget.referenceExpanded = details.conditions->referenceUncertainty;
    budget.chamber = details.conditions->chamberUncertainty;
    budget.resolution = details.conditions->resolution;
    // Rows captured from plateaus of the reference instrument: the largest
    // scatter of the reference over a plateau. A table typed by hand holds
    // single readings, whose repeatability is not known.
    for (const CapturedRow& row : details.capturedRows)
        budget.repeatability = std::max(budget.repeatability.value_or(0.0), row.spread.dewPointSd);
    return budget;
}

// Chooses the wording by the source name, so the names compared here must match those that
// uncertaintyContributions gives. An unknown name keeps the starting values: an empty value cell,
// normal distribution, divisor 1. Value and divisor are only text for the reader; the standard
// uncertainty comes ready in the contribution.
BudgetLine budgetLine(const UncertaintyContribution& contribution, const UncertaintyBudget& budget,
                      char separator) {
    BudgetLine line{
        contribution.source, {}, "normal", "1", fixedText(contribution.standard, 4, separator)};
    if (contribution.source == "Reference standard") {
        // The optional parts of the budget are dereferenced unchecked here and below, which relies
        // on a contribution being listed only when its figure was stated.
        line.value = "U = " + statedValueText(*budget.referenceExpanded, separator) + " (k = 2)";
        line.divisor = "2";
    } else if (contribution.source == "Chamber") {
        line.source = "Chamber (stability, homogeneity)";
        line.value = "u = " + statedValueText(*budget.chamber, separator);
    } else if (contribution.source == "Resolution") {
        line.value = "r = " + statedValueText(budget.resolution, separator);
        line.distribution = "rectangular";
        // A reading rounded to steps of r lies anywhere within ± r / 2, and the standard deviation
        // of that rectangle is r / √12: for r = 0.01 about 0.0029.
        line.divisor = "√12";
    } else if (contribution.source == "Repeatability") {
        line.source = "Repeatability (largest over the captured plateaus)";
        line.value = "s = " + statedValueText(*budget.repeatability, separator);
    }
    return line;
}

BudgetText budgetText(const UncertaintyBudget& budget, char separator) {
    BudgetText text;
    for (const UncertaintyContribution& contribution : uncertaintyContributions(budget))
        text.lines.push_back(budgetLine(contribution, budget, separator));
    // What the budget lacks is named, so that a reader does not take a missing contribution for
    // one of zero. The repeatability counts as known even at 0, as long as it was set.
    if (!budget.chamber)
        text.notContained.push_back("Chamber: no contribution was stated by the laboratory.");
    if (!budget.repeatability)
        text.notContained.push_back(
            "Repeatability: not known, since each reference point is captured as a single "
            "reading.");
    const double combined = combinedStandardUncertainty(budget);
    const double expanded = expandedUncertainty(budget);
    text.combined =
        "Combined standard uncertainty u_c = √(Σ u²) = " + fixedText(combined, 4, separator) +
        " °C";
    // Shows the whole calculation: with u_c = 0.0512 it reads 2 · 0.0512 = 0.1024 and, rounded up,
    // 0.11. The factors are printed from u_c at four decimals, so the last digit of the product
    // may not match twice the figure shown.
    text.expanded = "Expanded uncertainty U = k · u_c = 2 · " + fixedText(combined, 4, separator) +
                    " = " + fixedText(expanded, 4, separator) + " °C, stated as " +
                    fixedText(statedUncertainty(expanded), 2, separator) +
                    " °C (rounded up to 0.01 °C)";
    return text;
}

std::string uncertaintySentence(const std::optional<UncertaintyBudget>& budget,
                                const CalibrationDetails& details) {
    if (budget)
        return "The expanded uncertainty U is stated with the coverage factor k = 2, which for a "
               "normal distribution corresponds to a coverage probability of approximately 95 %. "
               "It was determined following the GUM (JCGM 100:2008) from the budget on the last "
               "page.";
    // A reference was recorded but its uncertainty was not, the one case in which the traceability
    // sentence stands and U is missing.
    if (details.conditions)
        return "The reference standard's uncertainty was not recorded with this calibration: no "
               "measurement uncertainty and no conformity are stated.";
    return {};
}

std::string decisionRuleText(DecisionRule rule) {
    if (rule == DecisionRule::Guarded)
        return "guarded acceptance (ILAC-G8, guard band w = U): Pass when |deviation| + U ≤ "
               "tolerance, Fail when |deviation| − U > tolerance, and Conditional otherwise: the "
               "result lies within the uncertainty band around a tolerance limit, so neither "
               "conformity nor non-conformity can be stated.";
    return "simple acceptance (ILAC-G8 shared risk): Pass when |deviation| ≤ tolerance, Fail "
           "otherwise.";
}

// Needs a tolerance, which it dereferences unchecked; addStatements calls it only when
// showsConformity is set.
std::string conformitySentence(const CalibrationConditions& conditions, char separator) {
    return "Statement of conformity: tolerance ±" +
           statedValueText(*conditions.tolerance, separator) +
           " °C dew point; decision rule: " + decisionRuleText(conditions.decisionRule) +
           " Each verdict is made on the deviation and U as stated in the table.";
}

std::string verificationCodeSentence(const std::string& code, bool isCertificate) {
    if (code.empty()) return {};
    return "Verification code: " + code + " — the issuing laboratory can confirm this " +
           (isCertificate ? "certificate" : "report") + " with it.";
}

// What anyone holding the certificate can compare with the store, or with a
// head the laboratory logged elsewhere: rows removed or a chain computed
// anew up to this point contradict it.
std::string chainHeadSentence(const CertificateInput& input, bool isCertificate) {
    // Left out unless both halves are there, since a count without its digest, or the reverse,
    // could not be compared.
    if (!isCertificate || input.recordsAtIssue.empty() || input.chainDigest.empty()) return {};
    return "Records at issue: " + input.recordsAtIssue + " · chain " + input.chainDigest;
}

// The verdict for one deviation as printed; none for a deviation with no value.
std::string conformityAt(const std::string& deviation, double uncertainty,
                         const CalibrationConditions& conditions, char separator) {
    // Reads the printed deviation back, so the verdict rests on the number the reader sees: if
    // 0.204 is printed as 0.20, it is judged as 0.20 against a tolerance of 0.20.
    const std::optional<long double> stated = referenceNumber(deviation, separator);
    if (!stated || !std::isfinite(*stated)) return NO_VALUE_TEXT;
    return conformityText(conformityOf(static_cast<double>(*stated), uncertainty,
                                       *conditions.tolerance, conditions.decisionRule));
}

// Must run after isCertificate is settled and before any row is made, because RowStatements takes
// showsConformity from the content.
void addStatements(CertificateContent& content, const CertificateInput& input,
                   const std::optional<UncertaintyBudget>& budget) {
    const CalibrationDetails& details = input.details;
    content.showsUncertainty = budget.has_value();
    // A budget exists only where conditions were recorded, so testing it first guards the
    // dereference.
    content.showsConformity = budget && details.conditions->tolerance.has_value();
    if (budget) content.budget = budgetText(*budget, input.decimalSeparator);
    content.uncertaintyStatement = uncertaintySentence(budget, details);
    if (content.showsConformity)
        content.conformityStatement =
            conformitySentence(*details.conditions, input.decimalSeparator);
    // Only a certificate carries a due date; a report gives no calibration to fall due.
    if (content.isCertificate && !input.dueDate.empty())
        content.dueDate = "Calibration due: " + input.dueDate;
    content.verificationCode =
        verificationCodeSentence(input.verificationCode, content.isCertificate);
    content.chainHead = chainHeadSentence(input, content.isCertificate);
    content.calibratedBy = calibratedByText(input);
}

// What a row states besides the dew points: U, and the verdict on each
// deviation when there is a tolerance.
class RowStatements {
public:
    // Takes U once, rounded as it is stated, so the column and the verdicts use the same figure.
    // conditions_ points into the input, which must outlive this object. It is set only when
    // conformity is shown, and that requires a budget.
    RowStatements(const CertificateContent& content, const CertificateInput& input,
                  const std::optional<UncertaintyBudget>& budget)
        : separator_(input.decimalSeparator),
          uncertainty_(budget ? std::optional(statedUncertainty(expandedUncertainty(*budget)))
                              : std::nullopt),
          conditions_(content.showsConformity ? &*input.details.conditions : nullptr) {}

    std::string uncertainty() const {
        return uncertainty_ ? fixedText(*uncertainty_, 2, separator_) : std::string();
    }
    std::string conformity(const std::string& deviation) const {
        if (!conditions_) return {};
        // uncertainty_ is dereferenced on the strength of the check above: conditions are held
        // only when there is a budget, and then there is a U.
        return conformityAt(deviation, *uncertainty_, *conditions_, separator_);
    }

private:
    char separator_;
    std::optional<double> uncertainty_;
    const CalibrationConditions* conditions_;
};

void addRows(CertificateContent& content, const CertificateInput& input,
             const std::optional<UncertaintyBudget>& budget) {
    const char separator = input.decimalSeparator;
    const RowStatements statements(content, input, budget);
    LargestTracker largestAsFound;
    LargestTracker largestAsLeft;
    for (const ReferencePoint& point : input.referencePoints) {
        CertificateRow row;
        // The reference and the capacitance appear exactly as given in the input; the parsed
        // numbers serve the calculation only. A text that does not parse leaves the dew point or
        // the deviation without a value.
        row.referenceDewPoint = point.dewPoint;
        row.capacitance = point.capacitance;
        row.asFoundDewPoint = NO_VALUE_TEXT;
        row.asFoundDeviation = NO_VALUE_TEXT;
        const auto reference = referenceNumber(point.dewPoint, separator);
        const auto capacitance = referenceNumber(point.capacitance, separator);
        if (input.asFound) {
            const Evaluated found = dewPointAt(*input.asFound, capacitance, separator);
            const Evaluated foundDeviation = deviation(found, reference, separator);
            row.asFoundDewPoint = found.text;
            row.asFoundDeviation = foundDeviation.text;
            largestAsFound.offer(foundDeviation, point.dewPoint);
        }
        // Asked for even without an as-found image, so that the verdict is taken from the
        // placeholder like any other cell. Without a tolerance it stays empty.
        row.asFoundConformity = statements.conformity(row.asFoundDeviation);
        if (content.showsAsLeft) {
            // showsAsLeft is set only when the as-left image is there, which this dereference
            // relies on. The capacitance is the one used for as found, so both deviations in a row
            // differ by the calibration alone.
            const Evaluated left = dewPointAt(*input.asLeft, capacitance, separator);
            const Evaluated leftDeviation = deviation(left, reference, separator);
            row.asLeftDewPoint = left.text;
            row.asLeftDeviation = leftDeviation.text;
            row.asLeftConformity = statements.conformity(row.asLeftDeviation);
            largestAsLeft.offer(leftDeviation, point.dewPoint);
        }
        row.uncertainty = statements.uncertainty();
        content.rows.push_back(row);
    }
    content.largestAsFound = largestAsFound.largest(separator);
    if (content.showsAsLeft) content.largestAsLeft = largestAsLeft.largest(separator);
}

// The point of the as-left pass measured at the same procedure point as the
// as-found one, when both passes ran the same points.
const MeasuredPoint* asLeftPartner(const MeasuredResults& measured, std::size_t index) {
    // Equal lengths come first, since they make the index valid for both passes. The targets are
    // then compared exactly, without a tolerance, because both should stem from the same procedure
    // point.
    if (measured.asLeft.size() != measured.asFound.size()) return nullptr;
    const MeasuredPoint& left = measured.asLeft[index];
    return left.targetC == measured.asFound[index].targetC ? &left : nullptr;
}

// The counterpart of addRows for a run, where each pass has its own reference mean and
// capacitance. The caller must have checked that the input holds measured results.
void addMeasuredRows(CertificateContent& content, const CertificateInput& input,
                     const std::optional<UncertaintyBudget>& budget) {
    const char separator = input.decimalSeparator;
    const MeasuredResults& measured = *input.measured;
    const RowStatements statements(content, input, budget);
    LargestTracker largestAsFound;
    LargestTracker largestAsLeft;
    // Fills the as-left half of a row, both for a pair and for a row of its own. The reference and
    // its scatter are entered before the test for an image, so the measurement shows even when no
    // dew point can be computed.
    const auto putAsLeft = [&](CertificateRow& row, const MeasuredPoint& point) {
        row.asLeftReferenceDewPoint = fixedText(point.referenceMeanC, 2, separator);
        row.asLeftReferenceSpread = fixedText(point.referenceSpreadC, 3, separator);
        if (!input.asLeft) return;
        const Evaluated left = dewPointAt(*input.asLeft, point.capacitanceMeanPf, separator);
        const Evaluated leftDeviation =
            deviation(left, referenceNumber(row.asLeftReferenceDewPoint, separator), separator);
        row.asLeftDewPoint = left.text;
        row.asLeftDeviation = leftDeviation.text;
        row.asLeftConformity = statements.conformity(row.asLeftDeviation);
        largestAsLeft.offer(leftDeviation, row.asLeftReferenceDewPoint);
    };
    for (std::size_t i = 0; i < measured.asFound.size(); ++i) {
        const MeasuredPoint& point = measured.asFound[i];
        CertificateRow row;
        row.referenceDewPoint = fixedText(point.referenceMeanC, 2, separator);
        row.referenceSpread = fixedText(point.referenceSpreadC, 3, separator);
        row.capacitance = fixedText(point.capacitanceMeanPf, 1, separator);
        row.asFoundDewPoint = NO_VALUE_TEXT;
        row.asFoundDeviation = NO_VALUE_TEXT;
        if (input.asFound) {
            // The capacitance goes in with its full mean, although the row prints only one decimal
            // of it.
            const Evaluated found = dewPointAt(*input.asFound, point.capacitanceMeanPf, separator);
            // The reference is read back from its printed two decimals, so the deviation can be
            // checked against the row. A mean of −40.126 is printed as −40.13, and a transmitter
            // at −40.10 then deviates by 0.03, not 0.026.
            const Evaluated foundDeviation =
                deviation(found, referenceNumber(row.referenceDewPoint, separator), separator);
            row.asFoundDewPoint = found.text;
            row.asFoundDeviation = foundDeviation.text;
            largestAsFound.offer(foundDeviation, row.referenceDewPoint);
        }
        row.asFoundConformity = statements.conformity(row.asFoundDeviation);
        if (const MeasuredPoint* left = asLeftPartner(measured, i)) putAsLeft(row, *left);
        row.uncertainty = statements.uncertainty();
        content.rows.push_back(row);
    }
    // As-left points the as-found pass did not have get rows of their own.
    if (!measured.asFound.empty() && asLeftPartner(measured, 0) == nullptr)
        for (const MeasuredPoint& point : measured.asLeft) {
            CertificateRow row;
            putAsLeft(row, point);
            // In a row of its own the capacitance is that of the as-left pass; in a paired row the
            // cell holds the as-found one.
            row.capacitance = fixedText(point.capacitanceMeanPf, 1, separator);
            row.uncertainty = statements.uncertainty();
            content.rows.push_back(row);
        }
    content.largestAsFound = largestAsFound.largest(separator);
    if (content.showsAsLeft) content.largestAsLeft = largestAsLeft.largest(separator);
}

}  // namespace

std::string verificationText(const std::optional<WriteOutcome>& outcome) {
    // An empty outcome has to be caught before it is dereferenced; it stands for a write that
    // never reported its end.
    if (!outcome) return "INTERRUPTED";
    if (*outcome == WriteOutcome::Verified) return "Verification O.K.";
    return "FAILED (" + writeOutcomeName(*outcome) + ")";
}

// Searches the document's facts before the transmitter's and returns the first match, so a caption
// used in both gives the former. A caption that is absent looks the same as one with an empty
// value.
std::string factValue(const CertificateContent& content, const std::string& caption) {
    for (const std::vector<Fact>* facts : {&content.facts, &content.transmitterFacts})
        for (const auto& [factCaption, value] : *facts)
            if (factCaption == caption) return value;
    return {};
}

CertificateContent certificateContent(const CertificateInput& input) {
    CertificateContent content;
    // A run's place left as found was measured as left all the same: its
    // certificate needs no write.
    content.isCertificate = input.outcome == WriteOutcome::Verified ||
                            (input.measured && !input.measured->adjusted);
    content.measured = input.measured.has_value();
    content.title = content.isCertificate ? CERTIFICATE_TITLE : REPORT_TITLE;
    content.issuer = issuerLines(input.issuer);
    content.facts = documentFacts(input, content.isCertificate);
    content.transmitterFacts = transmitterFacts(input);
    content.outcome = outcomeSentence(input);
    // A report leaves this false even when the input holds an as-left image, since after a write
    // that was not verified the transmitter's content is unknown.
    content.showsAsLeft = content.isCertificate && input.asLeft.has_value();
    content.method =
        content.measured ? measuredMethodSentence() : methodSentence(content.showsAsLeft);
    content.traceability = traceabilitySentence(input.details);
    content.tableDoubts = tableDoubtsStatement(input.details);
    // Kept changeable because a run still raises the repeatability: starting from captured rows at
    // 0.02, plateaus of 0.01 and 0.03 bring it to 0.03. With no rows and no points it stays unset.
    std::optional<UncertaintyBudget> budget = budgetOf(input.details);
    // A run measured every point twice: the largest scatter of the reference
    // over any of its plateaus, as found or as left.
    if (budget && input.measured)
        for (const auto* points : {&input.measured->asFound, &input.measured->asLeft})
            for (const MeasuredPoint& point : *points)
                budget->repeatability =
                    std::max(budget->repeatability.value_or(0.0), point.referenceSpreadC);
    // The budget must be complete by now, since the budget text here and the U of each row below
    // are both worked out from it.
    addStatements(content, input, budget);
    if (content.measured)
        addMeasuredRows(content, input, budget);
    else
        addRows(content, input, budget);
    return content;
}

}  // namespace kaldra
