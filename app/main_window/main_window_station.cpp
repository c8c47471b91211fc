// The Station button: the calibration station's window, sharing the
// window's login, records store, laboratory profile and calibration details.

#include "app/main_window/main_window.h"
#include "records/records_store.h"
#include "report/certificate_issue.h"
#include "report/laboratory_profile.h"
#include "ui_main_window.h"

namespace kaldra {

ExchangeWorker& TForm1::stationWorker() {
    if (services_.stationWorker) return *services_.stationWorker;
    if (!inlineStationWorker_) inlineStationWorker_ = std::make_unique<InlineExchangeWorker>();
    return *inlineStationWorker_;
}

void TForm1::openStation() {
    if (!services_.stationLine) return;
    if (station_) {
        station_->show();
        station_->raise();
        station_->activateWindow();
        return;
    }
    // The profile as it stands when the station opens; without a readable
    // one (the box said why) the station writes, but issues nothing.
    const std::optional<LaboratoryProfile> profile = laboratoryProfile();
    std::function<IssuedCertificate(RecordsStore&, const CalibrationRecord&)> issue;
    if (profile)
        issue = [profile = *profile, separator = table_.decimalSeparator()](
                    RecordsStore& store, const CalibrationRecord& record) {
            return issueCertificate(store, record, profile, deviceTypeText(record.deviceType),
                                    separator);
        };
    station_ = new StationWindow(
        {
            .dialogs = services_.dialogs,
            .worker = stationWorker(),
            .laboratory = state_.laboratoryNumber,
            .today = services_.today,
            .listPorts = services_.listPorts,
            .newLine = services_.stationLine,
            .openRecords =
                [database = services_.recordsDatabase, journal = services_.outcomeJournal,
                 groupWritable = services_.recordsGroupWritable] {
                    RecordsAccess access;
                    access.outcomeJournal = journal;
                    if (groupWritable) access.newFile = RecordsAccess::NewFile::GroupWritable;
                    return std::make_unique<RecordsStore>(RecordsLocation::fromText(database),
                                                          "kaldra", access);
                },
            .detailsForWrite = [this] { return detailsForWrite(); },
            .issue = std::move(issue),
            .decimalSeparator = table_.decimalSeparator(),
            .reference = reference_,
        },
        this);
    station_->setAttribute(Qt::WA_DeleteOnClose);
    // The program may be waiting for the station's exchanges to end.
    connect(station_, &StationWindow::exchangesEnded, this, [this] { finishPendingClose(); });
    connect(station_, &StationWindow::runRequested, this,
            [this](const QStringList& ports) { guarded([&] { openRun(ports); }); });
    station_->show();
}

}  // namespace kaldra
