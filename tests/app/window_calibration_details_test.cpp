// What the window asks before a write and keeps with its record: customer,
// order and operator, the laboratory profile's conditions, and the
// operator's word when the reference standard is past its due date.

#include <QFile>
#include <QSettings>

#include "records/records_store.h"
#include "window_fixture.h"
#include "workflow/transmitter_workflow.h"
#include "tests/support/test_station_key.h"

namespace kaldra::testing {
namespace {

const CalibrationParties HYGROTEC = {"Hygrotec GmbH", "PO 2026-118", "M. Keller"};

class CalibrationDetailsTest : public WindowFixture {
protected:
    void SetUp() override {
        linkTransmitter();
        fillTable({{"-60.0", "1204"}, {"-40.0", "2518"}, {"-20.0", "5873"}, {"0.0", "12460"}});
    }

    void writeProfile(const QByteArray& text) {
        QFile file(profileFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Write, answering "Are you sure?" and any other box with `answers`.
    void write(std::deque<Answer> answers) {
        dialogs.answers = std::move(answers);
        window->Program1Click();
        betweenClicks();
    }

    std::vector<CalibrationRecord> records() const {
        const RecordsStore store(RecordsLocation::fromText(recordsFile()), "test", testStationAccess());
        return store.history();
    }
};

TEST_F(CalibrationDetailsTest, CancelInTheDetailsSendsNothing) {
    const std::size_t sent = port.written().size();
    dialogs.parties = {std::nullopt};
    write({Answer::Yes});
    EXPECT_EQ(port.written().size(), sent);
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(dialogs.proposedParties.size(), 1u);
}

// The record keeps them, and the next write offers them again, also after a
// restart of the program: they are in the settings file.
TEST_F(CalibrationDetailsTest, TheDetailsGoWithTheRecordAndAreOfferedNextTime) {
    dialogs.parties = {HYGROTEC};
    write({Answer::Yes});
    ASSERT_EQ(records().size(), 1u);
    const CalibrationDetails kept = records().front().details;
    EXPECT_EQ(kept.customer, "Hygrotec GmbH");
    EXPECT_EQ(kept.order, "PO 2026-118");
    EXPECT_EQ(kept.operatorName, "M. Keller");
    EXPECT_FALSE(kept.referenceOverdue);
    EXPECT_FALSE(kept.conditions);  // no laboratory profile

    write({Answer::Yes});
    ASSERT_EQ(dialogs.proposedParties.size(), 2u);
    EXPECT_EQ(dialogs.proposedParties.back(), HYGROTEC);
    const QSettings settings(settingsFile(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("Calibration/Customer").toString(), "Hygrotec GmbH");
    EXPECT_EQ(settings.value("Calibration/Operator").toString(), "M. Keller");
}

// Texts beyond Latin-1 survive the settings file as they were typed.
TEST_F(CalibrationDetailsTest, DetailsOutsideLatin1AreOfferedAsTyped) {
    const CalibrationParties typed = {QString::fromUtf8("Łódź Meteo Sp. z o.o."), "Z/77",
                                      QString::fromUtf8("Ø. Ås")};
    dialogs.parties = {typed};
    write({Answer::Yes});
    EXPECT_EQ(records().front().details.customer, "Łódź Meteo Sp. z o.o.");
    write({Answer::Yes});
    EXPECT_EQ(dialogs.proposedParties.back(), typed);
}

TEST_F(CalibrationDetailsTest, TheProfilesConditionsGoWithTheRecord) {
    writeProfile(
        "[Reference]\nName=Chilled mirror DP-30\nSerial=REF-4471\nCertificate=DKD-K-0815\n"
        "CalibrationDue=2027-06-30\nUncertainty=0.15\n"
        "[Certificates]\nIntervalMonths=24\n");
    write({Answer::Yes});
    ASSERT_EQ(records().size(), 1u);
    const std::optional<CalibrationConditions> conditions = records().front().details.conditions;
    ASSERT_TRUE(conditions);
    EXPECT_EQ(conditions->referenceSerial, "REF-4471");
    EXPECT_EQ(conditions->referenceDue, QDate(2027, 6, 30));
    EXPECT_EQ(conditions->intervalMonths, 24);
}

TEST_F(CalibrationDetailsTest, AProfileThatCannotBeUsedIsShownAndNothingIsSent) {
    writeProfile("[Conformity]\nTolerance=abc\n");
    const std::size_t sent = port.written().size();
    write({Answer::Yes});
    EXPECT_EQ(port.written().size(), sent);
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(dialogs.lastText().contains("Tolerance=abc")) << dialogs.lastText().toStdString();
    EXPECT_TRUE(dialogs.proposedParties.empty());
}

// Today is 2026-12-15; the reference was due on 2026-11-30. Return on the
// question (the script's empty answer) sends nothing.
TEST_F(CalibrationDetailsTest, AnOverdueReferenceWritesOnlyWhenTheOperatorSaysSo) {
    writeProfile(
        "[Reference]\nName=Chilled mirror DP-30\nSerial=REF-4471\n"
        "CalibrationDue=2026-11-30\n");
    const std::size_t sent = port.written().size();
    write({Answer::Yes});
    EXPECT_EQ(port.written().size(), sent);
    EXPECT_TRUE(records().empty());
    ASSERT_GE(dialogs.shown.size(), 2u);
    const ShownMessage question = dialogs.shown.back();
    EXPECT_EQ(question.buttons, Buttons::YesNoDefaultNo);
    EXPECT_TRUE(question.text.contains("REF-4471")) << question.text.toStdString();
    EXPECT_TRUE(question.text.contains("2026-11-30"));
    EXPECT_TRUE(question.text.endsWith("Write anyway?"));

    write({Answer::Yes, Answer::Yes});
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records().front().outcome, WriteOutcome::Verified);
    EXPECT_TRUE(records().front().details.referenceOverdue);
}

// A table that folds back (row 3 below row 2) is named before "Are you
// sure?"; Return, which answers No, sends nothing. Written after Yes, its
// record keeps the doubt.
TEST_F(CalibrationDetailsTest, ADoubtfulTableIsWrittenOnlyWhenTheOperatorSaysSo) {
    fillTable({{"-60.0", "1204"}, {"-40.0", "2518"}, {"-20.0", "2000"}, {"0.0", "12460"}});
    const std::size_t sent = port.written().size();
    const std::size_t shownBefore = dialogs.shown.size();
    write({});
    EXPECT_EQ(port.written().size(), sent);
    EXPECT_TRUE(records().empty());
    ASSERT_EQ(dialogs.shown.size(), shownBefore + 1);
    const ShownMessage question = dialogs.shown.back();
    EXPECT_EQ(question.buttons, Buttons::YesNoDefaultNo);
    EXPECT_EQ(question.caption, TABLE_DOUBTS_CAPTION);
    EXPECT_TRUE(question.text.contains("Row 3: capacitance and dew point do not both rise from row 2."))
        << question.text.toStdString();

    write({Answer::Yes, Answer::Yes});
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records().front().outcome, WriteOutcome::Verified);
    EXPECT_EQ(records().front().details.acceptedTableDoubts,
              "Row 3: capacitance and dew point do not both rise from row 2.");
    EXPECT_EQ(dialogs.shown[shownBefore + 2].text, "Are you sure?");
}

// On its due date the reference may still be used.
TEST_F(CalibrationDetailsTest, AReferenceDueTodayIsNotAsked) {
    writeProfile("[Reference]\nSerial=REF-4471\nCalibrationDue=2026-12-15\n");
    write({Answer::Yes});
    ASSERT_EQ(records().size(), 1u);
    EXPECT_FALSE(records().front().details.referenceOverdue);
    for (const ShownMessage& shown : dialogs.shown)
        EXPECT_FALSE(shown.text.contains("Write anyway?"));
}

}  // namespace
}  // namespace kaldra::testing
