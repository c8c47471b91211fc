// Kaldra: the login gate first, then the main window.

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QTimer>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "app/login/login_form.h"
#include "app/main_window/main_window.h"
#include "app/shared/application_state.h"
#include "app/shared/dialog_service.h"
#include "login/login_table_file.h"
#include "platform/installation_files.h"
#include "platform/program_version.h"
#include "records/records_store.h"
#include "serial/port_listing.h"
#include "serial/system_line.h"
#include "workflow/event_loop_pause.h"
#include "workflow/exchange_worker.h"
#include "workflow/login_refusal_file.h"
#include "workflow/login_throttle.h"

namespace {

// One Interface of the calibration station: a port of its own.
class PlatformStationLine : public kaldra::StationLine {
public:
    kaldra::SerialLink& link() override { return line_.link(); }

private:
    kaldra::EventLoopPause pauses_;  // sleeps: the station's lines run off the window's thread
    kaldra::SystemLine line_{pauses_};
};

void showRefusal() {
    kaldra::QtDialogService dialogs;
    dialogs.message("You are not authorized to use the application.",
                    "Password Protected Application", kaldra::Buttons::Ok);
}

int runMainWindow(QApplication& application, kaldra::ApplicationState& state,
                  const kaldra::InstallationFiles& files) {
    kaldra::QtDialogService dialogs;
    kaldra::EventLoopPause pauses;
    // Before the window: the station's window waits for its work when it goes.
    kaldra::ThreadExchangeWorker stationWorker(QStringLiteral("Station exchanges"));
    kaldra::SystemLine line(pauses);
    // After the link, so that it is gone, its work finished, before the link.
    kaldra::ThreadExchangeWorker worker;
    // History's reads of the records, beside the exchanges, never in their way.
    kaldra::ThreadExchangeWorker recordsWorker(QStringLiteral("Records"));
    // The reference instrument's line runs beside the transmitter's, never
    // waiting for it.
    const std::unique_ptr<kaldra::SerialDevice> referenceDevice = kaldra::systemSerialDevice();
    kaldra::ThreadExchangeWorker referenceWorker(QStringLiteral("Reference instrument"));
    kaldra::TForm1 window({
        .state = state,
        .dialogs = dialogs,
        .pauses = pauses,
        .link = line.link(),
        .listPorts = [](std::vector<std::string>& list) { return kaldra::listComPorts(list); },
        .settingsFile = files.settingsFile,
        // Cancel in the Interface boxes ends the program once the handler returns.
        .terminate = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); },
        .recordsDatabase = files.recordsStore,
        .outcomeJournal = files.outcomeJournal,
        .stationKey = files.stationKey,
        .recordsGroupWritable = files.mode == kaldra::FileMode::Installed,
        .laboratoryProfile = files.laboratoryProfile,
        .worker = &worker,
        .recordsWorker = &recordsWorker,
        .referenceDevice = referenceDevice.get(),
        .referenceWorker = &referenceWorker,
        .stationLine = [] { return std::make_unique<PlatformStationLine>(); },
        .stationWorker = &stationWorker,
    });
    dialogs.setParent(&window);
    window.show();
    return application.exec();
}

// Every login attempt goes into the records store when it can be opened; a
// store out of reach does not keep a laboratory from logging in (its writes
// will say so). On a thread of its own: the login window stays alive while
// the store is reached.
// The login attempts may be the first thing the store is made for; they are
// signed like every row this station adds.
kaldra::RecordsAccess loginRecordsAccess(const kaldra::InstallationFiles& files) {
    kaldra::RecordsAccess access;
    access.stationKey = files.stationKey;
    if (files.mode == kaldra::FileMode::Installed)
        access.newFile = kaldra::RecordsAccess::NewFile::GroupWritable;
    return access;
}

void recordLoginAttempt(const kaldra::InstallationFiles& files, std::uint16_t laboratory,
                        bool accepted) {
    try {
        kaldra::RecordsStore store(kaldra::RecordsLocation::fromText(files.recordsStore), "kaldra",
                                   loginRecordsAccess(files));
        store.appendLoginAttempt(laboratory, accepted);
    } catch (const kaldra::RecordsError&) {
    }
}

// The password is checked in the laboratory's turn (login_throttle.h), its
// refusals counted beside the login table. A store out of reach holds no
// refusals to count, so it slows nobody on its own.
bool checkLoginInTurn(const kaldra::InstallationFiles& files, std::uint16_t laboratory,
                      const std::function<bool()>& check,
                      const std::function<void(const QString&)>& tell) {
    std::optional<kaldra::RecordsStore> store;
    try {
        store.emplace(kaldra::RecordsLocation::fromText(files.recordsStore), "kaldra",
                      loginRecordsAccess(files));
    } catch (const kaldra::RecordsError&) {
    }
    kaldra::EventLoopPause pauses;  // sleeps, on the worker
    const kaldra::LoginThrottle throttle{
        .refusalsFolder = kaldra::loginRefusalsFolder(files.loginTable),
        .store = store ? &*store : nullptr,
        .pauses = pauses,
    };
    // The notice names files by their bytes (QFile::encodeName).
    const auto notice = [&tell](const std::string& text) {
        tell(QFile::decodeName(QByteArray::fromStdString(text)));
    };
    try {
        return kaldra::checkLoginInTurn(throttle, laboratory, check, notice);
    } catch (const kaldra::RecordsError&) {
        // The store failed while its refusals were counted: the count beside
        // the login table still holds the attempt to its turn.
        const kaldra::LoginThrottle withoutStore{
            .refusalsFolder = throttle.refusalsFolder, .pauses = pauses};
        return kaldra::checkLoginInTurn(withoutStore, laboratory, check, notice);
    }
}

// Answered before any window system is needed, so they work without a display.
bool versionAsked(int argc, char* argv[]) {
    return argc == 2 && std::strcmp(argv[1], "--version") == 0;
}

bool helpAsked(int argc, char* argv[]) {
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

void printHelp() {
    std::cout << "usage: kaldra [--help | --version]\n"
                 "  Opens the Orvix Re-Calibrator window after the laboratory's login: find\n"
                 "  the Interface, link a transmitter, read, measure, edit, plot and write its\n"
                 "  calibration; History shows the calibration records and login attempts.\n"
                 "  --help     this text\n"
                 "  --version  the program's version\n"
                 "The window needs a display. kaldra-cli does the same work without one\n"
                 "(kaldra-cli --help); kaldra-cli paths says where the files are.\n";
}

}  // namespace

int main(int argc, char* argv[]) {
    if (helpAsked(argc, argv)) {
        printHelp();
        return 0;
    }
    if (versionAsked(argc, argv)) {
        std::cout << "kaldra " << kaldra::programVersion() << '\n';
        return 0;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kaldra"));
    QApplication::setFont(kaldra::programFont());
    // Ties the windows to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("kaldra"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kaldra.png")));
    try {
        kaldra::ApplicationState state;
        const kaldra::InstallationFiles files = kaldra::installationFiles();
        // The login window's attempts wait, are checked and are recorded
        // here, before their verdict is shown.
        kaldra::ThreadExchangeWorker loginRecords(QStringLiteral("Login records"));
        const kaldra::LoginAttempts attempts{
            .worker = &loginRecords,
            .throttle =
                [&files](std::uint16_t laboratory, const std::function<bool()>& check,
                         const std::function<void(const QString&)>& tell) {
                    return checkLoginInTurn(files, laboratory, check, tell);
                },
            .record = [files](std::uint16_t laboratory,
                              bool accepted) { recordLoginAttempt(files, laboratory, accepted); },
        };
        if (!kaldra::loginGate(kaldra::readLoginTable(files.loginTable), state.laboratoryNumber,
                               attempts)) {
            showRefusal();
            return 0;
        }
        runMainWindow(application, state, files);
    } catch (...) {
        showRefusal();
    }
    return 0;
}
