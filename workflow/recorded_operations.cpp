/*
 * Turns transmitter reads, writes and restores into calibration records and sees a write's outcome
 * into storage. recordedWrite appends the record first and files the outcome under the id it gets
 * back. keepOutcome tries the store once, repeats through storedOnRetry until a deadline, and then
 * hands over to journalled. The problem text travels by reference through these steps: a failed
 * try overwrites it, a late success clears it, and journalled extends it with what became of the
 * outcome.
 */
#include "workflow/recorded_operations.h"

#include <QDateTime>
#include <algorithm>

#include "records/outcome_journal.h"

namespace kaldra {

WriteOutcome writeOutcomeOf(WriteResult result) {
    switch (result) {
        case WriteResult::Verified:
            return WriteOutcome::Verified;
        case WriteResult::ImageMismatch:
            return WriteOutcome::ImageMismatch;
        case WriteResult::IdentityMismatch:
            return WriteOutcome::IdentityMismatch;
        case WriteResult::InterfaceLost:
            return WriteOutcome::PortLost;
        case WriteResult::LineBusy:
            return WriteOutcome::LineBusy;
    }
    // Reached only by a value outside the cases above; it counts as a mismatch, so an unknown
    // result is not recorded as verified.
    return WriteOutcome::ImageMismatch;
}

CalibrationRecord readRecordOf(const IdentityRecord& identity, const CalibrationImage& image,
                               std::optional<std::uint16_t> laboratory) {
    CalibrationRecord record;
    record.kind = RecordKind::Read;
    record.laboratory = laboratory;
    record.deviceType = identity.deviceType();
    record.serialNumber = identity.serialNumber();
    record.sensorId = image.sensorIdText();
    record.foundIdentity = identity;
    record.foundImage = image;
    return record;
}

CalibrationRecord writeRecordOf(const IdentityRecord& foundIdentity,
                                const CalibrationImage& foundImage,
                                const IdentityRecord& sentIdentity,
                                const CalibrationImage& sentImage, const std::string& tableText,
                                std::uint16_t laboratory) {
    // Starting from the read record keeps the device type and serial number of the transmitter as
    // found, not those in the identity being sent.
    CalibrationRecord record = readRecordOf(foundIdentity, foundImage, laboratory);
    record.kind = RecordKind::Write;
    record.sentIdentity = sentIdentity;
    record.sentImage = sentImage;
    // The sensor ID written, which a file loaded for the write may have
    // changed; the one found stays in the found image.
    record.sensorId = sentImage.sensorIdText();
    record.tableText = tableText;
    return record;
}

std::optional<RestoreContent> restoreContentOf(const CalibrationRecord& source,
                                               const IdentityRecord& linkedIdentity) {
    if (!source.foundImage) return std::nullopt;
    // Starts as a whole copy of the linked identity; the copy below then replaces only the first
    // WRITABLE_SIZE bytes. The source's found side is used, so restoring from a write's record
    // brings back what was there before that write.
    RestoreContent content{linkedIdentity, *source.foundImage};
    const auto& found = source.foundIdentity.bytes();
    std::copy(found.begin(), found.begin() + IdentityRecord::WRITABLE_SIZE,
              content.identity.bytes().begin());
    return content;
}

CalibrationRecord restoreRecordOf(const CalibrationRecord& source,
                                  const IdentityRecord& linkedIdentity,
                                  const std::optional<CalibrationImage>& foundImage,
                                  const RestoreContent& content, std::uint16_t laboratory) {
    CalibrationRecord record;
    record.kind = RecordKind::Restore;
    record.laboratory = laboratory;
    record.deviceType = linkedIdentity.deviceType();
    record.serialNumber = linkedIdentity.serialNumber();
    record.sensorId = content.image.sensorIdText();
    record.foundIdentity = linkedIdentity;
    record.foundImage = foundImage;
    record.sentIdentity = content.identity;
    record.sentImage = content.image;
    // The source gives only its id here; the bytes to be sent come from `content`, as
    // restoreContentOf prepared them.
    record.restoredFrom = source.id;
    return record;
}

namespace {

// One more try: a connection the server dropped is opened afresh, and an
// outcome that did arrive although its answer was lost is not stored twice.
bool storedOnRetry(RecordsStore& store, std::int64_t recordId, WriteOutcome outcome,
                   const QDateTime& time, std::optional<std::string>& problem) {
    try {
        if (!store.reachable()) store.reconnect();
        if (!store.hasOutcome(recordId)) store.appendOutcome(recordId, outcome, time);
        return true;
    } catch (const RecordsError& error) {
        // A failed reconnect, lookup or append is treated alike: the newest reason replaces the
        // older one and keepOutcome's loop decides whether to try again.
        problem = error.what();
        return false;
    }
}

OutcomeKept journalled(const RecordsStore& store, std::int64_t recordId, WriteOutcome outcome,
                       const QDateTime& time, std::optional<std::string>& problem) {
    const QString journalFile = store.access().outcomeJournal;
    const std::string reason = problem.value_or("unknown reason");
    try {
        // Thrown into the catch below, so a station without a journal and a journal that cannot be
        // written end in the same Lost result and message.
        if (journalFile.isEmpty()) throw RecordsError("this program keeps no outcome journal");
        OutcomeJournal(journalFile).add(store.journalEntry(recordId, outcome, time));
    } catch (const RecordsError& error) {
        problem = reason + "\r" + error.what() +
                  "\rThe outcome of the write was not recorded: its record shows it as "
                  "interrupted.";
        return OutcomeKept::Lost;
    }
    problem = reason + "\rThe outcome of the write (" + writeOutcomeName(outcome) +
              ") is kept in " + journalFile.toStdString() +
              " and goes into the records store the next time a program of this station "
              "opens it.";
    return OutcomeKept::Journalled;
}

}  // namespace

OutcomeKept keepOutcome(RecordsStore& store, std::int64_t recordId, WriteOutcome outcome,
                        PauseService& pauses, std::optional<std::string>& problem) {
    // Taken once and handed to the retries and the journal, so an outcome stored late still
    // carries the time at which it was first to be kept.
    const QDateTime time = QDateTime::currentDateTimeUtc();
    // The minute counts from the first try, however long that one waited.
    const std::int64_t giveUpAtUs = pauses.nowUs() + std::int64_t{OUTCOME_PATIENCE_MS} * 1000;
    try {
        store.appendOutcome(recordId, outcome, time);
        return OutcomeKept::Stored;
    } catch (const RecordsError& error) {
        problem = error.what();
    }
    while (pauses.nowUs() < giveUpAtUs) {
        // The smaller value cuts the last pause short: if a try ends 58 s in, the next one comes
        // at 60 s, not 61 s, and is the last. When the first try alone outlasts the patience, the
        // loop is skipped and the journal is next.
        pauses.pauseUntil(std::min(
            pauses.nowUs() + std::int64_t{OUTCOME_RETRY_INTERVAL_MS} * 1000, giveUpAtUs));
        if (storedOnRetry(store, recordId, outcome, time, problem)) {
            problem.reset();
            return OutcomeKept::Stored;
        }
    }
    return journalled(store, recordId, outcome, time, problem);
}

RecordedWrite recordedWrite(RecordsStore& store, SerialLink& link, const CalibrationRecord& record,
                            ExchangeObserver& observer) {
    RecordedWrite write;
    write.recordId = store.append(record);
    // The record must hold both sent parts, as those from writeRecordOf and restoreRecordOf do;
    // one from readRecordOf has neither and must not be passed here.
    write.result = writeCalibration(link, *record.sentIdentity, *record.sentImage, observer);
    // Runs for a failed write as well, so the record gets its outcome either way. A store that
    // fails here shows in outcomeKept and outcomeError, and the write's own result still reaches
    // the caller.
    write.outcomeKept = keepOutcome(store, write.recordId, writeOutcomeOf(write.result),
                                    link.pauses(), write.outcomeError);
    return write;
}

}  // namespace kaldra
