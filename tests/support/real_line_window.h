#pragma once
// The window as the program builds it, against kaldra-sim on its
// pseudo-terminal in real time, with its exchanges on a worker thread: what
// only a real line and a real second thread show. The settings file names the
// simulator's terminal, so Open Port opens it without a search. Tests and
// benchmarks of the window on a real line all start from here.

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window/main_window.h"
#include "app/shared/application_state.h"
#include "app/shared/dialog_service.h"
#include "serial/posix_serial_device.h"
#include "serial/serial_link.h"
#include "tests/support/event_wait.h"
#include "tests/support/simulator_process.h"
#include "workflow/event_loop_pause.h"
#include "workflow/exchange_worker.h"

namespace kaldra::testing {

struct RealLineSetup {
    std::vector<std::string> simulatorArguments{};
    // Lines of the settings file after the port's.
    std::string settings{};
    // The records store; empty: Kaldra-records.sqlite in the window's folder.
    QString recordsDatabase{};
    std::uint16_t laboratoryNumber = 7;
    // Exchanges, and the reads of the records, on worker threads, as the
    // program runs them; otherwise on the user-interface thread, as before
    // the workers.
    bool onWorker = true;
    // Runs the exchanges in place of `worker` (a benchmark's, that times the
    // work it hands on to it); nothing: `worker`.
    ExchangeWorker* exchangeWorker = nullptr;
};

class WindowOnRealLine {
public:
    // Starts the simulator and makes the window, not yet shown; false when
    // the simulator did not start or the settings could not be written
    // (failure() says which).
    bool start(const std::string& simulatorProgram, DialogService& dialogs,
               const RealLineSetup& setup = {}) {
        if (!simulator.start(simulatorProgram, setup.simulatorArguments)) {
            failure_ = "kaldra-sim did not start: " + simulator.firstLine();
            return false;
        }
        QFile file(filePath("Kaldra-config.ini"));
        if (!file.open(QIODevice::WriteOnly)) {
            failure_ = "the settings file cannot be written";
            return false;
        }
        file.write(QByteArray("[ComPort]\nName=sim:") + simulator.terminal().c_str() + "\n" +
                   setup.settings.c_str());
        file.close();
        state.laboratoryNumber = setup.laboratoryNumber;
        window = std::make_unique<TForm1>(WindowServices{
            .state = state,
            .dialogs = dialogs,
            .pauses = pauses,
            .link = link,
            .listPorts = [](std::vector<std::string>& list) { return list.clear(), true; },
            .settingsFile = filePath("Kaldra-config.ini"),
            .terminate = [this] { terminated = true; },
            .recordsDatabase = setup.recordsDatabase.isEmpty() ? filePath("Kaldra-records.sqlite")
                                                               : setup.recordsDatabase,
            .stationKey = QStringLiteral(KALDRA_TEST_STATION_KEY),
            .worker = setup.exchangeWorker ? setup.exchangeWorker
                      : setup.onWorker     ? &worker
                                           : nullptr,
            .recordsWorker = setup.onWorker ? &recordsWorker : nullptr,
        });
        return true;
    }

    const std::string& failure() const { return failure_; }

    // Runs the event loop until the exchange under way has ended; false when
    // it had not ended by the deadline.
    [[nodiscard]] bool awaitExchange() {
        return processEventsUntil([this] { return !window->exchangeRunning(); });
    }

    QString filePath(const char* name) const { return files.filePath(name); }

    QTemporaryDir files;
    SimulatorProcess simulator;
    ApplicationState state;
    EventLoopPause pauses;
    PosixSerialDevice device;
    SerialLink link{device, pauses};
    ThreadExchangeWorker worker;
    ThreadExchangeWorker recordsWorker{QStringLiteral("Records")};
    bool terminated = false;
    std::unique_ptr<TForm1> window;

private:
    std::string failure_;
};

}  // namespace kaldra::testing
