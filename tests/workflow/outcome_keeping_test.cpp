// A write's outcome when the records store cannot take it at the moment the
// write ends: another program holds the SQLite file's write lock. The store
// is asked again for a minute of virtual time, then the outcome waits in the
// station's journal until the store is opened again.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <optional>

#include "records/outcome_journal.h"
#include "serial/pause_service.h"
#include "workflow/recorded_operations.h"

namespace kaldra {
namespace {

constexpr const char* LOCKER = "another-program";

// Virtual time in which the other program lets go of its lock at a moment.
class LockReleasingClock : public PauseService {
public:
    explicit LockReleasingClock(std::optional<std::int64_t> releaseAtMs)
        : releaseAtMs_(releaseAtMs) {}
    void pause(int milliseconds) override {
        pauseUntil(nowUs_ + std::int64_t{milliseconds} * 1000);
    }
    std::int64_t nowUs() override { return nowUs_; }
    void pauseUntil(std::int64_t atUs) override {
        nowUs_ = std::max(nowUs_, atUs);
        if (releaseAtMs_ && nowUs_ >= *releaseAtMs_ * 1000) release();
    }
    static void release() { QSqlQuery(QSqlDatabase::database(LOCKER, false)).exec("ROLLBACK"); }

private:
    std::optional<std::int64_t> releaseAtMs_;
    std::int64_t nowUs_ = 0;
};

IdentityRecord identityOf(std::int32_t serial) {
    IdentityRecord identity;
    identity.setDeviceType(3);
    identity.setSerialNumber(serial);
    return identity;
}

class OutcomeKeepingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        storeFile_ = folder_.filePath("records.sqlite");
        journalFile_ = folder_.filePath("Kaldra-outcomes.journal");
        store_ = openStore(journalFile_);
        const IdentityRecord identity = identityOf(2104711);
        recordId_ = store_->append(
            writeRecordOf(identity, CalibrationImage(), identity, CalibrationImage(), "", 7));
        QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", LOCKER);
        locker.setDatabaseName(storeFile_);
        ASSERT_TRUE(locker.open());
        ASSERT_TRUE(QSqlQuery(locker).exec("BEGIN IMMEDIATE"));
    }

    void TearDown() override {
        store_.reset();
        LockReleasingClock::release();
        QSqlDatabase::database(LOCKER, false).close();
        QSqlDatabase::removeDatabase(LOCKER);
    }

    std::unique_ptr<RecordsStore> openStore(const QString& journal) {
        RecordsAccess access;
        access.outcomeJournal = journal;
        access.stationKey = folder_.filePath("Kaldra-station.key");
        // The other program's lock makes each statement give up at once.
        access.statementBound = std::chrono::milliseconds(20);
        return std::make_unique<RecordsStore>(RecordsLocation::fromText(storeFile_), "kaldra-cli",
                                              access);
    }

    QTemporaryDir folder_;
    QString storeFile_, journalFile_;
    std::unique_ptr<RecordsStore> store_;
    std::int64_t recordId_ = 0;
};

TEST_F(OutcomeKeepingTest, ALockThatEndsWithinTheMinuteOnlyDelaysTheOutcome) {
    LockReleasingClock clock(30000);
    std::optional<std::string> problem;
    EXPECT_EQ(keepOutcome(*store_, recordId_, WriteOutcome::Verified, clock, problem),
              OutcomeKept::Stored);
    EXPECT_FALSE(problem);
    EXPECT_GE(clock.nowUs(), 30'000'000);
    const CalibrationRecord record = *store_->record(recordId_);
    EXPECT_EQ(record.outcome, WriteOutcome::Verified);
    EXPECT_FALSE(record.outcomePending);
    EXPECT_FALSE(QFile::exists(journalFile_));
}

TEST_F(OutcomeKeepingTest, AnOutcomeTheStoreNeverTookWaitsInTheJournalUntilTheNextOpen) {
    LockReleasingClock clock(std::nullopt);
    std::optional<std::string> problem;
    const QDateTime writeEnded = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(keepOutcome(*store_, recordId_, WriteOutcome::Verified, clock, problem),
              OutcomeKept::Journalled);
    EXPECT_GE(clock.nowUs(), std::int64_t{OUTCOME_PATIENCE_MS} * 1000);
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(journalFile_.toStdString()), std::string::npos) << *problem;

    // Until the store takes it, the history shows it as pending.
    const CalibrationRecord pending = *store_->record(recordId_);
    EXPECT_TRUE(pending.outcomePending);
    EXPECT_EQ(recordOutcomeText(pending), "verified (pending)");

    LockReleasingClock::release();
    store_ = openStore(journalFile_);
    const CalibrationRecord stored = *store_->record(recordId_);
    EXPECT_EQ(stored.outcome, WriteOutcome::Verified);
    EXPECT_FALSE(stored.outcomePending);
    // With the time the write ended, not the time of the open.
    EXPECT_LE(qAbs(stored.outcomeTime.msecsTo(writeEnded)), 1000);
    EXPECT_FALSE(QFile::exists(journalFile_));
    EXPECT_TRUE(store_->verifyRecords().intact());
    // Opened again: nothing taken in twice.
    store_ = openStore(journalFile_);
    EXPECT_TRUE(store_->verifyRecords().intact());
    EXPECT_EQ(store_->verifyRecords().outcomes, 1);
}

TEST_F(OutcomeKeepingTest, WithoutAJournalTheOperatorIsToldTheOutcomeWasNotRecorded) {
    store_ = openStore(QString());
    LockReleasingClock clock(std::nullopt);
    std::optional<std::string> problem;
    EXPECT_EQ(keepOutcome(*store_, recordId_, WriteOutcome::ImageMismatch, clock, problem),
              OutcomeKept::Lost);
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("was not recorded"), std::string::npos) << *problem;
}

// A journal that is a pipe is neither read (that would block) nor renamed
// over: the outcome is lost, and the operator is told.
TEST_F(OutcomeKeepingTest, AJournalThatIsAPipeIsRefusedNotReplaced) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(journalFile_).constData(), 0600), 0);
    EXPECT_TRUE(OutcomeJournal(journalFile_).entriesFor(store_->journalKey()).empty());
    LockReleasingClock clock(std::nullopt);
    std::optional<std::string> problem;
    EXPECT_EQ(keepOutcome(*store_, recordId_, WriteOutcome::Verified, clock, problem),
              OutcomeKept::Lost);
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("not a regular file"), std::string::npos) << *problem;
    EXPECT_FALSE(QFileInfo(journalFile_).isFile());
}

}  // namespace
}  // namespace kaldra
