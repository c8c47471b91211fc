// The "Transmitter" group: linking, live measurement, the sensor ID, reading
// and writing the calibration; and the "Last Calibration" fields.

#include <QCoreApplication>
#include <QTimer>

#include "app/dialog_service.h"
#include "app/main_window.h"
#include "calibration/calibration_file.h"
#include "calibration/calibration_model.h"
#include "calibration/image_decoding.h"
#include "platform/calibration_date.h"
#include "platform/single_byte_text.h"
#include "recording/recorded_operations.h"
#include "records/records_store.h"
#include "serial/pause_service.h"
#include "serial/serial_link.h"
#include "transmitter/transmitter_operations.h"
#include "ui_main_window.h"

namespace kaldra {

namespace {

constexpr int STATUS_DISPLAY_MS = 2000;
constexpr int PROGRESS_FULL = 100;

constexpr const char* RESTORE_QUESTION =
    "Write back the calibration the transmitter had before this write?";
constexpr const char* RESTORE_CAPTION = "Restore the calibration";
constexpr const char* RESTORE_FAILED_TEXT =
    "Restoring failed!\rThe transmitter does not hold the calibration it had before the write.";
constexpr const char* AS_FOUND_READ_FAILED_TEXT =
    "Reading failed: the transmitter did not send its whole calibration.\rDevice not programmed.";
constexpr const char* NOT_ASKED_FOR_TEXT = ": the calibration was not asked for.";

// Shows an exchange's progress on the window's labels and progress bar.
class WindowExchangeObserver : public ExchangeObserver {
public:
    explicit WindowExchangeObserver(Ui::TForm1& form) : form_(form) {}

    // The link state shows the labels and the bar while an exchange runs.
    void showLinkText(const std::string& text) override {
        form_.Label3->setText(QString::fromStdString(text));
    }
    void showStatusText(const std::string& text) override {
        form_.Label5->setText(QString::fromStdString(text));
    }
    void resetProgress() override {
        form_.ProgressBar1->setRange(0, PROGRESS_FULL);
        form_.ProgressBar1->setValue(0);
    }
    void stepProgress() override {
        form_.ProgressBar1->setValue(std::min(form_.ProgressBar1->value() + 1, PROGRESS_FULL));
    }
    void processMessages() override { QCoreApplication::processEvents(); }

private:
    Ui::TForm1& form_;
};

}  // namespace

LinkState TForm1::restingState() const {
    if (state_.measuring) return LinkState::Measuring;
    if (state_.transmitterLinked) return LinkState::TransmitterLinked;
    return state_.portOpen ? LinkState::PortOpen : LinkState::PortClosed;
}

void TForm1::Connectdevice1Click() {
    exchange([this] {
        if (!state_.transmitterLinked) {
            linkTransmitter();
            return;
        }
        unlinkTransmitter();
        view_.lastCalibrationShown = false;
        applyLinkView();
    });
}

void TForm1::linkTransmitter() {
    if (services_.dialogs.message("Connect Transmitter to Interface\rand immediately press OK.",
                                  "Linking with the transmitter", Buttons::OkCancel) != Answer::Ok)
        return;
    setState(LinkState::Linking);
    WindowExchangeObserver observer(*ui_);
    // Whatever answers now may be another transmitter.
    transmitterImage_.reset();
    const LinkResult result = kaldra::linkTransmitter(services_.link, identity_, observer);
    // A port that has gone is closed when the exchange ends.
    if (result == LinkResult::InterfaceLost) return;
    view_.sensorIdShown = false;
    if (result != LinkResult::Linked) {
        ui_->Label3->setText(result == LinkResult::UnknownDevice ? "Unknown Device"
                             : result == LinkResult::LineBusy    ? LINE_BUSY_TEXT
                                                                 : "No reply from the transmitter");
        view_.deviceLabelShown = true;
        state_.transmitterLinked = false;
        setState(LinkState::PortOpen);
        reportExchange("Link: " + ui_->Label3->text());
        return;
    }
    ui_->Label3->setText(QString::fromStdString(*deviceTypeName(identity_.deviceType())));
    ui_->Edit3->setText(QString::number(identity_.serialNumber()));
    showLastCalibration();
    view_.deviceLabelShown = false;
    view_.lastCalibrationShown = true;
    state_.transmitterLinked = true;
    setState(LinkState::TransmitterLinked);
    reportExchange("Transmitter linked");
}

void TForm1::unlinkTransmitter() {
    if (state_.measuring) stopMeasurement();
    view_.deviceLabelShown = false;
    view_.sensorIdShown = false;
    state_.transmitterLinked = false;
    setState(state_.portOpen ? LinkState::PortOpen : LinkState::PortClosed);
}

void TForm1::showLastCalibration() {
    ui_->Edit4->setText(QString::number(identity_.lastCalibrationLaboratory()));
    ui_->Edit5->setText(calibrationDateText(identity_.lastCalibrationDate()));
}

void TForm1::CheckBox1Click() {
    if (ui_->CheckBox1->isChecked())
        startMeasurement();
    else
        stopMeasurement();
}

void TForm1::startMeasurement() {
    if (exchangeRunning_ || !state_.transmitterLinked) {
        // The box cannot start a measurement while the port is busy.
        const QSignalBlocker blocker(ui_->CheckBox1);
        ui_->CheckBox1->setChecked(false);
        return;
    }
    kaldra::startMeasurement(services_.link);
    liveReading_.startMeasurement();
    showLiveReading();
    state_.measuring = true;
    setState(LinkState::Measuring);  // shows the reading, starts Timer1
}

// When another operation stops a running measurement, unticking the box runs
// this once more, nested, so the stop command goes out twice; the transmitter
// has always been sent it that way.
void TForm1::stopMeasurement() {
    ui_->Edit2->hide();
    ui_->Label4->hide();
    ui_->BitBtn2->hide();
    ui_->CheckBox1->setChecked(false);
    timer1_->stop();
    state_.measuring = false;
    if (view_.state == LinkState::Measuring) setState(LinkState::TransmitterLinked);
    kaldra::stopMeasurement(services_.link);
}

void TForm1::Timer1Timer() {
    if (!state_.measuring) return;
    exchange([this] {
        if (const auto picofarads = measure(services_.link, measurement_)) {
            ui_->Edit2->setText(QString::number(*picofarads));
            liveReading_.goodReading(services_.timeOfDay());
            reportExchange(QString("Measured %1 pF").arg(*picofarads));
        } else {
            // A missing or short reply: the field keeps the last good
            // reading, marked as not current.
            liveReading_.missedReading();
            reportExchange("No complete reply to the measurement");
        }
        showLiveReading();
    });
}

// Only a current reading is captured as a reference point.
void TForm1::BitBtn2Click() {
    if (!liveReading_.isCurrent()) {
        services_.dialogs.message(liveReading_.captureRefusal(), CAPTURE_REFUSED_CAPTION,
                                  Buttons::Ok);
        return;
    }
    editTable("Capture", [this] {
        table_.setCellText(CalibrationTable::CAPACITANCE_COLUMN, table_.currentRow(),
                           singleByteBytesOrQuestionMark(ui_->Edit2->text()));
    });
}

void TForm1::Edit1Enter() {
    const Answer answer =
        services_.dialogs.message("Are you sure you want to change the Sensor ID?",
                                  "Changing the Sensor ID.", Buttons::YesNo);
    ui_->Edit1->setReadOnly(answer != Answer::Yes);
}

void TForm1::Edit1Exit() {
    ui_->Edit1->setReadOnly(false);
}

void TForm1::ReadData1Click() {
    exchange([this] { readCalibration(); });
}

void TForm1::readCalibration() {
    if (!state_.transmitterLinked) return;
    if (state_.measuring) stopMeasurement();
    setState(LinkState::ReadingOrWriting);
    WindowExchangeObserver observer(*ui_);
    CalibrationImage received = deviceImage_;
    const ReadResult result = readCalibrationImage(services_.link, received, observer);
    if (result == ReadResult::InterfaceLost) return;
    const bool fits = received.segmentCount() <= CalibrationImage::MAX_SEGMENTS;
    if (result == ReadResult::Loaded) {
        transmitterImage_ = received;
        recordRead(received);
    }
    if (result == ReadResult::Loaded && fits) {
        deviceImage_ = received;
        // Rows edited before the read come back with one undo.
        loadTable("Read", [this] { setSensorIdText(decodeImageIntoTable(deviceImage_, table_)); });
        reportExchange("Read: calibration loaded");
        observer.showStatusText("Data loaded.");
        observer.processMessages();
        services_.pauses.pause(STATUS_DISPLAY_MS);
        view_.sensorIdShown = true;
        // Loaded as it is, but the operator learns that it does not hold
        // together.
        if (const std::optional<int> row = rowBreakingOrder(deviceImage_))
            services_.dialogs.message(QString::fromStdString(rowBreakingOrderText(*row)),
                                      "Calibration out of order", Buttons::Ok);
    } else {
        reportExchange("Read failed");
        observer.showStatusText("FAILED!");
        observer.processMessages();
        QString text;
        if (result == ReadResult::Loaded)
            text = QString(
                       "The transmitter's calibration holds %1 segments; the table has room "
                       "for %2.")
                       .arg(received.segmentCount())
                       .arg(CalibrationImage::MAX_SEGMENTS);
        else if (result == ReadResult::LineBusy)
            text = QString(LINE_BUSY_TEXT) + NOT_ASKED_FOR_TEXT;
        else
            text = "Reading failed: the transmitter did not send its whole calibration.";
        services_.dialogs.message(text + "\rThe table was not changed.", "", Buttons::Ok);
    }
    setState(LinkState::TransmitterLinked);
}

// A read that the records cannot take is still shown: only writes depend on
// their records.
void TForm1::recordRead(const CalibrationImage& image) {
    try {
        recordsStore().append(readRecordOf(identity_, image, state_.laboratoryNumber));
    } catch (const RecordsError& error) {
        services_.dialogs.message(errorText(error), "", Buttons::Ok);
    }
}

RecordsStore& TForm1::recordsStore() {
    if (!records_)
        records_ = std::make_unique<RecordsStore>(
            RecordsLocation::fromText(services_.recordsDatabase), "kaldra");
    return *records_;
}

std::optional<std::string> TForm1::sensorIdBytes(const QString& consequence) {
    std::optional<std::string> bytes = singleByteBytes(ui_->Edit1->text());
    if (!bytes) {
        services_.dialogs.message(
            QString("The Sensor ID may hold only single-byte characters (ISO 8859-1); \"%1\" "
                    "is not one.\r%2")
                .arg(firstCharacterWithoutByte(ui_->Edit1->text()), consequence),
            "Sensor ID", Buttons::Ok);
    }
    return bytes;
}

bool TForm1::buildCalibrationModel(int mode) {
    CalibrationImage& target = mode == 0 ? deviceImage_ : simulationImage_;
    // The simulation image never leaves the program, so a character without
    // a byte may stand in as "?" there; a write refuses it beforehand.
    return kaldra::buildCalibrationModel(table_, sensorIdText(), target);
}

void TForm1::Program1Click() {
    // The image must not change under a write that is sending or verifying it.
    if (exchangeRunning_) return;
    if (services_.dialogs.message("Are you sure?", "The old data will be erased!",
                                  Buttons::YesNo) != Answer::Yes)
        return;
    const std::optional<std::string> sensorId = sensorIdBytes("Device not programmed.");
    if (!sensorId) return;
    // The table must make a model before the transmitter is touched; the model
    // written is built later, on the transmitter's own image.
    CalibrationImage scratch = deviceImage_;
    if (!kaldra::buildCalibrationModel(table_, *sensorId, scratch)) {
        services_.dialogs.message("Not enough data!\rDevice not programmed.", "", Buttons::Ok);
        return;
    }
    exchange([this, &sensorId] { writeCalibration(*sensorId); });
}

// The image of the linked transmitter, read now unless it was read (or
// written and verified) since it was linked: the as-found copy for the
// records and the base of the new model. Shown like a read, not put in the table.
bool TForm1::readAsFound(ExchangeObserver& observer) {
    if (transmitterImage_) return true;
    CalibrationImage received;
    const ReadResult result = readCalibrationImage(services_.link, received, observer);
    // A port that has gone is closed, and said so, when the exchange ends.
    if (result == ReadResult::InterfaceLost) return false;
    if (result != ReadResult::Loaded) {
        observer.showStatusText("FAILED!");
        observer.processMessages();
        services_.dialogs.message(
            result == ReadResult::LineBusy
                ? QString(LINE_BUSY_TEXT) + NOT_ASKED_FOR_TEXT + "\rDevice not programmed."
                : QString(AS_FOUND_READ_FAILED_TEXT),
            "", Buttons::Ok);
        return false;
    }
    transmitterImage_ = received;
    return true;
}

void TForm1::writeCalibration(const std::string& sensorId) {
    if (state_.writing) return;
    RecordsStore* store = nullptr;
    try {
        store = &recordsStore();
    } catch (const RecordsError& error) {
        services_.dialogs.message(errorText(error) + "\rDevice not programmed.", "", Buttons::Ok);
        return;
    }
    if (state_.measuring) stopMeasurement();
    state_.writing = true;
    setState(LinkState::ReadingOrWriting);
    WindowExchangeObserver observer(*ui_);
    if (readAsFound(observer)) {
        const IdentityRecord foundIdentity = identity_;
        deviceImage_ = *transmitterImage_;
        kaldra::buildCalibrationModel(table_, sensorId, deviceImage_);
        identity_.setLastCalibrationDate(dayCountOf(services_.today()));
        identity_.setLastCalibrationLaboratory(state_.laboratoryNumber);
        CalibrationRecord record =
            writeRecordOf(foundIdentity, *transmitterImage_, identity_, deviceImage_,
                          calibrationFileText(table_, sensorId), state_.laboratoryNumber);
        try {
            const RecordedWrite write = recordedWrite(*store, services_.link, record, observer);
            record.id = write.recordId;
            reportExchange(write.result == WriteResult::Verified ? "Write: verification O.K."
                           : write.result == WriteResult::LineBusy
                               ? "Write: nothing sent, the line never went quiet"
                               : "Write: verification failed");
            if (write.result == WriteResult::Verified) {
                transmitterImage_ = deviceImage_;
                observer.showStatusText("Verification O.K.");
                observer.processMessages();
                services_.pauses.pause(STATUS_DISPLAY_MS);
                showLastCalibration();
                showOutcomeNotRecorded(write.outcomeError);
            } else if (write.result == WriteResult::LineBusy) {
                // Nothing was sent: the transmitter keeps its identity.
                identity_ = foundIdentity;
                observer.showStatusText("FAILED!");
                services_.dialogs.message(
                    QString(LINE_BUSY_TEXT) + ": nothing was sent.\rDevice not programmed.", "",
                    Buttons::Ok);
                showOutcomeNotRecorded(write.outcomeError);
            } else if (write.result == WriteResult::InterfaceLost) {
                // The port is closed and the operator told once the exchange ends.
                transmitterImage_.reset();
                observer.showStatusText("FAILED!");
                showOutcomeNotRecorded(write.outcomeError);
            } else {
                transmitterImage_.reset();
                observer.showStatusText("FAILED!");
                services_.dialogs.message("Verification failed!\rTry again.", "", Buttons::Ok);
                showOutcomeNotRecorded(write.outcomeError);
                offerRestore(record, observer);
            }
        } catch (const RecordsError& error) {
            // Nothing was sent: the transmitter keeps its identity.
            identity_ = foundIdentity;
            observer.showStatusText("FAILED!");
            services_.dialogs.message(errorText(error) + "\rDevice not programmed.", "",
                                      Buttons::Ok);
        }
    }
    state_.writing = false;
    setState(LinkState::TransmitterLinked);
}

// After a failed verification: the calibration the transmitter held before
// the write, identity bytes 0 to 63 and image unchanged, written back and
// verified like any write, and recorded as a restore.
void TForm1::offerRestore(const CalibrationRecord& write, ExchangeObserver& observer) {
    if (services_.dialogs.message(RESTORE_QUESTION, RESTORE_CAPTION, Buttons::YesNo) !=
        Answer::Yes)
        return;
    writeBackCalibration(write, std::nullopt, observer);
}

// Writes the calibration `source` found on a transmitter back to the linked
// one, verified like any write and recorded as a restore. foundImage: the
// linked transmitter's image read just before, when there is one.
void TForm1::writeBackCalibration(const CalibrationRecord& source,
                                  const std::optional<CalibrationImage>& foundImage,
                                  ExchangeObserver& observer) {
    const std::optional<RestoreContent> content = restoreContentOf(source, identity_);
    if (!content) return;
    try {
        const RecordedWrite restore = recordedWrite(
            recordsStore(), services_.link,
            restoreRecordOf(source, identity_, foundImage, *content, state_.laboratoryNumber),
            observer);
        reportExchange(restore.result == WriteResult::Verified ? "Restore: verification O.K."
                       : restore.result == WriteResult::LineBusy
                           ? "Restore: nothing sent, the line never went quiet"
                           : "Restore: verification failed");
        if (restore.result == WriteResult::Verified) {
            identity_ = content->identity;
            transmitterImage_ = content->image;
            observer.showStatusText("Verification O.K.");
            observer.processMessages();
            services_.pauses.pause(STATUS_DISPLAY_MS);
            showLastCalibration();
        } else {
            transmitterImage_.reset();
            observer.showStatusText("FAILED!");
            if (restore.result == WriteResult::LineBusy)
                services_.dialogs.message(QString(LINE_BUSY_TEXT) +
                                              ": nothing was sent.\rThe calibration was not "
                                              "restored.",
                                          "", Buttons::Ok);
            else if (restore.result != WriteResult::InterfaceLost)
                services_.dialogs.message(RESTORE_FAILED_TEXT, "", Buttons::Ok);
        }
        showOutcomeNotRecorded(restore.outcomeError);
    } catch (const RecordsError& error) {
        services_.dialogs.message(errorText(error) + "\rThe calibration was not restored.", "",
                                  Buttons::Ok);
    }
}

// From the History dialog: the calibration a record found on this transmitter
// (a write's as-found calibration, or the image of a read), written back once
// the operator confirms. Only to the transmitter the record is of.
void TForm1::restoreFromHistory(const CalibrationRecord& record) {
    if (exchangeRunning_ || !state_.transmitterLinked) return;
    if (record.serialNumber != identity_.serialNumber()) {
        services_.dialogs.message(
            QString("Record %1 is of the transmitter with serial number %2; the linked "
                    "transmitter has serial number %3.\rNothing was sent.")
                .arg(record.id)
                .arg(record.serialNumber)
                .arg(identity_.serialNumber()),
            RESTORE_CAPTION, Buttons::Ok);
        return;
    }
    const QString question =
        record.kind == RecordKind::Read
            ? QString("Write back the calibration read in record %1?").arg(record.id)
            : QString("Write back the calibration the transmitter had before record %1?")
                  .arg(record.id);
    if (services_.dialogs.message(question, "The old data will be erased!", Buttons::YesNo) !=
        Answer::Yes)
        return;
    exchange([&] {
        if (state_.measuring) stopMeasurement();
        state_.writing = true;
        setState(LinkState::ReadingOrWriting);
        WindowExchangeObserver observer(*ui_);
        if (readAsFound(observer)) writeBackCalibration(record, transmitterImage_, observer);
        state_.writing = false;
        setState(LinkState::TransmitterLinked);
    });
}

void TForm1::showOutcomeNotRecorded(const std::optional<std::string>& error) {
    if (error)
        services_.dialogs.message(
            QString::fromStdString(*error) + "\rThe outcome of the write was not recorded.", "",
            Buttons::Ok);
}

}  // namespace kaldra
