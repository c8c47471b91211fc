#pragma once
// The station's journal of write outcomes that the records store could not
// take when the write ended (a server restarting, a lock held too long, a
// full disk). The transmitter was written all the same; its outcome waits
// here, in a small text file beside the settings file, and goes into the
// store with its own time the next time a program of this station opens
// that store. Until then the history shows it as pending.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <vector>

#include "records/calibration_record.h"

namespace kaldra {

struct JournalledOutcome {
    QString store;  // the store's journal key (see RecordsStore::journalKey)
    std::int64_t recordId = 0;
    WriteOutcome outcome = WriteOutcome::Verified;
    QDateTime time;  // UTC, when the write ended
};

class OutcomeJournal {
public:
    explicit OutcomeJournal(QString file);

    const QString& file() const { return file_; }
    // Throws RecordsError when the journal cannot be written.
    void add(const JournalledOutcome& entry) const;
    // Those waiting for the store; an unreadable or missing journal holds none.
    std::vector<JournalledOutcome> entriesFor(const QString& store) const;
    // Takes out the entries of `store` for these records (now stored).
    void remove(const QString& store, const std::vector<std::int64_t>& recordIds) const;

private:
    std::vector<JournalledOutcome> readAll() const;
    void writeAll(const std::vector<JournalledOutcome>& entries) const;

    QString file_;
};

}  // namespace kaldra
