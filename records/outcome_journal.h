#pragma once
// The station's journal of write outcomes that the records store could not
// take when the write ended (a server restarting, a lock held too long, a
// full disk). The transmitter was written all the same; its outcome waits
// here, in a small text file beside the settings file, and goes into the
// store with its own time the next time a program of this station opens
// that store. Until then the history shows it as pending.
//
// An entry names the write it belongs to by the store's identity and the
// write record's hash, not only by its number: a store put back from a backup
// gives the same number to another write, and that write must not take
// this one's outcome. Entries that do not fit their record, and lines that
// cannot be read, are set aside in a file beside the journal
// (Kaldra-outcomes.journal.set-aside), never dropped.

#include <QByteArray>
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
    // The store's identity and the record's hash; empty in entries kept by
    // older programs, which name the record by its number only.
    QString storeIdentity;
    QString recordHash;
};

// What the journal holds: its entries, and the lines that are none.
struct JournalContents {
    std::vector<JournalledOutcome> entries;
    std::vector<QByteArray> unreadable;
};

class OutcomeJournal {
public:
    explicit OutcomeJournal(QString file);

    const QString& file() const { return file_; }
    // The file entries are set aside in.
    QString setAsideFile() const { return file_ + ".set-aside"; }

    // Programs of the station take turns with the journal: whoever changes
    // it holds this.
    // The kernel's lock on a file beside the journal: it ends with the
    // program that holds it, so no program has to guess whether another's
    // lock is stale.
    class Lock {
    public:
        explicit Lock(const OutcomeJournal& journal);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        bool locked() const { return locked_; }

    private:
        int fd_ = -1;
        bool locked_ = false;
    };

    // Throws RecordsError when the journal cannot be written.
    void add(const JournalledOutcome& entry) const;
    // Those waiting for the store; a missing journal holds none.
    std::vector<JournalledOutcome> entriesFor(const QString& store) const;
    // Everything in it; read under the Lock by whoever changes it.
    JournalContents read() const;
    // Under the Lock: keeps only `remaining` (and no unreadable line).
    void rewrite(const std::vector<JournalledOutcome>& remaining) const;
    // Under the Lock: keeps a line, with the reason it was set aside, in
    // setAsideFile(). Throws RecordsError when that cannot be written.
    void setAside(const QByteArray& line, const QString& why) const;

    // The line an entry is kept as.
    static QByteArray lineOf(const JournalledOutcome& entry);

private:
    void writeAll(const std::vector<JournalledOutcome>& entries,
                  const std::vector<QByteArray>& unreadable) const;

    QString file_;
};

}  // namespace kaldra
