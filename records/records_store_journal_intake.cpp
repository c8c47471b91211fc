// Taking in the outcomes the station's journal kept while the store could not
// take them, and showing those still waiting as pending.

#include <QSqlError>
#include <QSqlQuery>
#include <mutex>

#include "records/outcome_journal.h"
#include "records/records_store.h"
#include "records/records_store_internal.h"
#include "records/statement_bound.h"
#include "records/stored_time.h"

namespace kaldra {

namespace {

// The connections of one program (the window's writing and reading ones, the
// station's) take the journal in one at a time; across programs the
// journal's lock and the chain's lock keep them apart.
std::mutex& journalIntake() {
    static std::mutex intake;
    return intake;
}

QString entryName(const JournalledOutcome& entry) {
    return QStringLiteral("the journalled outcome \"%1\" of record %2 (kept %3)")
        .arg(QString::fromStdString(writeOutcomeName(entry.outcome)))
        .arg(entry.recordId)
        .arg(entry.time.toString(Qt::ISODateWithMs));
}

struct SetAside {
    QByteArray line;
    QString why;
};

}  // namespace

// Outcomes this station could not store when their writes ended go in now,
// with the times they were kept with.
void RecordsStore::takeInJournal() {
    if (access_.outcomeJournal.isEmpty() || !damage_.isEmpty()) return;
    const OutcomeJournal journal(access_.outcomeJournal);
    const JournalContents seen = journal.read();
    if (seen.unreadable.empty() && std::none_of(seen.entries.begin(), seen.entries.end(),
                                                [this](const JournalledOutcome& entry) {
                                                    return entry.store == journalKey();
                                                }))
        return;
    const std::lock_guard oneAtATime(journalIntake());
    const OutcomeJournal::Lock lock(journal);
    if (!lock.locked()) return;  // another program takes it in; what is left waits
    try {
        takeInJournalLocked(journal);
    } catch (const RecordsError&) {
        // What could not go in waits for the next open.
    }
}

// Under the journal's lock, and, for the entries of this store, under the
// chain's: of several programs opening the store at once, one stores each
// outcome and the others find it stored.
void RecordsStore::takeInJournalLocked(const OutcomeJournal& journal) {
    const JournalContents contents = journal.read();
    std::vector<JournalledOutcome> remaining;
    std::vector<SetAside> setAside;
    for (const QByteArray& line : contents.unreadable)
        setAside.push_back({line, QStringLiteral("the line \"%1\" of %2 cannot be read")
                                      .arg(QString::fromUtf8(line.left(120)), journal.file())});
    {
        const BoundedStatements bound(watch_.get(), database());
        Transaction transaction(*this);
        for (const JournalledOutcome& entry : contents.entries) {
            if (entry.store != journalKey()) {
                remaining.push_back(entry);
                continue;
            }
            if (const std::optional<QString> why = keptAsideWhy(entry)) {
                if (why->isEmpty())
                    remaining.push_back(entry);  // its record is not in the store (yet)
                else
                    setAside.push_back({OutcomeJournal::lineOf(entry), *why});
                continue;
            }
            if (!hasOutcome(entry.recordId))
                appendOutcome(entry.recordId, entry.outcome, entry.time);
        }
        transaction.commit();
    }
    for (const SetAside& aside : setAside) {
        journal.setAside(aside.line, aside.why);
        journalNotices_.push_back(
            QStringLiteral("%1; it is kept in %2").arg(aside.why, journal.setAsideFile()));
    }
    journal.rewrite(remaining);
}

// Why a journalled outcome does not belong to the record its number names
// in this store; nothing when it does, and an empty text when there is no
// such record (yet): that entry waits.
std::optional<QString> RecordsStore::keptAsideWhy(const JournalledOutcome& entry) const {
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare("SELECT row_hash, recorded_at, kind FROM calibration_records WHERE id = :id");
    query.bindValue(":id", qlonglong(entry.recordId));
    if (!query.exec()) fail("cannot be read", query.lastError().text());
    if (!query.next()) return QString();
    const QString hash = query.value(0).toString();
    const QDateTime recorded = timeFromText(query.value(1).toString());
    const QString kind = query.value(2).toString();
    query.finish();
    const QString name = entryName(entry);
    if (!entry.storeIdentity.isEmpty() && entry.storeIdentity != identity_.identity)
        return QStringLiteral("%1 was kept for another store than %2").arg(name, displayName());
    if (!entry.recordHash.isEmpty() && entry.recordHash != hash)
        return QStringLiteral(
                   "%1 names a write that is not the record %2 of the store now (the store "
                   "was put back from a backup, or the record was replaced)")
            .arg(name)
            .arg(entry.recordId);
    if (entry.time < recorded)
        return QStringLiteral("%1 is older than record %2 itself (recorded %3)")
            .arg(name)
            .arg(entry.recordId)
            .arg(recorded.toString(Qt::ISODateWithMs));
    if (kind != "write" && kind != "restore")
        return QStringLiteral("%1 names a %2, which has no outcome").arg(name, kind);
    return std::nullopt;
}

JournalledOutcome RecordsStore::journalEntry(std::int64_t recordId, WriteOutcome outcome,
                                             const QDateTime& time) const {
    JournalledOutcome entry{journalKey(), recordId, outcome, time, {}, {}};
    if (const auto appended = appendedHashes_.find(recordId); appended != appendedHashes_.end()) {
        entry.storeIdentity = identity_.identity;
        entry.recordHash = appended->second;
    }
    return entry;
}

// A reader who may also write (the station's own operator running history)
// takes the journal's outcomes in on the way; for one who may not, they stay
// pending.
void RecordsStore::takeInJournalWhenWritable() const {
    if (access_.outcomeJournal.isEmpty() ||
        OutcomeJournal(access_.outcomeJournal).entriesFor(journalKey()).empty())
        return;
    RecordsAccess writer = access_;
    writer.mode = RecordsAccess::Mode::ReadWrite;
    try {
        RecordsStore(location_, program_, writer);
    } catch (const RecordsError&) {
    }
}

// An entry older than the record cannot be its outcome: it is not shown as one.
void markPendingFrom(const std::vector<JournalledOutcome>& pending, CalibrationRecord& record) {
    if (record.kind == RecordKind::Read || record.outcome) return;
    for (const JournalledOutcome& entry : pending)
        if (entry.recordId == record.id && !(entry.time < record.time)) {
            record.outcome = entry.outcome;
            record.outcomeTime = entry.time;
            record.outcomePending = true;
        }
}

std::vector<JournalledOutcome> RecordsStore::pendingOutcomes() const {
    if (access_.outcomeJournal.isEmpty()) return {};
    return OutcomeJournal(access_.outcomeJournal).entriesFor(journalKey());
}

void RecordsStore::markPending(std::vector<CalibrationRecord>& records) const {
    const std::vector<JournalledOutcome> pending = pendingOutcomes();
    if (pending.empty()) return;
    for (CalibrationRecord& record : records) markPendingFrom(pending, record);
}

}  // namespace kaldra
