/*
 * Carries out read, write and restore as fixed sequences of checks and exchanges, and turns each
 * way they can end into a status and a text for the operator. Write and restore share one path:
 * refusals that need no exchange, then the records store, then a fresh read of the transmitter's
 * identity and image, then the recorded write. Each step fills in the same WriteReport and ends
 * the operation when it fails, so the caller returns the report as it stands. The order matters:
 * the record of what was found must be stored before anything overwrites it.
 */
#include "workflow/transmitter_workflow.h"

#include "calibration/calibration_file.h"
#include "calibration/calibration_model.h"
#include "calibration/image_decoding.h"
#include "calibration/table_plausibility.h"
#include "platform/calibration_date.h"
#include "workflow/recorded_operations.h"

namespace kaldra {

namespace {

constexpr const char* READ_FAILED_TEXT =
    "Reading failed: the transmitter did not send its whole calibration.";
constexpr const char* NOT_PROGRAMMED = "Device not programmed.";
constexpr const char* NOT_RESTORED = "The calibration was not restored.";

// The identity read before a write runs under the operation's own texts: the
// window's device label keeps the linked transmitter's name.
class IdentityCheckObserver : public ExchangeObserver {
public:
    // Four callbacks are passed on; whatever else ExchangeObserver declares stays with the base
    // class and does not reach the observer shown. `shown` must outlive this object, which is used
    // for a single link exchange.
    explicit IdentityCheckObserver(ExchangeObserver& shown) : shown_(shown) {}
    void showStatusText(const std::string& text) override { shown_.showStatusText(text); }
    void resetProgress() override { shown_.resetProgress(); }
    void stepProgress() override { shown_.stepProgress(); }
    void processMessages() override { shown_.processMessages(); }

private:
    ExchangeObserver& shown_;
};

std::string transmitterText(std::uint16_t deviceType, std::int32_t serialNumber) {
    return deviceTypeText(deviceType) + " with serial number " + std::to_string(serialNumber);
}

std::string changedTransmitterText(const IdentityRecord& linked, const IdentityRecord& found) {
    return "The transmitter on the Interface is the " +
           transmitterText(found.deviceType(), found.serialNumber()) + ", not the " +
           transmitterText(linked.deviceType(), linked.serialNumber()) +
           " that was linked.\rLink it with Connect, or put the linked one back, then try "
           "again.\rNothing was written.";
}

// Both values must match: the same serial number under another device type counts as another
// transmitter.
bool sameTransmitter(const IdentityRecord& a, const IdentityRecord& b) {
    return a.serialNumber() == b.serialNumber() && a.deviceType() == b.deviceType();
}

const std::string INTERFACE_GONE_TEXT = "The Interface went away.";
const std::string IDENTITY_MISSING_TEXT = "The transmitter did not send its identity.";
const std::string IDENTITY_NOT_ASKED_TEXT =
    std::string(LINE_BUSY_TEXT) + ": the transmitter was not asked for its identity.";
const std::string IMAGE_NOT_ASKED_TEXT =
    std::string(LINE_BUSY_TEXT) + ": the calibration was not asked for.";

// Joins why an operation stopped with what that means for the transmitter, so that write and
// restore can share their failure paths and still end in their own words.
std::string withConsequence(const std::string& text, const char* consequence) {
    return text + "\r" + consequence;
}

}  // namespace

std::string tableDoubtsMessage(const CalibrationTable& table) {
    // An empty text means no doubts and is returned without the heading, so callers can test the
    // message itself for emptiness.
    const std::string doubts = tableDoubtsText(tableDoubts(table));
    // The parentheses make a std::string first; without them two character pointers would be
    // added, which does not compile.
    return doubts.empty() ? doubts : TABLE_DOUBTS_HEADING + ("\r" + doubts);
}

std::string WritePlan::doubtsMessage() const {
    return doubts.empty() ? doubts : TABLE_DOUBTS_HEADING + ("\r" + doubts);
}

// Model check, doubts and file text are all taken from the table at one moment, so what the
// operator is asked about is what write() later uses, even if the table is edited meanwhile.
WritePlan planWrite(const CalibrationTable& table, const std::string& sensorId,
                    std::optional<std::string> tableText) {
    WritePlan plan;
    plan.table = table;
    // The plan's copy is detached, so nothing done to it can call back into whoever listens to the
    // original table.
    plan.table.setChangeListener(nullptr);
    plan.sensorId = sensorId;
    plan.tableText = tableText ? std::move(*tableText) : calibrationFileText(table, sensorId);
    plan.makesModel = tableMakesModel(table, sensorId);
    plan.doubts = tableDoubtsText(tableDoubts(table));
    return plan;
}

bool tableMakesModel(const CalibrationTable& table, const std::string& sensorId) {
    CalibrationImage scratch;
    // Only the success of the build counts here; the image is thrown away. write() builds again on
    // the transmitter's own image.
    return buildCalibrationModel(table, sensorId, scratch);
}

std::optional<std::string> restoreRefusal(const CalibrationRecord& source,
                                          const IdentityRecord& linked) {
    if (source.serialNumber == linked.serialNumber() && source.deviceType == linked.deviceType())
        return std::nullopt;
    return "Restore refused: record " + std::to_string(source.id) + " is of the " +
           transmitterText(source.deviceType, source.serialNumber) +
           "; the linked transmitter is the " +
           transmitterText(linked.deviceType(), linked.serialNumber()) + ".\rNothing was sent.";
}

// Looks at the newest write or restore alone. With a read as record 15, a restore from record 12
// cut off as record 14, and the write 12 itself, it skips 15, stops at 14 and returns 14 with 12
// as the source.
std::optional<CutOffWrite> cutOffLastWrite(const RecordsStore& store, std::int32_t serialNumber) {
    for (const CalibrationRecord& record : store.history(serialNumber)) {  // newest first
        // A read changes nothing on the transmitter, so it cannot settle or hide a cut-off write
        // before it.
        if (record.kind == RecordKind::Read) continue;
        // A missing outcome counts as cut off: the record is stored before the bytes go out, so
        // the write may have begun and never reported back.
        const bool cutOff = !record.outcome || *record.outcome == WriteOutcome::PortLost;
        // A later write that ran to an outcome ends the search; older cut-off writes no longer
        // describe what the transmitter holds.
        if (!cutOff) return std::nullopt;
        std::optional<CalibrationRecord> source = record;
        // What a restore found may itself be the damaged calibration it was meant to replace, so
        // the source is the record it restored from, not the restore.
        if (record.kind == RecordKind::Restore)
            source = record.restoredFrom ? store.record(*record.restoredFrom) : std::nullopt;
        // Without an as-found image there is nothing to write back, and restore() would refuse the
        // record.
        if (!source || !source->foundImage) return std::nullopt;
        return CutOffWrite{record, *source};
    }
    return std::nullopt;
}

std::string cutOffWriteText(const CutOffWrite& cutOff) {
    return "The last " + recordKindName(cutOff.record.kind) + " to this transmitter (record " +
           std::to_string(cutOff.record.id) + ", " +
           cutOff.record.time.toUTC().toString("yyyy-MM-dd HH:mm").toStdString() +
           " UTC) was cut off: it may hold a partly written calibration.";
}

TransmitterWorkflow::TransmitterWorkflow(SerialLink& link, ExchangeObserver& observer,
                                         RecordsOnDemand records, std::function<bool()> stopRequested)
    : link_(link),
      observer_(observer),
      records_(std::move(records)),
      stopRequested_(std::move(stopRequested)) {}

// Messages are processed right after the status is set, before the caller goes on to return its
// report.
void TransmitterWorkflow::finish(const std::string& status) {
    observer_.showStatusText(status);
    observer_.processMessages();
}

ReadReport TransmitterWorkflow::read(const IdentityRecord& linked,
                                     std::optional<std::uint16_t> laboratory) {
    ReadReport report;
    // The image is read straight into the report. A lost Interface returns with its status alone:
    // no failure text and no status line.
    switch (readCalibrationImage(link_, report.image, observer_)) {
        case ReadResult::InterfaceLost:
            report.status = ReadStatus::InterfaceLost;
            return report;
        case ReadResult::NoReply:
            report.status = ReadStatus::NoReply;
            report.failureText = READ_FAILED_TEXT;
            finish("FAILED!");
            return report;
        case ReadResult::LineBusy:
            report.status = ReadStatus::LineBusy;
            report.failureText = IMAGE_NOT_ASKED_TEXT;
            finish("FAILED!");
            return report;
        case ReadResult::Loaded:
            break;
    }
    // No table can show it, so no record claims it was read as one; a write
    // keeps it all the same, as its as-found copy.
    if (report.image.segmentCount() > CalibrationImage::MAX_SEGMENTS) {
        // The image stays in the report although it is refused as a table: 21 segments, for
        // instance, exceed the 20 a table takes.
        report.status = ReadStatus::TooManySegments;
        report.failureText = "The transmitter's calibration holds " +
                             std::to_string(report.image.segmentCount()) +
                             " segments; a table has room for " +
                             std::to_string(CalibrationImage::MAX_SEGMENTS) + ".";
        finish("FAILED!");
        return report;
    }
    report.status = ReadStatus::Loaded;
    // A row out of order does not fail the read; it is reported beside the image and the read is
    // still recorded.
    report.rowBreakingOrder = kaldra::rowBreakingOrder(report.image);
    // Only writes depend on their records: a read the store cannot take is
    // still shown, and the operator is told it is missing from the history.
    try {
        // The store is opened inside this try as well, so one that is out of reach and one that
        // refuses the record end the same way: loaded, without a recordId.
        report.recordId = records_().append(readRecordOf(linked, report.image, laboratory));
    } catch (const RecordsError& error) {
        report.notRecordedText = std::string(error.what()) + "\rThe read was not recorded.";
    }
    finish("Data loaded.");
    return report;
}

// The identity and image of the transmitter on the Interface now, read just
// before anything is written: the operator may have swapped transmitters
// since linking, and whatever the window last saw may be out of date.
std::optional<TransmitterWorkflow::Found> TransmitterWorkflow::readTransmitter(
    const IdentityRecord& linked, WriteReport& report, const char* consequence) {
    // Nothing is written after any of these; the operator is told why.
    const auto refuse = [&](WriteStatus status, const std::string& why, bool shownFailed = true) {
        report.status = status;
        // The text for a changed transmitter already says that nothing was written, so it takes no
        // consequence.
        report.text =
            status == WriteStatus::TransmitterChanged ? why : withConsequence(why, consequence);
        if (shownFailed) finish("FAILED!");
        return std::nullopt;
    };
    Found found{linked, {}};
    // Wraps the observer for the identity exchange only; the image read below reports to observer_
    // directly.
    IdentityCheckObserver identityObserver(observer_);
    switch (linkTransmitter(link_, found.identity, identityObserver)) {
        case LinkResult::InterfaceLost:
            return refuse(WriteStatus::InterfaceLost, INTERFACE_GONE_TEXT, false);
        case LinkResult::LineBusy:
            return refuse(WriteStatus::LineBusy, IDENTITY_NOT_ASKED_TEXT);
        case LinkResult::NoReply:
            return refuse(WriteStatus::IdentityUnreadable, IDENTITY_MISSING_TEXT);
        case LinkResult::Linked:
        // An unknown device type is not refused here; the comparison with the linked identity
        // below decides.
        case LinkResult::UnknownDevice:
            break;
    }
    // Compared before the image is asked for, so a swapped transmitter is refused without reading
    // its calibration.
    if (!sameTransmitter(linked, found.identity))
        return refuse(WriteStatus::TransmitterChanged,
                      changedTransmitterText(linked, found.identity));
    // This image serves twice: as the as-found copy in the record, and for a write as the base the
    // new model is built on.
    switch (readCalibrationImage(link_, found.image, observer_)) {
        case ReadResult::InterfaceLost:
            return refuse(WriteStatus::InterfaceLost, INTERFACE_GONE_TEXT, false);
        case ReadResult::LineBusy:
            return refuse(WriteStatus::LineBusy, IMAGE_NOT_ASKED_TEXT);
        case ReadResult::NoReply:
            return refuse(WriteStatus::AsFoundReadFailed, READ_FAILED_TEXT);
        case ReadResult::Loaded:
            break;
    }
    // Asked after both reads and before any record is stored, so an interrupted write leaves
    // neither a record nor a changed transmitter.
    if (stopRequested_ && stopRequested_())
        return refuse(WriteStatus::Interrupted, "Interrupted.", false);
    return found;
}

// Once the record is stored the write runs to its end: a transmitter left
// half-programmed is worse than a late exit.
void TransmitterWorkflow::runWrite(RecordsStore& store, CalibrationRecord record,
                                   WriteReport& report, const char* consequence) {
    // Takes the record by value, because its id and outcome are filled in once the write is back.
    RecordedWrite write;
    try {
        write = recordedWrite(store, link_, record, observer_);
    } catch (const RecordsError& error) {
        // An exception here means the record was not stored, so nothing was sent. Trouble storing
        // the outcome afterwards does not arrive this way: it comes back in outcomeError, beside
        // the result of a write that did run.
        report.status = WriteStatus::RecordsUnavailable;
        report.text = withConsequence(error.what(), consequence);
        finish("FAILED!");
        return;
    }
    record.id = write.recordId;
    record.outcome = writeOutcomeOf(write.result);
    // Copied after the id and outcome are set, so a front-end can offer a restore from it without
    // reading the store again.
    report.record = record;
    report.written = write.result;
    report.outcomeNotRecorded = write.outcomeError;
    report.outcomeKept = write.outcomeKept;
    switch (write.result) {
        case WriteResult::Verified:
            report.status = WriteStatus::Verified;
            // The identity sent is passed on only now that it has been verified on the
            // transmitter; the session takes it as the linked one.
            report.identity = record.sentIdentity;
            finish("Verification O.K.");
            return;
        case WriteResult::InterfaceLost:
            report.status = WriteStatus::InterfaceLost;
            // The consequence is left out: "not programmed" or "not restored" would claim more
            // than is known once bytes may have gone out.
            report.text =
                "Verification failed!\rThe transmitter may hold a partly written "
                "calibration.";
            break;
        case WriteResult::LineBusy:
            report.status = WriteStatus::LineBusy;
            report.text =
                withConsequence(std::string(LINE_BUSY_TEXT) + ": nothing was sent.", consequence);
            break;
        case WriteResult::ImageMismatch:
        case WriteResult::IdentityMismatch:
            report.status = WriteStatus::VerificationFailed;
            // A failed write may be tried again or undone from its record; a failed restore is
            // told that the earlier calibration is not back.
            report.text =
                record.kind == RecordKind::Restore ? RESTORE_FAILED_TEXT : VERIFICATION_FAILED_TEXT;
            break;
    }
    observer_.showStatusText("FAILED!");
}

// No record, no write: found out before the transmitter is touched.
RecordsStore* TransmitterWorkflow::storeForWrite(WriteReport& report, const char* consequence) {
    try {
        // A pointer, so that null can mean "refused, and the report says why". The store behind it
        // must stay alive until runWrite is done with it.
        return &records_();
    } catch (const RecordsError& error) {
        report.status = WriteStatus::RecordsUnavailable;
        report.text = withConsequence(error.what(), consequence);
        return nullptr;
    }
}

// Refuses in order of cost: first on the plan alone, then on the store, and only then by talking
// to the transmitter. Each helper that returns nothing has already filled in the report.
WriteReport TransmitterWorkflow::write(const IdentityRecord& linked, const WriteRequest& request) {
    WriteReport report;
    const WritePlan& plan = request.plan;
    if (!plan.makesModel) {
        report.status = WriteStatus::NotEnoughData;
        report.text = NOT_ENOUGH_DATA_TEXT;
        return report;
    }
    // Doubts stop the write only until they are accepted, whereas a table without a model is
    // refused whatever the operator says.
    if (!plan.doubts.empty() && !request.despiteDoubts) {
        report.status = WriteStatus::TableDoubtful;
        report.text = withConsequence(plan.doubtsMessage(), NOT_PROGRAMMED);
        return report;
    }
    RecordsStore* store = storeForWrite(report, NOT_PROGRAMMED);
    if (!store) return report;
    const std::optional<Found> found = readTransmitter(linked, report, NOT_PROGRAMMED);
    if (!found) return report;
    // Bytes 6 to 11 of the sensor ID are not the table's: they carry over
    // from the transmitter's own image.
    CalibrationImage image = found->image;
    // The plan's check ran on an empty image, this one runs on the image just read, so the result
    // is tested again. Exchanges have begun by now, so the status line shows the failure too.
    if (!buildCalibrationModel(plan.table, plan.sensorId, image)) {
        report.status = WriteStatus::NotEnoughData;
        report.text = NOT_ENOUGH_DATA_TEXT;
        finish("FAILED!");
        return report;
    }
    // Changed on a copy: found->identity has to stay as read, since it goes into the record as the
    // as-found side.
    IdentityRecord identity = found->identity;
    identity.setLastCalibrationDate(dayCountOf(request.date));
    identity.setLastCalibrationLaboratory(request.laboratory);
    // Found identity and image come first, those to be sent second; exchanging the pairs would
    // make a later restore write back the new calibration.
    CalibrationRecord record = writeRecordOf(found->identity, found->image, identity, image,
                                             plan.tableText, request.laboratory);
    // Replaces the details as a whole, so the captured rows and the accepted doubts have to be set
    // after it.
    record.details = request.details;
    // Rows captured from the reference instrument carry their scatter into
    // the record, where the certificate takes it as repeatability.
    record.details.capturedRows = capturedRowsOf(plan.table);
    // Empty when the table raised none; otherwise this point is reached only because despiteDoubts
    // was set.
    record.details.acceptedTableDoubts = plan.doubts;
    runWrite(*store, std::move(record), report, NOT_PROGRAMMED);
    return report;
}

// The record is tested three ways before the store or the line is used: it must hold an as-found
// image, be undamaged, and be of the linked transmitter. readTransmitter then checks that this
// transmitter is still the one on the Interface.
WriteReport TransmitterWorkflow::restore(const IdentityRecord& linked,
                                         const CalibrationRecord& source,
                                         std::uint16_t laboratory) {
    WriteReport report;
    if (!source.foundImage) {
        report.status = WriteStatus::NoAsFoundCalibration;
        report.text = "Record " + std::to_string(source.id) +
                      " holds no calibration as found on the transmitter.\rNothing was sent.";
        return report;
    }
    // Tested before the transmitter is compared, so a damaged record is reported as damaged and
    // not as belonging to another device.
    if (std::optional<std::string> damage = damagedRecordText(source)) {
        report.status = WriteStatus::NoAsFoundCalibration;
        report.text = *damage + "\rNothing was sent.";
        return report;
    }
    if (std::optional<std::string> refusal = restoreRefusal(source, linked)) {
        report.status = WriteStatus::NotOfThisRecord;
        report.text = std::move(*refusal);
        return report;
    }
    RecordsStore* store = storeForWrite(report, NOT_RESTORED);
    if (!store) return report;
    const std::optional<Found> found = readTransmitter(linked, report, NOT_RESTORED);
    if (!found) return report;
    // Built with the identity read a moment ago, not the one kept since linking.
    const RestoreContent content = *restoreContentOf(source, found->identity);
    // The restore's own record keeps the image it is about to replace, even a partly written one,
    // which is why cutOffLastWrite follows restoredFrom instead.
    runWrite(*store, restoreRecordOf(source, found->identity, found->image, content, laboratory),
             report, NOT_RESTORED);
    return report;
}

}  // namespace kaldra
