// The "Transmitter" group: linking, live measurement, the sensor ID, reading
// and writing the calibration; and the "Last Calibration" fields.

#include <QTimer>
#include <memory>

#include "app/main_window/main_window.h"
#include "app/main_window/remembered_parties.h"
#include "app/shared/dialog_service.h"
#include "calibration/calibration_file.h"
#include "calibration/calibration_model.h"
#include "calibration/image_decoding.h"
#include "platform/calibration_date.h"
#include "platform/single_byte_text.h"
#include "records/records_store.h"
#include "report/laboratory_profile.h"
#include "serial/pause_service.h"
#include "serial/serial_link.h"
#include "transmitter/outcome_texts.h"
#include "ui_main_window.h"
#include "workflow/exchange_runner.h"
#include "workflow/exchange_worker.h"
#include "workflow/reference_session.h"
#include "workflow/transmitter_session.h"
#include "workflow/user_interface_thread.h"

namespace kaldra {

namespace {

constexpr int STATUS_DISPLAY_MS = 2000;
constexpr int PROGRESS_FULL = 100;

constexpr const char* RESTORE_QUESTION =
    "Write back the calibration the transmitter had before this write?";
constexpr const char* RESTORE_CAPTION = "Restore the calibration";
constexpr const char* OVERDUE_CAPTION = "Reference standard overdue";

CalibrationDetails detailsFrom(const CalibrationParties& parties) {
    CalibrationDetails details;
    details.customer = parties.customer.toStdString();
    details.order = parties.order.toStdString();
    details.operatorName = parties.operatorName.toStdString();
    return details;
}

// Shows an exchange's progress on the window's labels and progress bar. The
// exchange runs on the worker; what it shows is handed to the window's
// thread, in order.
class WindowExchangeObserver : public ExchangeObserver {
public:
    WindowExchangeObserver(QObject& window, Ui::TForm1& form) : window_(window), form_(form) {}

    // The link state shows the labels and the bar while an exchange runs.
    void showLinkText(const std::string& text) override {
        show([&form = form_, text] { form.Label3->setText(QString::fromStdString(text)); });
    }
    void showStatusText(const std::string& text) override {
        show([&form = form_, text] { form.Label5->setText(QString::fromStdString(text)); });
    }
    void resetProgress() override {
        show([&form = form_] {
            form.ProgressBar1->setRange(0, PROGRESS_FULL);
            form.ProgressBar1->setValue(0);
        });
    }
    void stepProgress() override {
        show([&form = form_] {
            form.ProgressBar1->setValue(std::min(form.ProgressBar1->value() + 1, PROGRESS_FULL));
        });
    }

private:
    void show(std::function<void()> change) { showOnUserInterface(window_, std::move(change)); }

    QObject& window_;
    Ui::TForm1& form_;
};

}  // namespace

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
    struct Linking {
        LinkResult result = LinkResult::NoReply;
        IdentityRecord identity;
    };
    const auto linking = std::make_shared<Linking>();
    exchanges_->onLine(
        [&session = *session_, linking, observer = exchangeObserver()] {
            linking->result = session.link(*observer);
            linking->identity = session.identity();
        },
        [this, linking] { showLinkResult(linking->result, linking->identity); });
}

void TForm1::showLinkResult(LinkResult result, const IdentityRecord& identity) {
    identity_ = identity;
    linkedImage_.reset();
    // A port that has gone is closed when the exchange ends.
    if (result == LinkResult::InterfaceLost) return;
    view_.sensorIdShown = false;
    if (result != LinkResult::Linked) {
        ui_->Label3->setText(QString::fromStdString(linkOutcomeLabel(result)));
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
    checkForCutOffWrite();
}

// A transmitter whose last write was cut off may hold part of a calibration:
// the operator is told on linking, and may write back the one it had. The
// records are looked up on the records worker; a store out of reach says
// nothing here.
void TForm1::checkForCutOffWrite() {
    const auto found = std::make_shared<std::optional<CutOffWrite>>();
    recordsWorker().run(
        [this, found, serial = identity_.serialNumber()] {
            try {
                *found = cutOffLastWrite(readableRecordsStore(), serial);
            } catch (const RecordsError&) {
            }
        },
        [this, found, serial = identity_.serialNumber()](std::exception_ptr) {
            if (!*found || !state_.transmitterLinked || identity_.serialNumber() != serial) return;
            // Asked once the link's exchange has ended.
            QTimer::singleShot(0, this, [this, cutOff = **found] { offerCutOffRestore(cutOff); });
        },
        this);
}

void TForm1::offerCutOffRestore(const CutOffWrite& cutOff) {
    // Busy with another exchange, or unlinked meanwhile: asked on the next link.
    if (exchanges_->running() || !state_.transmitterLinked) return;
    const QString question = QString::fromStdString(cutOffWriteText(cutOff)) +
                             "\rWrite back the calibration it had before?";
    if (services_.dialogs.message(question, RESTORE_CAPTION, Buttons::YesNo) != Answer::Yes) return;
    if (restoreRefusal(cutOff.source, identity_)) return;
    beginRestore(cutOff.source, {});
}

void TForm1::unlinkTransmitter() {
    if (state_.measuring) stopMeasurement();
    exchanges_->send([&session = *session_] { session.unlink(); });
    // The fields were the unlinked transmitter's; they would pass for the next one's.
    clearLastCalibration();
    view_.deviceLabelShown = false;
    view_.sensorIdShown = false;
    state_.transmitterLinked = false;
    linkedImage_.reset();
    setState(state_.portOpen ? LinkState::PortOpen : LinkState::PortClosed);
}

void TForm1::showLastCalibration() {
    ui_->Edit4->setText(QString::number(identity_.lastCalibrationLaboratory()));
    ui_->Edit5->setText(calibrationDateText(identity_.lastCalibrationDate()));
}

void TForm1::clearLastCalibration() {
    ui_->Edit4->clear();
    ui_->Edit5->clear();
}

void TForm1::CheckBox1Click() {
    if (ui_->CheckBox1->isChecked())
        startMeasurement();
    else
        stopMeasurement();
}

void TForm1::startMeasurement() {
    if (exchanges_->running() || !state_.transmitterLinked) {
        // The box cannot start a measurement while the port is busy.
        const QSignalBlocker blocker(ui_->CheckBox1);
        ui_->CheckBox1->setChecked(false);
        return;
    }
    exchanges_->send([&session = *session_] { session.startMeasuring(); });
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
    if (reference_) reference_->clearCapacitance();
    if (view_.state == LinkState::Measuring) setState(LinkState::TransmitterLinked);
    // After a tick still under way, on the same worker.
    exchanges_->send([&session = *session_] { session.stopMeasuring(); });
}

// The tick's exchange runs on the worker: the operator types reference dew
// points into the table while the transmitter is measured, and not a key of
// that may wait for the line, let alone be lost. A tick that comes while the
// last one still runs is left out.
void TForm1::Timer1Timer() {
    if (!state_.measuring || exchanges_->running() || tickRunning_) return;
    tickRunning_ = true;
    const auto reading = std::make_shared<Measured>();
    worker().run([&session = *session_, reading] { *reading = session.measure(); },
                 [this, reading](std::exception_ptr error) { endMeasurementTick(*reading, error); },
                 this);
}

void TForm1::endMeasurementTick(const Measured& reading, std::exception_ptr error) {
    tickRunning_ = false;
    if (!error) {
        if (reading.picofarads) {
            measurement_ = reading.reply;
            ui_->Edit2->setText(QString::number(*reading.picofarads));
            liveReading_.goodReading(services_.timeOfDay());
            if (reference_) reference_->addCapacitance(*reading.picofarads);
            reportExchange(QString("Measured %1 pF").arg(*reading.picofarads));
        } else {
            // A missing or short reply: the field keeps the last good
            // reading, marked as not current.
            liveReading_.missedReading();
            reportExchange("No complete reply to the measurement");
        }
        showLiveReading();
    }
    // A port that has gone ends the measurement here, as it ends any exchange;
    // an exchange that started meanwhile finds it so at its own end.
    if (!exchanges_->running() && state_.portOpen && session_->interfaceLost())
        interfaceDisconnected();
    if (error) guarded([error] { std::rethrow_exception(error); });
    finishPendingClose();
}

// Only a current reading is captured as a reference point.
void TForm1::BitBtn2Click() {
    if (!liveReading_.isCurrent()) {
        services_.dialogs.message(liveReading_.captureRefusal(), CAPTURE_REFUSED_CAPTION,
                                  Buttons::Ok);
        return;
    }
    if (reference_) {
        captureFromReference(table_.currentRow(), true);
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

// On the worker: the records store lives there too.
RecordsOnDemand TForm1::recordsForExchanges() {
    return [this]() -> RecordsStore& { return recordsStore(); };
}

std::function<bool()> TForm1::stopOfExchanges() {
    return [this] { return exchanges_->stopRequested(); };
}

std::shared_ptr<ExchangeObserver> TForm1::exchangeObserver() {
    return std::make_shared<WindowExchangeObserver>(*this, *ui_);
}

void TForm1::readCalibration() {
    if (!state_.transmitterLinked) return;
    if (state_.measuring) stopMeasurement();
    setState(LinkState::ReadingOrWriting);
    const auto report = std::make_shared<ReadReport>();
    exchanges_->onLine(
        [this, report, laboratory = state_.laboratoryNumber, observer = exchangeObserver()] {
            *report = session_->read(*observer, recordsForExchanges(), laboratory);
        },
        [this, report] { showReadReport(*report); });
}

void TForm1::showReadReport(const ReadReport& report) {
    showRecordsReachable();
    // A port that has gone is closed, and said so, when the exchange ends.
    if (report.status == ReadStatus::InterfaceLost) return;
    if (report.status != ReadStatus::Loaded) {
        reportExchange("Read failed");
        services_.dialogs.message(
            QString::fromStdString(report.failureText) + "\rThe table was not changed.", "",
            Buttons::Ok);
        setState(LinkState::TransmitterLinked);
        return;
    }
    if (report.notRecordedText)
        services_.dialogs.message(QString::fromStdString(*report.notRecordedText), "", Buttons::Ok);
    deviceImage_ = report.image;
    linkedImage_ = report.image;
    // Rows edited before the read come back with one undo.
    loadTable("Read", [this] { setSensorIdText(decodeImageIntoTable(deviceImage_, table_)); });
    reportExchange("Read: calibration loaded");
    // The outcome stays in view a moment, the port still held.
    PauseService& pauses = services_.pauses;
    exchanges_->onLine([&pauses] { pauses.pause(STATUS_DISPLAY_MS); },
                       [this, rowBreakingOrder = report.rowBreakingOrder] {
                           view_.sensorIdShown = true;
                           // Loaded as it is, but the operator learns that it does not
                           // hold together.
                           if (rowBreakingOrder)
                               services_.dialogs.message(
                                   QString::fromStdString(rowBreakingOrderText(*rowBreakingOrder)),
                                   "Calibration out of order", Buttons::Ok);
                           setState(LinkState::TransmitterLinked);
                       });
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
    if (exchanges_->running()) return;
    const std::optional<std::string> sensorId = sensorIdBytes("Device not programmed.");
    if (!sensorId) return;
    // Worked out once, before anything is asked; the write takes the table
    // as it was when Write was pressed, while the operator may go on editing.
    const auto plan = std::make_shared<const WritePlan>(planWrite(table_, *sensorId));
    // The table must make a model before the transmitter is touched.
    if (!plan->makesModel) {
        services_.dialogs.message(NOT_ENOUGH_DATA_TEXT, "", Buttons::Ok);
        return;
    }
    // A table that cannot be a sensor's calibration is written only when the
    // operator says so twice; the record and certificate then name its doubts.
    const bool doubtful = !plan->doubts.empty();
    if (doubtful && !writeDespiteDoubts(*plan)) return;
    if (services_.dialogs.message("Are you sure?", "The old data will be erased!",
                                  Buttons::YesNo) != Answer::Yes)
        return;
    const std::optional<CalibrationDetails> details = detailsForWrite();
    if (!details) return;
    exchange(
        [this, plan, details = *details, doubtful] { writeCalibration(plan, details, doubtful); });
}

bool TForm1::writeDespiteDoubts(const WritePlan& plan) {
    const QString question = QString::fromStdString(plan.doubtsMessage()) + "\rWrite it anyway?";
    return services_.dialogs.message(question, TABLE_DOUBTS_CAPTION, Buttons::YesNoDefaultNo) ==
           Answer::Yes;
}

// The conditions are the profile's as they stand now: a certificate made
// later states the reference this write was made with.
std::optional<CalibrationDetails> TForm1::detailsForWrite() {
    const std::optional<LaboratoryProfile> profile = laboratoryProfile();
    if (!profile) return std::nullopt;
    CalibrationDetails conditions;
    takeConditionsForWrite(*profile, services_.today(), conditions);
    if (conditions.referenceOverdue && !referenceMayBeUsed(*profile)) return std::nullopt;
    const std::optional<CalibrationParties> parties =
        services_.dialogs.calibrationParties(rememberedParties(services_.settingsFile));
    if (!parties) return std::nullopt;
    // Remembering them is a convenience; the write goes on without it.
    guarded([&] { rememberParties(services_.settingsFile, *parties); });
    CalibrationDetails details = detailsFrom(*parties);
    details.conditions = conditions.conditions;
    details.referenceOverdue = conditions.referenceOverdue;
    return details;
}

// A reference past its calibration date makes the certificate's
// traceability doubtful; the operator decides, and the record keeps that.
// Return answers No: only a deliberate Yes lets such a write go ahead.
bool TForm1::referenceMayBeUsed(const LaboratoryProfile& profile) {
    const QString question =
        QString::fromStdString(overdueReferenceText(profile.conditions)) + "\rWrite anyway?";
    return services_.dialogs.message(question, OVERDUE_CAPTION, Buttons::YesNoDefaultNo) ==
           Answer::Yes;
}

void TForm1::writeCalibration(std::shared_ptr<const WritePlan> plan,
                              const CalibrationDetails& details, bool despiteDoubts) {
    if (state_.writing) return;
    if (state_.measuring) stopMeasurement();
    exchanges_->holdWriting(state_.writing, [this] { setState(LinkState::TransmitterLinked); });
    setState(LinkState::ReadingOrWriting);
    const auto report = std::make_shared<WriteReport>();
    exchanges_->onLine(
        [this, report, plan, details, despiteDoubts, laboratory = state_.laboratoryNumber,
         today = services_.today(), observer = exchangeObserver()] {
            *report = session_->write(*observer, recordsForExchanges(),
                                      {*plan, laboratory, today, details, despiteDoubts},
                                      stopOfExchanges());
        },
        [this, report] {
            if (report->record) deviceImage_ = *report->record->sentImage;
            showWriteReport(*report, "Write");
            showRecordsReachable();
            if (report->restorePossible()) offerRestore(*report->record);
        });
}

// After a failed verification: the calibration the transmitter held before
// the write, identity bytes 0 to 63 and image unchanged, written back and
// verified like any write, and recorded as a restore.
void TForm1::offerRestore(const CalibrationRecord& write) {
    if (services_.dialogs.message(RESTORE_QUESTION, RESTORE_CAPTION, Buttons::YesNo) != Answer::Yes)
        return;
    startRestore(write);
}

// Part of a running exchange, in the writing state.
void TForm1::startRestore(const CalibrationRecord& source, std::function<void()> afterwards) {
    const auto report = std::make_shared<WriteReport>();
    exchanges_->onLine(
        [this, report, source, laboratory = state_.laboratoryNumber,
         observer = exchangeObserver()] {
            *report = session_->restore(*observer, recordsForExchanges(), source, laboratory,
                                        stopOfExchanges());
        },
        [this, report, afterwards = std::move(afterwards)] {
            showWriteReport(*report, "Restore");
            showRecordsReachable();
            if (afterwards) afterwards();
        });
}

// What a write or restore came to: the fields of the transmitter it verified,
// or a box that says why it did not. A transmitter found swapped leaves the
// link as it is until the operator connects again.
void TForm1::showWriteReport(const WriteReport& report, const QString& operation) {
    if (report.identity) identity_ = *report.identity;
    // A write that went out and did not verify leaves the transmitter's
    // calibration unknown.
    if (report.written)
        linkedImage_ = report.verified() && report.record ? report.record->sentImage : std::nullopt;
    showWriteOutcome(report, operation);
    if (report.written == WriteResult::LineBusy)
        reportExchange(operation + ": nothing sent, the line never went quiet");
    else if (report.written)
        reportExchange(operation +
                       (report.verified() ? ": verification O.K." : ": verification failed"));
    switch (report.status) {
        case WriteStatus::Verified: {
            // The outcome stays in view a moment, the port still held.
            PauseService& pauses = services_.pauses;
            exchanges_->onLine([&pauses] { pauses.pause(STATUS_DISPLAY_MS); },
                               [this] { showLastCalibration(); });
            break;
        }
        case WriteStatus::InterfaceLost:
            // The port is closed and the operator told once the exchange ends.
            if (report.lostDuringWrite()) {
                exchanges_->writeCutOff();
                writeCutOffUntold_ = true;
            }
            break;
        default:
            services_.dialogs.message(QString::fromStdString(report.text), "", Buttons::Ok);
            break;
    }
    showOutcomeNotRecorded(report.outcomeNotRecorded);
}

// From the History dialog: the calibration a record found on this transmitter
// (a write's as-found calibration, or the image of a read), written back once
// the operator confirms. Only to the transmitter the record is of.
bool TForm1::restoreFromHistory(const CalibrationRecord& record) {
    if (exchanges_->running() || !state_.transmitterLinked) return false;
    if (const std::optional<std::string> refusal = restoreRefusal(record, identity_)) {
        services_.dialogs.message(QString::fromStdString(*refusal), RESTORE_CAPTION, Buttons::Ok);
        return false;
    }
    const QString question =
        record.kind == RecordKind::Read
            ? QString("Write back the calibration read in record %1?").arg(record.id)
            : QString("Write back the calibration the transmitter had before record %1?")
                  .arg(record.id);
    if (services_.dialogs.message(question, "The old data will be erased!", Buttons::YesNo) !=
        Answer::Yes)
        return false;
    beginRestore(record, [this] { showHistoryAgain(); });
    return true;
}

// A restore the operator asked for, in the writing state.
void TForm1::beginRestore(const CalibrationRecord& source, std::function<void()> afterwards) {
    exchange([this, source, afterwards = std::move(afterwards)] {
        if (state_.measuring) stopMeasurement();
        exchanges_->holdWriting(state_.writing, [this] { setState(LinkState::TransmitterLinked); });
        setState(LinkState::ReadingOrWriting);
        startRestore(source, afterwards);
    });
}

// Shown once the exchange has ended and Label5 has given way, until the
// next exchange; the whole of a failure's text is its tooltip.
void TForm1::showWriteOutcome(const WriteReport& report, const QString& operation) {
    if (report.status == WriteStatus::InterfaceLost) return;  // the port is closed
    const QString outcome = report.verified() ? "Verification O.K."
                            : report.status == WriteStatus::VerificationFailed
                                ? "Verification failed"
                                : "Nothing written";
    const QString text =
        QString("%1 %2: %3").arg(services_.timeOfDay().toString("HH:mm:ss"), operation, outcome);
    QLabel& label = *ui_->OutcomeLabel;
    label.setText(label.fontMetrics().elidedText(text, Qt::ElideRight, label.width()));
    label.setToolTip(report.text.empty() ? text
                                         : text + "\n" + QString::fromStdString(report.text));
    view_.outcomeShown = true;
    applyLinkView();
}

void TForm1::forgetWriteOutcome() {
    view_.outcomeShown = false;
    ui_->OutcomeLabel->clear();
    ui_->OutcomeLabel->setToolTip(QString());
    applyLinkView();
}

void TForm1::showOutcomeNotRecorded(const std::optional<std::string>& error) {
    if (error) services_.dialogs.message(QString::fromStdString(*error), "", Buttons::Ok);
}

}  // namespace kaldra
