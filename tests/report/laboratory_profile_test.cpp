/*
 * Checks how a laboratory's INI profile is read and the date rules that use its values. The
 * profile tests write a short INI text with profile(), pass the path to readLaboratoryProfile and
 * compare the fields or the error text. What is left out must come back as a default, while a
 * value that is present but unusable must raise a ProfileError. The overdue and due-date tests
 * need no file.
 */
#include "report/laboratory_profile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace kaldra {
namespace {

class LaboratoryProfileTest : public ::testing::Test {
protected:
    // Writes under one fixed name, so a second call in the same test replaces the first text. The
    // QFile closes as the function returns, which gets the bytes written before the caller reads
    // the path.
    QString profile(const QByteArray& text) {
        const QString path = directory_.filePath("Kaldra-lab.ini");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return path;
    }

    QTemporaryDir directory_;
};

TEST_F(LaboratoryProfileTest, EveryFieldIsReadAndTheAddressSplitIntoLines) {
    // The address splits at each bar, its parts lose their outer spaces and the empty part after
    // the last bar is dropped. The literal is broken after \x9F because the following e is a hex
    // digit and would join the escape.
    const LaboratoryProfile read = readLaboratoryProfile(profile(
        "[Laboratory]\nName=Kalibrierlabor Nord\n"
        "Address=Hafenstra\xC3\x9F" "e 12 |  20457 Hamburg|\n"
        "Accreditation=D-K-12345-01-00\n"
        "[Reference]\nName=Chilled-mirror hygrometer\nSerial=REF-4471\nCertificate=DKD-0815\n"
        "CalibrationDue=2027-02-28\nUncertainty=0.2\n"
        "[Uncertainty]\nChamber=0.05\nResolution=0.01\n"
        "[Conformity]\nTolerance=0.5\nDecisionRule=Guarded\n"
        "[Certificates]\nPrefix=KN\nIntervalMonths=6\n"));
    EXPECT_TRUE(read.found);
    EXPECT_EQ(read.name, "Kalibrierlabor Nord");
    EXPECT_EQ(read.address, "Hafenstra\xC3\x9F" "e 12\n20457 Hamburg");
    EXPECT_EQ(read.accreditation, "D-K-12345-01-00");
    EXPECT_EQ(read.certificatePrefix, "KN");
    const CalibrationConditions& c = read.conditions;
    EXPECT_EQ(c.referenceName, "Chilled-mirror hygrometer");
    EXPECT_EQ(c.referenceSerial, "REF-4471");
    EXPECT_EQ(c.referenceCertificate, "DKD-0815");
    EXPECT_EQ(c.referenceDue, QDate(2027, 2, 28));
    EXPECT_EQ(c.referenceUncertainty, 0.2);
    EXPECT_EQ(c.chamberUncertainty, 0.05);
    EXPECT_EQ(c.resolution, 0.01);
    EXPECT_EQ(c.tolerance, 0.5);
    EXPECT_EQ(c.decisionRule, DecisionRule::Guarded);
    EXPECT_EQ(c.intervalMonths, 6);
    // What the store keeps of them comes back the same.
    EXPECT_EQ(conditionsFromJson(conditionsJson(c)), c);
}

TEST_F(LaboratoryProfileTest, AMissingFileOrSectionGivesTheDefaults) {
    // Building the list runs profile() before the first pass, so the second path exists and the
    // first does not. An empty section gives the same defaults as no file; only found differs.
    for (const QString& path : {directory_.filePath("none.ini"), profile("[Laboratory]\n")}) {
        const LaboratoryProfile read = readLaboratoryProfile(path);
        EXPECT_EQ(read.found, path.endsWith("Kaldra-lab.ini"));
        EXPECT_EQ(laboratoryDisplayName(read, 7), "Laboratory 7");
        EXPECT_EQ(read.certificatePrefix, "K");
        EXPECT_EQ(read.conditions, CalibrationConditions{});
        EXPECT_EQ(read.conditions.intervalMonths, 12);
        EXPECT_EQ(read.conditions.resolution, 0.1);
    }
}

TEST_F(LaboratoryProfileTest, AValueThatCannotBeUsedIsNamedWithItsFile) {
    struct Case {
        const char* text;
        const char* complaint;
    };
    // A tolerance of 0 is refused, while the uncertainty row is refused for being below zero.
    // 2027-02-30 has the right form but is no real day, so checking the pattern alone would let it
    // through.
    const Case cases[] = {
        {"[Conformity]\nTolerance=abc\n", "[Conformity] Tolerance=abc is not a number"},
        {"[Conformity]\nTolerance=0\n", "[Conformity] Tolerance=0 is not above zero"},
        {"[Reference]\nUncertainty=-0.1\n", "[Reference] Uncertainty=-0.1 is negative"},
        {"[Reference]\nUncertainty=0,2\n", "[Reference] Uncertainty=0,2 is not a number"},
        {"[Reference]\nCalibrationDue=2027-02-30\n",
         "[Reference] CalibrationDue=2027-02-30 is not a date of the form YYYY-MM-DD"},
        {"[Conformity]\nDecisionRule=strict\n",
         "[Conformity] DecisionRule=strict is neither simple nor guarded"},
        {"[Certificates]\nIntervalMonths=0\n",
         "[Certificates] IntervalMonths=0 is not a number of months from 1 to 120"},
        {"[Certificates]\nPrefix=../KN\n",
         "[Certificates] Prefix=../KN is not 1 to 12 letters and digits"},
        {"[Uncertainty]\nResolution=inf\n", "[Uncertainty] Resolution=inf is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString path = profile(c.text);
        try {
            readLaboratoryProfile(path);
            ADD_FAILURE() << "accepted";
        } catch (const ProfileError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Laboratory profile " + path.toStdString() + ": " + c.complaint);
        }
    }
}

TEST_F(LaboratoryProfileTest, AReferenceIsOverdueTheDayAfterItsDueDate) {
    CalibrationConditions conditions;
    conditions.referenceSerial = "REF-4471";
    // With no due date set the reference is not overdue even in 2030; the due day itself still
    // counts as in time.
    EXPECT_FALSE(referenceOverdue(conditions, QDate(2030, 1, 1)));
    conditions.referenceDue = QDate(2026, 11, 30);
    EXPECT_FALSE(referenceOverdue(conditions, QDate(2026, 11, 30)));
    EXPECT_TRUE(referenceOverdue(conditions, QDate(2026, 12, 1)));
    EXPECT_EQ(overdueReferenceText(conditions),
              "The reference standard REF-4471 was due for calibration on 2026-11-30.");
}

// Due dates keep the day of the month where the month has it, and take the
// month's last day where it does not.
TEST(DueDate, AcrossMonthEndsAndLeapDays) {
    struct Case {
        QDate calibrated;
        int months;
        QDate due;
    };
    // The last row tells one jump from month-by-month steps: 31 October plus 2 must give 31
    // December, but stepping through November would cut the day to 30 and keep it there. 31 August
    // plus 6 aims at 31 February and falls back to the 28th.
    const Case cases[] = {
        {QDate(2026, 12, 16), 12, QDate(2027, 12, 16)},
        {QDate(2026, 1, 31), 1, QDate(2026, 2, 28)},
        {QDate(2028, 1, 31), 1, QDate(2028, 2, 29)},
        {QDate(2028, 2, 29), 12, QDate(2029, 2, 28)},
        {QDate(2028, 2, 29), 48, QDate(2032, 2, 29)},
        {QDate(2026, 8, 31), 6, QDate(2027, 2, 28)},
        {QDate(2026, 10, 31), 2, QDate(2026, 12, 31)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dueDateAfter(c.calibrated, c.months), c.due)
            << c.calibrated.toString(Qt::ISODate).toStdString() << " + " << c.months;
}

}  // namespace
}  // namespace kaldra
