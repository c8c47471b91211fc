/*
 * Pins down what certificateContent() puts into the text of a calibration certificate, before any
 * layout. A test takes a prepared input, verifiedWrite() for a plain record or issuedCertificate()
 * for one with issuer, conditions and dates, changes the few fields it is about, and compares the
 * resulting strings exactly or by a telling part. The write outcome decides whether there are
 * as-left values and whether the result is a certificate or a report, and the recorded conditions
 * decide whether uncertainty and conformity are stated. The later block feeds in measured
 * plateaus, where the deviations are taken against the reference read in the as-found or as-left
 * pass, and a place left unadjusted is certified without a write.
 */
#include "report/certificate_content.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include "tests/report/certificate_input.h"

namespace kaldra {
namespace {

using namespace kaldra::testing;

// The as-left side must reproduce the reference points themselves, so its dew point is compared
// with the table's own text and its deviation is zero throughout. The row count is asserted first
// because the loop indexes the constant tables by row.
TEST(CertificateContent, AVerifiedWriteShowsAsFoundAndAsLeftAtEveryReferencePoint) {
    const CertificateContent content = certificateContent(verifiedWrite());
    ASSERT_TRUE(content.showsAsLeft);
    ASSERT_EQ(content.rows.size(), REFERENCE_POINTS.size());
    for (std::size_t i = 0; i < content.rows.size(); ++i) {
        SCOPED_TRACE(i);
        const CertificateRow& row = content.rows[i];
        EXPECT_EQ(row.referenceDewPoint, REFERENCE_POINTS[i].dewPoint);
        EXPECT_EQ(row.capacitance, REFERENCE_POINTS[i].capacitance);
        EXPECT_EQ(row.asFoundDewPoint, AS_FOUND_DEW_POINTS[i]);
        EXPECT_EQ(row.asFoundDeviation, AS_FOUND_DEVIATIONS[i]);
        EXPECT_EQ(row.asLeftDewPoint, REFERENCE_POINTS[i].dewPoint);
        EXPECT_EQ(row.asLeftDeviation, "0.0");
    }
}

TEST(CertificateContent, LargestDeviationsKeepTheirSignAndPlace) {
    const CertificateContent content = certificateContent(verifiedWrite());
    ASSERT_TRUE(content.largestAsFound && content.largestAsLeft);
    EXPECT_EQ(content.largestAsFound->deviation, "-2.0");
    EXPECT_EQ(content.largestAsFound->atReferenceDewPoint, "-20.0");
    EXPECT_EQ(content.largestAsLeft->deviation, "0.0");
    EXPECT_EQ(content.largestAsLeft->atReferenceDewPoint, "");  // no point stands out
}

// As-left values depend on the outcome and not on whether an as-left image is present. The
// as-found side has to survive, since the transmitter was read before the write went wrong.
TEST(CertificateContent, AWriteThatDidNotVerifyShowsNoAsLeftValues) {
    struct Case {
        std::optional<WriteOutcome> outcome;
        const char* verification;
        const char* sentence;
    };
    // An empty outcome stands for a write that never reported a result, which reads INTERRUPTED.
    // Its expected sentence has no full stop because the text may run on after that word.
    const Case cases[] = {
        {WriteOutcome::ImageMismatch, "FAILED (image mismatch)", "The write FAILED (image mismatch)."},
        {WriteOutcome::PortLost, "FAILED (port lost)", "The write FAILED (port lost)."},
        {std::nullopt, "INTERRUPTED", "The write was INTERRUPTED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verification);
        CertificateInput input = verifiedWrite();  // an as-left image, which must not show
        input.outcome = c.outcome;
        const CertificateContent content = certificateContent(input);
        EXPECT_FALSE(content.showsAsLeft);
        EXPECT_FALSE(content.largestAsLeft);
        for (const CertificateRow& row : content.rows) {
            EXPECT_EQ(row.asLeftDewPoint, "");
            EXPECT_EQ(row.asLeftDeviation, "");
            EXPECT_NE(row.asFoundDeviation, NO_VALUE_TEXT);
        }
        // A find position of 0 means that the outcome text begins with the sentence, so the
        // failure is the first thing a reader meets and not a remark further down.
        EXPECT_EQ(content.outcome.find(c.sentence), 0u) << content.outcome;
        EXPECT_NE(content.outcome.find("no as-left values"), std::string::npos);
        EXPECT_EQ(factValue(content, "Verification"), c.verification);
    }
}

// Two separate kinds of damage are put into one input: a calibration that yields no number, which
// spoils the as-found column, and a capacitance that is not a number, which spoils a single row.
// Neither may spread to values that can still be computed.
TEST(CertificateContent, ValuesThatCannotBeComputedReadNoValue) {
    CertificateInput input = verifiedWrite();
    CalibrationImage damaged;
    damaged.setSegmentCount(1);
    // The NaN makes the as-found evaluation come out as no number, so no row has an as-found
    // deviation and there is no largest one to state.
    damaged.setSegment(0, {100.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f});
    input.asFound = damaged;
    // "12x" starts with digits, so a parser that stops at the first bad character would take it
    // for 12. The whole text has to be a number, or the row has no value.
    input.referencePoints[1].capacitance = "12x";
    const CertificateContent content = certificateContent(input);
    EXPECT_EQ(content.rows[0].asFoundDewPoint, NO_VALUE_TEXT);
    EXPECT_EQ(content.rows[0].asFoundDeviation, NO_VALUE_TEXT);
    EXPECT_FALSE(content.largestAsFound);
    EXPECT_EQ(content.rows[1].asLeftDewPoint, NO_VALUE_TEXT);  // no capacitance to evaluate at
    EXPECT_EQ(content.rows[0].asLeftDeviation, "0.0");
    // The largest as-left deviation is taken over the rows that do have a value. Row 1 has none
    // and is passed over instead of emptying the result.
    EXPECT_EQ(content.largestAsLeft->deviation, "0.0");
}

// The separator holds in both directions: the table's text is read with it and the computed
// numbers are printed with it. For that reason the dew points are rewritten with commas before the
// content is made. The replacement relies on a period in every reference dew point, as
// std::string::replace throws when find() returns npos.
TEST(CertificateContent, NumbersUseTheTablesDecimalSeparator) {
    CertificateInput input = verifiedWrite();
    input.decimalSeparator = ',';
    for (ReferencePoint& point : input.referencePoints)
        point.dewPoint.replace(point.dewPoint.find('.'), 1, ",");
    const CertificateContent content = certificateContent(input);
    EXPECT_EQ(content.rows[0].asFoundDewPoint, "-78,5");
    EXPECT_EQ(content.rows[0].asFoundDeviation, "1,5");
    EXPECT_EQ(content.rows[3].asLeftDeviation, "0,0");
}

// A byte above 0x7F becomes the one character with that code in Latin-1, given out as UTF-8: 0xC4
// shows as Ä and 0xFF as ÿ. Six bytes in make six characters out, though the UTF-8 string is eight
// bytes long.
TEST(CertificateContent, TheSensorIdIsShownCharacterForByte) {
    CertificateInput input = verifiedWrite();
    // The literal is split in two because a hex escape takes every hex digit that follows it.
    // Written in one piece, "\xFF12" would be read as a single escape too large for a char.
    input.sensorId = "AB\xC4\xFF" "12";
    const CertificateContent content = certificateContent(input);
    EXPECT_EQ(factValue(content, "Sensor ID"), "ABÄÿ12");
}

// Exact, case-sensitive search. An empty part is found in any text, so an expected part has to be
// non-empty to test anything.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Number, due date and chain head stand or fall together with the title: one that is not a
// certificate shows them empty even when the input carries them. The verification code is expected
// in all three cases.
TEST(CertificateContent, OnlyAVerifiedWriteIsACertificateWithANumberAndADueDate) {
    struct Case {
        std::optional<WriteOutcome> outcome;
        const char* title;
        const char* number;
        const char* due;
        const char* chainHead;
    };
    const Case cases[] = {
        {WriteOutcome::Verified, "Calibration Certificate", "KN-2026-000001",
         "Calibration due: 2027-12-15", "Records at issue: 1234 · chain 3F9A-1C2B-7D0E-55AA"},
        {WriteOutcome::ImageMismatch, "Calibration report", "", "", ""},
        {std::nullopt, "Calibration report", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CertificateInput input =
            issuedCertificate();  // a number and a due date, which a report must not show
        input.outcome = c.outcome;
        const CertificateContent content = certificateContent(input);
        EXPECT_EQ(content.title, c.title);
        EXPECT_EQ(content.isCertificate, c.outcome == WriteOutcome::Verified);
        EXPECT_EQ(factValue(content, "Certificate number"), c.number);
        EXPECT_EQ(content.dueDate, c.due);
        EXPECT_EQ(content.chainHead, c.chainHead);
        EXPECT_TRUE(contains(content.verificationCode, "7KQ2-M9XD-4HTA"));
    }
}

TEST(CertificateContent, TheHeaderNamesTheIssuerTheCustomerAndWhoCalibrated) {
    const CertificateContent content = certificateContent(issuedCertificate());
    // Comparing whole vectors also fixes the order and the number of the lines: name, then the
    // address split into its lines, then the accreditation.
    const std::vector<std::string> issuer = {"Kalibrierlabor Nord", "Hafenstraße 12", "24103 Kiel",
                                             "Accreditation D-K-12345-01-00"};
    EXPECT_EQ(content.issuer, issuer);
    // The calibration date and the issue date differ by a day here, so a mix-up of the two would
    // show. "Calibrated by" joins the person and the place into one value.
    const std::pair<const char*, const char*> facts[] = {
        {"Date of calibration", "2026-12-15"},
        {"Date of issue", "2026-12-16"},
        {"Customer", "Acme Dew GmbH"},
        {"Order", "PO-88213"},
        {"Calibrated by", "Jana Petersen, laboratory 7"},
        {"Record", "17"},
        {"Serial number", "40123"},
        {"Verification", "Verification O.K."},
    };
    for (const auto& [caption, value] : facts)
        EXPECT_EQ(factValue(content, caption), value) << caption;
    EXPECT_EQ(content.calibratedBy, "Jana Petersen, laboratory 7");
}

// The overdue sentence follows the recorded flag and not a comparison of dates: the standard is
// due 2027-05-01, after the calibration of 2026-12-15, and setting the flag alone brings the
// sentence in.
TEST(CertificateContent, TheReferenceStandardIsStatedAndAnOverdueOneSaidPlainly) {
    CertificateInput input = issuedCertificate();
    EXPECT_EQ(certificateContent(input).traceability,
              "Measurements are traceable to national standards through the reference standard "
              "Chilled-mirror hygrometer CM-2, serial REF-4471, calibration certificate C-123, "
              "due 2027-05-01.");
    input.details.referenceOverdue = true;
    EXPECT_TRUE(contains(certificateContent(input).traceability,
                         "The reference standard was past its calibration due date at the time of "
                         "this calibration."));
}

TEST(CertificateContent, AWriteDespiteTheTablesDoubtsSaysSoWithTheRows) {
    CertificateInput input = issuedCertificate();
    EXPECT_EQ(certificateContent(input).tableDoubts, "");
    // The record separates its doubts with carriage returns. In the certificate they become
    // spaces, so the doubts read on as sentences of one paragraph.
    input.details.acceptedTableDoubts =
        "Row 4: capacitance and dew point do not both rise from row 3.\r"
        "Row 9: capacitance 0 pF is not above zero.";
    EXPECT_EQ(certificateContent(input).tableDoubts,
              "The table written raised doubts, and the operator had it written all the same: "
              "Row 4: capacitance and dew point do not both rise from row 3. "
              "Row 9: capacitance 0 pF is not above zero.");
}

// Deviations as found are 1.5 and -2.0 (at -20), as left 0.0; U = 0.24.
TEST(CertificateContent, VerdictsFollowTheToleranceAndRuleOnTheValuesAsPrinted) {
    struct Case {
        double tolerance;
        DecisionRule rule;
        const char* foundAt1_5;
        const char* foundAtMinus2_0;
        const char* left;
    };
    // Guarded acceptance passes when |deviation| + U ≤ tolerance, fails when |deviation| - U >
    // tolerance and is conditional between. At tolerance 1.5 a deviation of 1.5 gives 1.74 and
    // 1.26, hence Conditional, while simple acceptance ignores U and passes it. The last row also
    // shows that U is used as printed: with 0.24 the lower edge is 1.76 and -2.0 is Conditional,
    // while the unrounded 0.2309 would put it at 1.7691 and make it fail.
    const Case cases[] = {
        {0.5, DecisionRule::Guarded, "Fail", "Fail", "Pass"},
        {0.2, DecisionRule::Guarded, "Fail", "Fail", "Conditional"},  // 0 + 0.24 > 0.2
        {1.5, DecisionRule::Simple, "Pass", "Fail", "Pass"},
        {1.5, DecisionRule::Guarded, "Conditional", "Fail", "Pass"},
        // The band's edges: 1.5 + 0.24 = 1.74 passes, 2.0 - 0.24 = 1.76 is not beyond.
        {1.73, DecisionRule::Guarded, "Conditional", "Fail", "Pass"},
        {1.74, DecisionRule::Guarded, "Pass", "Fail", "Pass"},
        {1.76, DecisionRule::Guarded, "Pass", "Conditional", "Pass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tolerance << " " << decisionRuleName(c.rule));
        CertificateInput input = issuedCertificate();
        // Tolerance and rule sit in the optional conditions, which issuedCertificate() fills. A
        // fresh input per case keeps one case's settings out of the next.
        input.details.conditions->tolerance = c.tolerance;
        input.details.conditions->decisionRule = c.rule;
        const CertificateContent content = certificateContent(input);
        ASSERT_TRUE(content.showsConformity);
        for (std::size_t i = 0; i < content.rows.size(); ++i) {
            SCOPED_TRACE(i);
            // The as-found deviations take two values only, so the expected verdict is looked up
            // by the printed deviation instead of by row number.
            const char* found = AS_FOUND_DEVIATIONS[i] == "-2.0" ? c.foundAtMinus2_0 : c.foundAt1_5;
            EXPECT_EQ(content.rows[i].asFoundConformity, found);
            EXPECT_EQ(content.rows[i].asLeftConformity, c.left);
            EXPECT_EQ(content.rows[i].uncertainty, "0.24");
        }
    }
}

// The prepared input uses the guarded rule, so its content is made before the rule is changed to
// simple. The two wordings must differ, as a reader has to be able to repeat the verdict from the
// statement alone.
TEST(CertificateContent, TheStatementsNameTheCoverageFactorToleranceAndDecisionRule) {
    CertificateInput input = issuedCertificate();
    const CertificateContent guarded = certificateContent(input);
    EXPECT_TRUE(contains(guarded.uncertaintyStatement, "coverage factor k = 2"));
    for (const char* part : {"tolerance ±0.5 °C dew point", "decision rule: guarded acceptance",
                             "Conditional otherwise"})
        EXPECT_TRUE(contains(guarded.conformityStatement, part)) << part;
    input.details.conditions->decisionRule = DecisionRule::Simple;
    EXPECT_TRUE(contains(certificateContent(input).conformityStatement,
                         "decision rule: simple acceptance (ILAC-G8 shared risk): Pass when "
                         "|deviation| ≤ tolerance"));
}

// A contribution is first brought to a standard uncertainty: the reference's U = 0.2 is divided by
// its k = 2, and the resolution r = 0.1 by √12, giving 0.0289. The root of the sum of squares,
// √(0.01 + 0.0025 + 0.00083), is 0.1155, and twice that is 0.2309. The stated value is rounded up
// to 0.24, where rounding to nearest would claim 0.23.
TEST(CertificateContent, TheBudgetShowsEachContributionAndTheWorkingToU) {
    const CertificateContent content = certificateContent(issuedCertificate());
    ASSERT_TRUE(content.budget);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"U = 0.2 (k = 2)", "0.1000"}, {"u = 0.05", "0.0500"}, {"r = 0.1", "0.0289"}};
    ASSERT_EQ(content.budget->lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(content.budget->lines[i].value, expected[i].first);
        EXPECT_EQ(content.budget->lines[i].standard, expected[i].second);
    }
    EXPECT_EQ(content.budget->lines[2].distribution, "rectangular");
    EXPECT_TRUE(contains(content.budget->combined, "= 0.1155 °C"));
    EXPECT_TRUE(contains(content.budget->expanded, "= 0.2309 °C, stated as 0.24 °C"));
    // What the budget leaves out is named. Without captured rows there is no scatter to take a
    // repeatability from, so it is listed here instead of being counted as zero unseen.
    ASSERT_EQ(content.budget->notContained.size(), 1u);
    EXPECT_TRUE(contains(content.budget->notContained[0], "Repeatability: not known"));
}

// Rows captured from plateaus bring their scatter: the largest is the
// repeatability, and U grows with it.
TEST(CertificateContent, CapturedRowsGiveTheRepeatability) {
    CertificateInput input = issuedCertificate();
    // Two rows with scatters 0.012 and 0.03: the larger becomes the fourth line as it stands, with
    // no divisor. The combined value grows from 0.1155 to √(0.01333 + 0.0009) = 0.1193. Doubled
    // this is 0.2386, which still rounds to 0.24, so the growth is checked on the combined value.
    input.details.capturedRows = {{1, {0.012, 1.0, 90}}, {2, {0.03, 4.0, 90}}};
    const CertificateContent content = certificateContent(input);
    ASSERT_TRUE(content.budget);
    ASSERT_EQ(content.budget->lines.size(), 4u);
    EXPECT_EQ(content.budget->lines[3].value, "s = 0.03");
    EXPECT_EQ(content.budget->lines[3].standard, "0.0300");
    EXPECT_TRUE(contains(content.budget->lines[3].source, "Repeatability"));
    EXPECT_TRUE(content.budget->notContained.empty());
    EXPECT_TRUE(contains(content.budget->combined, "= 0.1193 °C"));
}

// What is stated shrinks with what the record holds: an older record holds
// no conditions; a profile may give no tolerance or no reference uncertainty.
TEST(CertificateContent, WithoutTheConditionsNoUncertaintyOrConformityIsClaimed) {
    // The change is a plain function pointer, which the lambdas below convert to because they
    // capture nothing.
    struct Case {
        const char* name;
        void (*change)(CalibrationDetails&);
        bool uncertainty;
        bool conformity;
        const char* sentence;
    };
    // Conformity needs both a tolerance and U, so losing the tolerance takes away the verdicts
    // alone, while losing the reference uncertainty takes away the budget and the verdicts with
    // it. The reference standard is still named as long as the conditions exist.
    const Case cases[] = {
        {"older record", [](CalibrationDetails& d) { d.conditions.reset(); }, false, false,
         "No reference standard was recorded with this calibration"},
        {"no tolerance", [](CalibrationDetails& d) { d.conditions->tolerance.reset(); }, true,
         false, "Measurements are traceable"},
        {"no reference uncertainty",
         [](CalibrationDetails& d) { d.conditions->referenceUncertainty.reset(); }, false, false,
         "Measurements are traceable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CertificateInput input = issuedCertificate();
        c.change(input.details);
        const CertificateContent content = certificateContent(input);
        EXPECT_EQ(content.showsUncertainty, c.uncertainty);
        EXPECT_EQ(content.budget.has_value(), c.uncertainty);
        EXPECT_EQ(content.showsConformity, c.conformity);
        EXPECT_EQ(content.conformityStatement.empty(), !c.conformity);
        EXPECT_TRUE(contains(content.traceability, c.sentence)) << content.traceability;
        for (const CertificateRow& row : content.rows) {
            EXPECT_EQ(row.uncertainty.empty(), !c.uncertainty);
            // None of the three cases can state conformity, so the verdict cells are expected
            // empty throughout, while the uncertainty cell follows the case.
            EXPECT_EQ(row.asFoundConformity, "");
            EXPECT_EQ(row.asLeftConformity, "");
        }
    }
}

}  // namespace
}  // namespace kaldra

namespace kaldra {
namespace {

using namespace kaldra::testing;

// A run's certificate: as found and as left measured at each plateau. The
// as-left plateau reads the reference a little off the as-found one, with
// the place's capacitance where the as-left calibration gives the reference
// within a tenth or so.
CertificateInput measuredRun(bool adjusted) {
    // Both passes get the capacitance of the reference table. The as-left reference is moved up by
    // 0.04, so a result worked out against the wrong pass, or against the nominal point, shows up
    // in the reference text.
    CertificateInput input = issuedCertificate();
    MeasuredResults measured;
    for (const ReferencePoint& point : REFERENCE_POINTS) {
        const double dewPoint = std::stod(point.dewPoint);
        const double capacitance = std::stod(point.capacitance);
        measured.asFound.push_back({dewPoint, dewPoint, 0.02, 30, capacitance, 1.5});
        measured.asLeft.push_back({dewPoint, dewPoint + 0.04, 0.03, 30, capacitance, 1.5});
    }
    // One as-left plateau gets the largest scatter of either pass. The repeatability can reach
    // 0.07 only if the as-left plateaus are searched as well.
    measured.asLeft[2].referenceSpreadC = 0.07;
    measured.adjusted = adjusted;
    measured.adjustment = adjusted ? "Adjusted" : "Not adjusted (as found within tolerance)";
    measured.procedure = "Six points";
    measured.run = "3";
    input.measured = measured;
    // Without an adjustment nothing is written: there is no write outcome, and the calibration as
    // left is the one that was found.
    if (!adjusted) {
        input.outcome = std::nullopt;
        input.asLeft = input.asFound;
    }
    return input;
}

// The deviation as left is about -0.04, for instance -80.0 less -79.96, which has to print as
// "0.0" without a minus sign. The spread of 0.020 in the row is that of the as-found plateau, as
// the as-left ones have 0.03 or 0.07.
TEST(MeasuredCertificate, StatesBothPassesAsMeasuredWithTheReferenceOfEach) {
    const CertificateContent content = certificateContent(measuredRun(true));
    ASSERT_TRUE(content.isCertificate && content.measured && content.showsAsLeft);
    ASSERT_EQ(content.rows.size(), REFERENCE_POINTS.size());
    for (std::size_t i = 0; i < content.rows.size(); ++i) {
        SCOPED_TRACE(i);
        const CertificateRow& row = content.rows[i];
        EXPECT_EQ(row.asFoundDeviation, AS_FOUND_DEVIATIONS[i]);
        // Measured against a reference 0.04 above: the calibration's own
        // dew point less the as-left reference.
        char reference[32];
        // The measured reference is printed with two decimals, so the point at -80.0 reads -79.96.
        // With one decimal it would be indistinguishable from the nominal point.
        std::snprintf(reference, sizeof reference, "%.2f",
                      std::stod(REFERENCE_POINTS[i].dewPoint) + 0.04);
        EXPECT_EQ(row.asLeftReferenceDewPoint, reference);
        EXPECT_EQ(row.asLeftDeviation, "0.0");
        EXPECT_EQ(row.referenceSpread, "0.020");
    }
    EXPECT_EQ(factValue(content, "Adjustment"), "Adjusted");
    EXPECT_EQ(factValue(content, "Run"), "3");
    EXPECT_TRUE(content.outcome.starts_with("Adjusted: "));
    // The largest scatter of the reference over any plateau of either pass.
    ASSERT_TRUE(content.budget);
    // The line is looked up by its source text and not by its position. The flag makes the test
    // fail if there is no such line, in which case the expectation inside the loop would never
    // run.
    bool repeatability = false;
    for (const BudgetLine& line : content.budget->lines)
        if (line.source.starts_with("Repeatability")) {
            repeatability = true;
            EXPECT_EQ(line.standard, "0.0700");
        }
    EXPECT_TRUE(repeatability);
}

// An empty outcome makes an ordinary record an interrupted write and so a report. With measured
// results that state no adjustment was made, the same empty outcome means that no write was
// needed, and the result is a full certificate.
TEST(MeasuredCertificate, APlaceLeftAsFoundIsCertifiedWithoutAWrite) {
    const CertificateContent content = certificateContent(measuredRun(false));
    EXPECT_TRUE(content.isCertificate);
    EXPECT_EQ(content.title, CERTIFICATE_TITLE);
    EXPECT_EQ(factValue(content, "Adjustment"), "Not adjusted (as found within tolerance)");
    EXPECT_EQ(factValue(content, "Verification"), "not written");
    EXPECT_TRUE(content.outcome.starts_with("Not adjusted (as found within tolerance): "));
    // As left it is the calibration it was found with, measured again.
    EXPECT_EQ(content.rows[3].asLeftDeviation, "-2.0");
}

}  // namespace
}  // namespace kaldra
