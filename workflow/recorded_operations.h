#pragma once
// The transmitter operations as the records see them, shared by the window
// and kaldra-cli: what a read, a write and a restore put in the store, and a
// write that is recorded before its first byte goes out and again with its
// outcome.

#include <cstdint>
#include <optional>
#include <string>

#include "records/records_store.h"
#include "serial/serial_link.h"
#include "transmitter/exchange_observer.h"
#include "transmitter/transmitter_operations.h"

namespace kaldra {

WriteOutcome writeOutcomeOf(WriteResult result);

// A successful read: the identity as linked and the image read.
CalibrationRecord readRecordOf(const IdentityRecord& identity, const CalibrationImage& image,
                               std::optional<std::uint16_t> laboratory);

// A write about to start: the transmitter as found (identity as linked, image
// read), what will be sent, and the table text (file bytes) it was built from.
CalibrationRecord writeRecordOf(const IdentityRecord& foundIdentity,
                                const CalibrationImage& foundImage,
                                const IdentityRecord& sentIdentity,
                                const CalibrationImage& sentImage, const std::string& tableText,
                                std::uint16_t laboratory);

// The calibration a record found on the transmitter, ready to be written back
// to the linked transmitter: identity bytes 0 to 63 and the image exactly as
// found; bytes 64 to 127 stay the linked transmitter's (they are never sent).
// Nothing when the record holds no as-found image.
struct RestoreContent {
    IdentityRecord identity;
    CalibrationImage image;
};
std::optional<RestoreContent> restoreContentOf(const CalibrationRecord& source,
                                               const IdentityRecord& linkedIdentity);

// A restore about to start. foundImage: the image read just before, when one was.
CalibrationRecord restoreRecordOf(const CalibrationRecord& source,
                                  const IdentityRecord& linkedIdentity,
                                  const std::optional<CalibrationImage>& foundImage,
                                  const RestoreContent& content, std::uint16_t laboratory);

// How long a store that cannot take an outcome is given, asked again every
// OUTCOME_RETRY_INTERVAL_MS, before the outcome goes to the station's journal.
inline constexpr int OUTCOME_PATIENCE_MS = 60000;
inline constexpr int OUTCOME_RETRY_INTERVAL_MS = 3000;

enum class OutcomeKept {
    Stored,      // in the store
    Journalled,  // in the station's journal, stored on a later open
    Lost,        // neither: the record shows the write as interrupted
};

struct RecordedWrite {
    std::int64_t recordId = 0;
    WriteResult result = WriteResult::Verified;
    OutcomeKept outcomeKept = OutcomeKept::Stored;
    // Journalled or lost: what the operator is told, the store's reason in it.
    std::optional<std::string> outcomeError;
};

// Appends the outcome, asking the store again (opening it afresh) for
// OUTCOME_PATIENCE_MS when it fails, then keeps it in the store's journal.
// The pauses and the clock are the link's, so tests run in virtual time.
OutcomeKept keepOutcome(RecordsStore& store, std::int64_t recordId, WriteOutcome outcome,
                        PauseService& pauses, std::optional<std::string>& problem);

// Appends `record` (a write or restore holding what is to be sent), and only
// then writes and verifies; keeps the outcome. A store that cannot take the
// record throws RecordsError before a byte is sent.
RecordedWrite recordedWrite(RecordsStore& store, SerialLink& link, const CalibrationRecord& record,
                            ExchangeObserver& observer);

}  // namespace kaldra
