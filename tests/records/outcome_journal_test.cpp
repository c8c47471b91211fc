// Taking in the station's journal of outcomes: an entry goes to the write it
// was kept for, or is set aside and named; never to another write that got
// the same number, never twice, and no line is dropped without a word.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "records/outcome_journal.h"
#include "records/records_store.h"
#include "tests/records/sample_records.h"

namespace kaldra {
namespace {

class OutcomeJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        storeFile_ = folder_.filePath("records.sqlite");
        journal_ = folder_.filePath("Kaldra-outcomes.journal");
    }

    std::unique_ptr<RecordsStore> openStore() const {
        RecordsAccess access;
        access.outcomeJournal = journal_;
        access.stationKey = folder_.filePath("Kaldra-station.key");
        return std::make_unique<RecordsStore>(RecordsLocation::fromText(storeFile_), "kaldra-cli",
                                              access);
    }

    // What keepOutcome puts in the journal when the store cannot take it.
    void journal(const RecordsStore& store, std::int64_t id, const QDateTime& time) const {
        OutcomeJournal(journal_).add(store.journalEntry(id, WriteOutcome::Verified, time));
    }

    QByteArray setAside() const {
        QFile file(OutcomeJournal(journal_).setAsideFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder_;
    QString storeFile_, journal_;
};

// The store is put back from a backup taken before write 2; the next write
// gets number 2 again. The outcome kept for the first write 2 is not that
// write's: it is set aside and named, and the new write 2 stays interrupted.
TEST_F(OutcomeJournalTest, AnOutcomeKeptForAWriteLostWithABackupIsSetAsideNotApplied) {
    const QString backup = folder_.filePath("backup.sqlite");
    {
        auto store = openStore();
        store->append(writeRecord(101));
    }
    ASSERT_TRUE(QFile::copy(storeFile_, backup));
    {
        auto store = openStore();
        const std::int64_t lost = store->append(writeRecord(102));
        ASSERT_EQ(lost, 2);
        journal(*store, lost, QDateTime::currentDateTimeUtc());
        // The journal is only taken in on the next open; the store goes
        // back to the backup before that.
    }
    ASSERT_TRUE(QFile::remove(storeFile_));
    ASSERT_TRUE(QFile::copy(backup, storeFile_));
    {
        RecordsAccess noJournal;
        noJournal.stationKey = folder_.filePath("Kaldra-station.key");
        RecordsStore store(RecordsLocation::fromText(storeFile_), "kaldra-cli", noJournal);
        ASSERT_EQ(store.append(writeRecord(103)), 2);  // killed before its outcome
    }
    auto store = openStore();
    EXPECT_FALSE(store->record(2)->outcome);
    ASSERT_EQ(store->journalNotices().size(), 1u);
    const QString notice = store->journalNotices().front();
    EXPECT_NE(notice.indexOf("of record 2"), -1) << notice.toStdString();
    EXPECT_NE(notice.indexOf("put back from a backup"), -1) << notice.toStdString();
    EXPECT_NE(notice.indexOf(OutcomeJournal(journal_).setAsideFile()), -1);
    EXPECT_NE(setAside().indexOf("\t2\tverified\t"), -1) << setAside().toStdString();
    EXPECT_FALSE(QFile::exists(journal_));
    EXPECT_TRUE(store->verifyRecords().intact());
    // Set aside once: the next open finds nothing to say.
    EXPECT_TRUE(openStore()->journalNotices().empty());
}

// Entries kept by older programs name the record by its number only; one
// older than the record it names cannot be its outcome. A line that cannot
// be read is set aside and said, and the good entries around it go in.
TEST_F(OutcomeJournalTest, AnEntryOlderThanItsRecordOrUnreadableIsSetAsideAndSaid) {
    std::int64_t first = 0, second = 0;
    {
        auto store = openStore();
        first = store->append(writeRecord(101));
        second = store->append(writeRecord(102));
    }
    const QString key = QFileInfo(storeFile_).absoluteFilePath();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        QFile file(journal_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(OutcomeJournal::lineOf({key, first, WriteOutcome::Verified, now.addSecs(5), {}, {}}));
        file.write("half a line\n");
        file.write(OutcomeJournal::lineOf(
            {key, second, WriteOutcome::Verified, now.addSecs(-3600), {}, {}}));
    }
    auto store = openStore();
    EXPECT_EQ(store->record(first)->outcome, WriteOutcome::Verified);
    EXPECT_FALSE(store->record(second)->outcome);
    ASSERT_EQ(store->journalNotices().size(), 2u);
    EXPECT_NE(store->journalNotices()[0].indexOf("\"half a line\" of"), -1)
        << store->journalNotices()[0].toStdString();
    EXPECT_NE(store->journalNotices()[1].indexOf(QStringLiteral("older than record %1").arg(second)),
              -1)
        << store->journalNotices()[1].toStdString();
    EXPECT_NE(setAside().indexOf("half a line"), -1);
    EXPECT_FALSE(QFile::exists(journal_));
}

// Eight programs open the store at the same moment, with three outcomes in
// the journal: each outcome is stored once.
TEST_F(OutcomeJournalTest, EightProgramsOpeningAtOnceStoreEachOutcomeOnce) {
    {
        auto store = openStore();
        for (std::int32_t serial : {101, 102, 103}) {
            // The write ends after its record is appended, as keepOutcome has it.
            const std::int64_t id = store->append(writeRecord(serial));
            journal(*store, id, QDateTime::currentDateTimeUtc());
        }
    }
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> programs;
    for (int i = 0; i < 8; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(start[1]);
            char go;
            if (::read(start[0], &go, 1) != 0) ::_exit(3);  // all start when the pipe closes
            try {
                openStore();
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        programs.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t pid : programs) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    auto store = openStore();
    const RecordsCheck check = store->verifyRecords();
    EXPECT_TRUE(check.intact()) << check.fault.toStdString();
    EXPECT_EQ(check.outcomes, 3);
    for (std::int64_t id : {1, 2, 3}) EXPECT_EQ(store->record(id)->outcome, WriteOutcome::Verified);
    EXPECT_FALSE(QFile::exists(journal_));
}

}  // namespace
}  // namespace kaldra
