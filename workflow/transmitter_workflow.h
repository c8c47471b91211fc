#pragma once
// Read, write and restore of a linked transmitter, with their records, checks
// and outcomes: the one place these rules live. The window and kaldra-cli
// only show what comes back. Texts are lines separated by '\r', as the
// window's message boxes take them; status texts and progress go to the
// observer as the exchange runs.

#include <QDate>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "calibration/calibration_table.h"
#include "records/records_store.h"
#include "workflow/recorded_operations.h"
#include "serial/serial_link.h"
#include "transmitter/exchange_observer.h"
#include "transmitter/transmitter_operations.h"

namespace kaldra {

inline constexpr const char* NOT_ENOUGH_DATA_TEXT = "Not enough data!\rDevice not programmed.";
inline constexpr const char* VERIFICATION_FAILED_TEXT = "Verification failed!\rTry again.";
inline constexpr const char* RESTORE_FAILED_TEXT =
    "Restoring failed!\rThe transmitter does not hold the calibration it had before the write.";

// The records store, opened when first needed; throws RecordsError when it is
// out of reach.
using RecordsOnDemand = std::function<RecordsStore&()>;

enum class ReadStatus {
    Loaded,           // image read, at most 20 segments
    TooManySegments,  // image read, but no table has room for it: not recorded
    NoReply,          // missing or short reply
    LineBusy,         // the line never went quiet: the image was not asked for
    InterfaceLost,
};

struct ReadReport {
    ReadStatus status = ReadStatus::NoReply;
    CalibrationImage image;               // Loaded, TooManySegments: as read
    std::optional<int> rowBreakingOrder;  // Loaded: the first row out of order
    std::optional<std::int64_t> recordId;
    // Loaded but not in the records: why, as the operator is told.
    std::optional<std::string> notRecordedText;
    // Not loaded: why (the front-end adds what that means for it).
    std::string failureText;
};

enum class WriteStatus {
    Verified,
    NotEnoughData,         // the table makes no model: nothing sent
    TableDoubtful,         // the table raised doubts, not accepted: nothing sent
    RecordsUnavailable,    // the store cannot take the record: nothing written
    IdentityUnreadable,    // no whole identity before the write: nothing written
    TransmitterChanged,    // another transmitter than the one linked: nothing written
    NotOfThisRecord,       // restore: the record is of another transmitter: nothing sent
    NoAsFoundCalibration,  // restore: the record holds no image to write back
    AsFoundReadFailed,     // the transmitter's own image did not come: nothing written
    Interrupted,           // stopped before the first byte: nothing written
    LineBusy,              // the line never went quiet before a command: nothing written
    VerificationFailed,    // written, read back different (see `written`)
    InterfaceLost,         // the Interface went away; see `written` for whether a write began
};

struct WriteReport {
    WriteStatus status = WriteStatus::Verified;
    // What the operator is told (empty when verified).
    std::string text;
    // Set once the write itself ran.
    std::optional<WriteResult> written;
    // Verified: the identity the transmitter now holds.
    std::optional<IdentityRecord> identity;
    // The record of the write or restore, with its id, once it is stored: a
    // write's is the source of the restore offered after a failed verification.
    std::optional<CalibrationRecord> record;
    // The write ran but the store could not take its outcome: why, and
    // whether the outcome waits in the journal or is lost.
    std::optional<std::string> outcomeNotRecorded;
    OutcomeKept outcomeKept = OutcomeKept::Stored;

    bool verified() const { return status == WriteStatus::Verified; }
    // The Interface went away while bytes of a write were going out: the line
    // needs its cut-off silence before the next exchange.
    bool lostDuringWrite() const { return written == WriteResult::InterfaceLost; }
    // A write that did not verify may be undone by writing back what it found.
    bool restorePossible() const {
        return status == WriteStatus::VerificationFailed && record &&
               record->kind == RecordKind::Write;
    }
};

// A write of a table worked out once, before anything is asked: each
// front-end asks or refuses from it, and the write takes it as it is.
struct WritePlan {
    CalibrationTable table{'.'};  // as it was when the write was asked for
    std::string sensorId;         // bytes
    std::string tableText;        // the table file's bytes, kept with the record
    // The table makes a model; without one nothing is sent (NOT_ENOUGH_DATA_TEXT).
    bool makesModel = false;
    // The table's doubts, a line each; empty when it raises none.
    std::string doubts;

    // The heading and the doubts, as the operator is told them; empty when none.
    std::string doubtsMessage() const;
};

// `tableText` defaults to the table as its file would hold it.
WritePlan planWrite(const CalibrationTable& table, const std::string& sensorId,
                    std::optional<std::string> tableText = std::nullopt);

struct WriteRequest {
    const WritePlan& plan;
    std::uint16_t laboratory = 0;
    QDate date;
    // Customer, order, operator and conditions, kept with the write's record.
    CalibrationDetails details;
    // The operator saw the plan's doubts and wants the table written all
    // the same; the record keeps them.
    bool despiteDoubts = false;
};

// What the operator is told of a table's doubts, before the question or the
// refusal that follows.
inline constexpr const char* TABLE_DOUBTS_HEADING =
    "The table does not look like a sensor's calibration:";
inline constexpr const char* TABLE_DOUBTS_CAPTION = "Implausible table";

// The check made before anything else: the table must make a model.
bool tableMakesModel(const CalibrationTable& table, const std::string& sensorId);

// The heading and the table's doubts, a line each; empty when it raises none.
std::string tableDoubtsMessage(const CalibrationTable& table);

// A record restores only to the transmitter it is of. Nothing when `source`
// may go to `linked`; otherwise the refusal, as the operator is told.
std::optional<std::string> restoreRefusal(const CalibrationRecord& source,
                                          const IdentityRecord& linked);

inline constexpr const char* CUT_OFF_WRITE_TEXT =
    "The transmitter may hold a partly written calibration.\r"
    "Restore in History writes back the calibration it had.";

// A transmitter's last write or restore, when it was cut off (the port lost
// while it ran, or no outcome at all): the transmitter may hold a partly
// written calibration. `source` is the record whose as-found calibration a
// restore brings back (the write itself; for a restore, the record it
// restored from).
struct CutOffWrite {
    CalibrationRecord record;
    CalibrationRecord source;
};
std::optional<CutOffWrite> cutOffLastWrite(const RecordsStore& store, std::int32_t serialNumber);

// "The last write to this transmitter (record 12, 2026-12-16 09:40 UTC) was
// cut off: it may hold a partly written calibration."
std::string cutOffWriteText(const CutOffWrite& cutOff);

class TransmitterWorkflow {
public:
    // `stopRequested`, when given, is asked once before the first byte of a
    // write goes out.
    TransmitterWorkflow(SerialLink& link, ExchangeObserver& observer, RecordsOnDemand records,
                        std::function<bool()> stopRequested = {});

    // Reads the image of the transmitter linked as `linked`, checks it and
    // records it. A read is shown even when the store cannot take it.
    ReadReport read(const IdentityRecord& linked, std::optional<std::uint16_t> laboratory);

    // Programs the linked transmitter with the table's model, built on the
    // transmitter's own image read just before, recorded before the first
    // byte goes out, then verified.
    WriteReport write(const IdentityRecord& linked, const WriteRequest& request);

    // Writes back the calibration `source` found on a transmitter (identity
    // bytes 0 to 63 and image), only to that transmitter; verified and
    // recorded as a restore.
    WriteReport restore(const IdentityRecord& linked, const CalibrationRecord& source,
                        std::uint16_t laboratory);

private:
    struct Found {
        IdentityRecord identity;
        CalibrationImage image;
    };
    RecordsStore* storeForWrite(WriteReport& report, const char* consequence);
    std::optional<Found> readTransmitter(const IdentityRecord& linked, WriteReport& report,
                                         const char* consequence);
    void runWrite(RecordsStore& store, CalibrationRecord record, WriteReport& report,
                  const char* consequence);
    void finish(const std::string& status);

    SerialLink& link_;
    ExchangeObserver& observer_;
    RecordsOnDemand records_;
    std::function<bool()> stopRequested_;
};

}  // namespace kaldra
