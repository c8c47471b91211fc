#include "report/certificate_content.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/report/certificate_input.h"

namespace kaldra {
namespace {

using namespace kaldra::testing;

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

TEST(CertificateContent, AWriteThatDidNotVerifyShowsNoAsLeftValues) {
    struct Case {
        std::optional<WriteOutcome> outcome;
        const char* verification;
        const char* sentence;
    };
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
        EXPECT_EQ(content.outcome.find(c.sentence), 0u) << content.outcome;
        EXPECT_NE(content.outcome.find("no as-left values"), std::string::npos);
        EXPECT_EQ(content.facts.back().second, c.verification);
    }
}

TEST(CertificateContent, ValuesThatCannotBeComputedReadNoValue) {
    CertificateInput input = verifiedWrite();
    CalibrationImage damaged;
    damaged.setSegmentCount(1);
    damaged.setSegment(0, {100.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f});
    input.asFound = damaged;
    input.referencePoints[1].capacitance = "12x";
    const CertificateContent content = certificateContent(input);
    EXPECT_EQ(content.rows[0].asFoundDewPoint, NO_VALUE_TEXT);
    EXPECT_EQ(content.rows[0].asFoundDeviation, NO_VALUE_TEXT);
    EXPECT_FALSE(content.largestAsFound);
    EXPECT_EQ(content.rows[1].asLeftDewPoint, NO_VALUE_TEXT);  // no capacitance to evaluate at
    EXPECT_EQ(content.rows[0].asLeftDeviation, "0.0");
    EXPECT_EQ(content.largestAsLeft->deviation, "0.0");
}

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

TEST(CertificateContent, TheSensorIdIsShownCharacterForByte) {
    CertificateInput input = verifiedWrite();
    input.sensorId = "AB\xC4\xFF" "12";
    const CertificateContent content = certificateContent(input);
    EXPECT_EQ(content.facts[5], (std::pair<std::string, std::string>{"Sensor ID", "ABÄÿ12"}));
}

}  // namespace
}  // namespace kaldra
