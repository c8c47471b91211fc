// Not a test: how long the History window takes, on a records store of a
// laboratory's size, from the History button to its first rows shown, with
// all transmitters listed. The window as the program builds it (its workers
// threads of their own), offscreen. Prints the seconds and the peak memory.
//
// Usage: kaldra_history_benchmark STORE

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>

#include "app/history/history_dialog.h"
#include "app/history/history_list_model.h"
#include "app/main_window/main_window.h"
#include "app/shared/dialog_service.h"
#include "serial/posix_serial_device.h"
#include "serial/serial_link.h"
#include "ui_main_window.h"
#include "workflow/event_loop_pause.h"
#include "workflow/exchange_worker.h"

namespace {

using namespace kaldra;

class NoDialogs : public DialogService {
public:
    Answer message(const QString& text, const QString&, Buttons) override {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return Answer::Ok;
    }
    std::optional<QString> openFileName(const QString&) override { return std::nullopt; }
    std::optional<QString> saveFileName(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<CalibrationParties> calibrationParties(
        const CalibrationParties& proposed) override {
        return proposed;
    }
};

void waitUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kaldra_history_benchmark STORE\n");
        return 2;
    }
    ApplicationState state;
    NoDialogs dialogs;
    EventLoopPause pauses;
    PosixSerialDevice device;
    SerialLink link(device, pauses);
    ThreadExchangeWorker worker;
    ThreadExchangeWorker recordsWorker(QStringLiteral("Records"));
    QTemporaryDir settings;
    TForm1 window({
        .state = state,
        .dialogs = dialogs,
        .pauses = pauses,
        .link = link,
        .listPorts = [](std::vector<std::string>& list) { return list.clear(), true; },
        .settingsFile = settings.filePath("Kaldra-config.ini"),
        .terminate = [] {},
        .recordsDatabase = QString::fromLocal8Bit(argv[1]),
        .worker = &worker,
        .recordsWorker = &recordsWorker,
    });
    window.show();
    // The store is opened on the workers when the window starts.
    waitUntil([&] { return window.form().HistoryButton->isEnabled(); });

    QElapsedTimer timer;
    timer.start();
    window.form().HistoryButton->click();
    waitUntil([&] { return window.historyDialog() && window.historyDialog()->isVisible(); });
    QCoreApplication::processEvents();  // painted with its rows
    const double shown = timer.elapsed() / 1000.0;
    const int rows = window.historyDialog()->list()->model()->rowCount();
    std::printf(
        "History window, all transmitters: first %d rows shown after %.3f s, peak %.0f MiB\n", rows,
        shown, peakMiB());
    recordsWorker.finish();  // the last full check's result and the due dates, behind the list
    std::printf("  last check and due dates read after %.3f s, peak %.0f MiB\n",
                timer.elapsed() / 1000.0, peakMiB());
    return 0;
}
