// The calibration run's window, opened from the station (which hands its
// ports over) or at start for a run that did not end. It shares the
// window's login, records store, laboratory profile and parties; the
// reference instrument's port is the run's while its window is open.

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimeZone>

#include "app/main_window/main_window.h"
#include "app/main_window/remembered_parties.h"
#include "app/run/run_resume.h"
#include "records/records_store.h"
#include "report/laboratory_profile.h"
#include "serial/system_line.h"
#include "ui_main_window.h"
#include "workflow/reference_session.h"

namespace kaldra {

namespace {

// Creates the run window from either a list of ports or the id of a stored run, and hands it its
// settings as values and callbacks. A second request while run_ is set only brings the existing
// window forward. offerUnfinishedRun searches the records on their worker, asks the operator in
// the completion callback and, on Yes, calls openRun with no ports and the id found. A reference
// session that was running is stopped when the window opens and started again when the window is
// destroyed.
QString defaultCertificateFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::currentPath() : documents;
}

}  // namespace

void TForm1::openRun(const QStringList& ports, std::optional<std::int64_t> resumeRun) {
    if (!services_.stationLine) return;
    if (run_) {
        run_->show();
        run_->raise();
        run_->activateWindow();
        return;
    }
    std::vector<std::string> entries;
    for (const QString& port : ports) entries.push_back(QFile::encodeName(port).toStdString());
    auto* window = new RunWindow(
        {
            .dialogs = services_.dialogs,
            .laboratory = state_.laboratoryNumber,
            .today = services_.today,
            .newLine = services_.stationLine,
            .newDevice = [] { return systemSerialDevice(); },
            .openRecords =
                [database = services_.recordsDatabase, journal = services_.outcomeJournal,
                 groupWritable = services_.recordsGroupWritable] {
                    // Captured by value, so opening the store reads nothing from the main window,
                    // unlike the two callbacks below that capture this.
                    RecordsAccess access;
                    access.outcomeJournal = journal;
                    if (groupWritable) access.newFile = RecordsAccess::NewFile::GroupWritable;
                    return std::make_unique<RecordsStore>(RecordsLocation::fromText(database),
                                                          "kaldra", access);
                },
            .settingsFile = services_.settingsFile,
            .laboratoryProfile = [this] { return laboratoryProfile(); },
            .parties = rememberedParties(services_.settingsFile),
            // Remembering them is a convenience; the run goes on without it.
            .rememberParties =
                [this](const CalibrationParties& parties) {
                    guarded([&] { rememberParties(services_.settingsFile, parties); });
                },
            .decimalSeparator = table_.decimalSeparator(),
            .certificateFolder = defaultCertificateFolder(),
        },
        entries, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Loaded before run_ is set and the reference stopped, so a run that fails to load leaves both
    // as they were.
    if (resumeRun && !window->loadRun(*resumeRun)) {
        // Deleted by hand: the window was never shown or closed, so WA_DeleteOnClose does not come
        // into play.
        delete window;
        return;
    }
    run_ = window;
    if (reference_ && reference_->running()) {
        reference_->stop();
        // Set only when a running session was stopped here; one that was idle beforehand is not
        // started when the window goes.
        referenceHandedOver_ = true;
    }
    // With this as the context object, the connection ends with the main window, and the handler
    // cannot run on it afterwards.
    connect(window, &QObject::destroyed, this, [this] {
        if (referenceHandedOver_ && reference_) reference_->start();
        referenceHandedOver_ = false;
    });
    window->show();
}

void TForm1::offerUnfinishedRun() {
    if (!services_.stationLine) return;
    // Shared because both callbacks may run after this function has returned: the first fills it,
    // the second reads it.
    auto offer = std::make_shared<std::optional<UnfinishedRun>>();
    recordsWorker().run(
        [this, offer] {
            try {
                *offer = newestUnfinishedRun(readableRecordsStore());
            } catch (const RecordsError&) {
                // Out of reach: nothing to offer now; the station offers it later.
            }
        },
        [this, offer](std::exception_ptr) {
            // Empty both when no unfinished run was found and when the records could not be read;
            // neither case shows a box.
            if (!*offer) return;
            if (services_.dialogs.message(resumeOfferText(**offer, QTimeZone::systemTimeZone()),
                                          QString::fromUtf8(RESUME_CAPTION),
                                          Buttons::YesNo) != Answer::Yes)
                return;
            guarded([&] { openRun({}, (*offer)->runId); });
        },
        this);
}

}  // namespace kaldra
