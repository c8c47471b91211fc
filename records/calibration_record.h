#pragma once
// What the records store keeps: one record per read, write or restore of a
// transmitter's calibration, and one per login attempt. Records are only ever
// appended; a write's outcome is a second row that refers to its record, so a
// write whose outcome never arrived (a pulled cable, a killed program) shows
// as interrupted.
//
// Texts the transmitter or a calibration file holds as bytes (the sensor ID,
// the table text) are kept as bytes (std::string, ISO 8859-1), never as UTF-8.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "records/calibration_details.h"
#include "transmitter/calibration_image.h"
#include "transmitter/identity_record.h"

namespace kaldra {

enum class RecordKind { Read, Write, Restore };

// How a write or a restore ended. A record without an outcome is interrupted.
enum class WriteOutcome {
    Verified,          // image and identity read back equal to what was sent
    ImageMismatch,     // the image read back was missing or differed
    IdentityMismatch,  // the identity read back was missing or differed
    NoReply,           // the transmitter stopped answering
    PortLost,          // the port or the Interface went away
    LineBusy,          // the line never went quiet before the write: nothing was sent
};

// "read", "write", "restore"; "verified", "image mismatch", "identity
// mismatch", "no reply", "port lost", "line busy": the words the store and
// the history use.
std::string recordKindName(RecordKind kind);
std::optional<RecordKind> recordKindFromName(const std::string& name);
std::string writeOutcomeName(WriteOutcome outcome);
std::optional<WriteOutcome> writeOutcomeFromName(const std::string& name);
// The outcome's word, or "interrupted" for a write or restore without one;
// empty for a read.
std::string outcomeText(RecordKind kind, const std::optional<WriteOutcome>& outcome);

struct CalibrationRecord {
    std::int64_t id = 0;  // given by the store
    RecordKind kind = RecordKind::Read;
    QDateTime time;   // when it was recorded, UTC; set by the store
    QString station;  // host name of the computer; set by the store
    QString program;  // "kaldra" or "kaldra-cli"; set by the store
    // The logged-in laboratory; nothing for a read without a login (kaldra-cli read).
    std::optional<std::uint16_t> laboratory;
    std::uint16_t deviceType = 0;    // from the identity, as linked
    std::int32_t serialNumber = 0;   // from the identity, as linked
    // Bytes of the sensor ID: a read's as found; a write's and a restore's
    // as sent (records of writes stored before that name the one found).
    std::string sensorId;

    // The transmitter as found: the 128-byte identity as linked, and the image
    // read. A restore made straight after a failed verification has no image
    // read before it.
    IdentityRecord foundIdentity;
    std::optional<CalibrationImage> foundImage;

    // Write and restore: what was sent. Identity bytes 0 to 63 go to the
    // transmitter; the record keeps all 128 as they were at sending time.
    std::optional<IdentityRecord> sentIdentity;
    std::optional<CalibrationImage> sentImage;
    std::string tableText;  // write: the calibration text file's bytes it was built from
    // Write: customer, order, operator and the conditions it ran under.
    CalibrationDetails details;

    // Restore: the record whose as-found calibration was written back.
    std::optional<std::int64_t> restoredFrom;

    // Write and restore: how it ended; nothing while under way or when interrupted.
    std::optional<WriteOutcome> outcome;
    QDateTime outcomeTime;  // UTC, when the outcome was recorded
    // The outcome is this station's journal's, waiting to be stored (the
    // store was out of reach when the write ended).
    bool outcomePending = false;

    // False when the images read back from the store differ from the
    // checksum stored with them: such a record is damaged, and nothing is
    // restored, certified or exported from it. Set by the reads of whole
    // records; a listing does not check it.
    bool imagesIntact = true;
    // Set by RecordsStore::record(): why the record, or its outcome, is not
    // vouched for by a station the store trusts; empty when it is, or when
    // it comes from before rows were signed.
    std::string signatureFault;
    // The last full check of the store found this record at fault (a
    // listing's mark: the check was made then, not now).
    bool damagedAtLastCheck = false;
};

// Why nothing may be restored, certified or exported from the record: its
// images do not match the checksum kept with them. Nothing when they do.
std::optional<std::string> damagedRecordText(const CalibrationRecord& record);

// The sensor ID a certificate names: the one the image sent holds, for a
// write or restore; else the one stored with the record. Old records of
// writes, which stored the sensor ID found, so name the one written too.
std::string sensorIdNamed(const CalibrationRecord& record);

// outcomeText, with "(pending)" after an outcome still in the journal.
std::string recordOutcomeText(const CalibrationRecord& record);

// What a listing of the records says in its outcome column: recordOutcomeText,
// "images damaged" for a record whose images fail their checksum, and
// "damaged at the last full check" for one that check found at fault.
std::string recordStateText(const CalibrationRecord& record);

struct RecordedLoginAttempt {
    std::int64_t id = 0;      // given by the store
    QDateTime time;           // UTC; set by the store
    QString station;          // set by the store
    QString program;          // set by the store
    std::uint16_t laboratory = 0;  // the number the login check read from what was typed
    bool accepted = false;
};

// How a listing names an attempt's verdict: "accepted" or "refused".
std::string loginVerdictText(bool accepted);

}  // namespace kaldra
