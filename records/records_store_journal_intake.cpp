// Taking in the outcomes the station's journal kept while the store could not
// take them, and showing those still waiting as pending.

#include <mutex>

#include "records/outcome_journal.h"
#include "records/records_store.h"
#include "records/records_store_internal.h"

namespace kaldra {

namespace {

// The connections of one program (the window's writing and reading ones, the
// station's) take the journal in one at a time: each finds the outcomes the
// one before it stored, and does not store them again.
std::mutex& journalIntake() {
    static std::mutex intake;
    return intake;
}

}  // namespace

// Outcomes this station could not store when their writes ended go in now,
// with the times they were kept with.
void RecordsStore::takeInJournal() {
    if (access_.outcomeJournal.isEmpty() || !damage_.isEmpty()) return;
    const std::lock_guard oneAtATime(journalIntake());
    const OutcomeJournal journal(access_.outcomeJournal);
    std::vector<std::int64_t> stored;
    try {
        for (const JournalledOutcome& entry : journal.entriesFor(journalKey())) {
            if (!record(entry.recordId)) continue;
            if (!hasOutcome(entry.recordId))
                appendOutcome(entry.recordId, entry.outcome, entry.time);
            stored.push_back(entry.recordId);
        }
    } catch (const RecordsError&) {
        // What could not go in waits for the next open.
    }
    if (!stored.empty()) journal.remove(journalKey(), stored);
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

void markPendingFrom(const std::vector<JournalledOutcome>& pending, CalibrationRecord& record) {
    if (record.kind == RecordKind::Read || record.outcome) return;
    for (const JournalledOutcome& entry : pending)
        if (entry.recordId == record.id) {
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
