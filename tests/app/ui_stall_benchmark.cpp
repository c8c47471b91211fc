// How long the window's user-interface thread goes without processing
// events while it works with a transmitter, and how late its measurement
// ticks run: the window, as the program builds it, against kaldra-sim on a
// pseudo-terminal, driven through the Interface search, linking, a read, 30 s
// of measurement and a write, in both timings. Given a records store (a
// laboratory's, made by kaldra_benchmark_store), the window keeps its records
// there, and another 30 s of measurement follow with History opened again and
// again on all transmitters: the store's list, the check of its chain and the
// due dates read while the transmitter is measured.
//
// A timer on the user-interface thread fires every millisecond; the longest
// gap between two of its ticks, less the millisecond, is the longest stall.
// A measurement tick is late by the time from Timer1 firing to the tick's
// exchange beginning on the worker; a tick Timer1 asks for while the last
// one still runs is left out, and counted.
//
// Usage: kaldra_ui_benchmark KALDRA-SIM [MEASURE-SECONDS [RECORDS-STORE]]

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/history/history_dialog.h"
#include "app/main_window/main_window.h"
#include "app/main_window/status_bar.h"
#include "app/shared/dialog_service.h"
#include "tests/support/real_line_window.h"
#include "ui_main_window.h"
#include "workflow/exchange_worker.h"

namespace {

using namespace kaldra;

constexpr int PROBE_INTERVAL_MS = 1;

// The operator who answers every question so that the work goes on.
class GoingOnDialogs : public DialogService {
public:
    Answer message(const QString&, const QString&, Buttons buttons) override {
        switch (buttons) {
            case Buttons::YesNo:
                return Answer::Yes;
            case Buttons::RetryCancel:
                return Answer::Retry;
            case Buttons::SaveDiscardCancel:
                return Answer::Discard;
            default:
                return Answer::Ok;
        }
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

// Ticks on the user-interface thread and keeps the longest gap between ticks.
class StallProbe : public QObject {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(PROBE_INTERVAL_MS);
        connect(&timer_, &QTimer::timeout, this,
                [this] { longestGapMs_ = std::max(longestGapMs_, sinceLastTick_.restart()); });
    }
    void start() {
        longestGapMs_ = 0;
        sinceLastTick_.start();
        timer_.start();
    }
    // The longest stall since start().
    qint64 stop() {
        timer_.stop();
        longestGapMs_ = std::max(longestGapMs_, sinceLastTick_.elapsed());
        return std::max<qint64>(0, longestGapMs_ - PROBE_INTERVAL_MS);
    }

private:
    QTimer timer_;
    QElapsedTimer sinceLastTick_;
    qint64 longestGapMs_ = 0;
};

// Stands between the window and its exchange worker and times the
// measurement ticks: from Timer1 firing (its timer event, seen before the
// window's handler runs) to the tick's work beginning on the worker.
class TickTiming : public QObject, public ExchangeWorker {
public:
    using Clock = std::chrono::steady_clock;

    explicit TickTiming(ExchangeWorker& worker) : worker_(worker) {}

    // Watches the window's Timer1 from now on.
    void watch(QTimer& timer1) {
        timer1.installEventFilter(this);
        // After the window's own handler: a tick it did not hand over was left out.
        connect(&timer1, &QTimer::timeout, this, [this] {
            if (std::exchange(tickDue_, std::nullopt)) ++leftOut_;
        });
    }

    void run(std::function<void()> work, std::function<void(std::exception_ptr)> done,
             QObject* context) override {
        const std::optional<Clock::time_point> due = std::exchange(tickDue_, std::nullopt);
        if (due) ++ticks_;
        worker_.run(
            [this, due, work = std::move(work)] {
                if (due) noteLateness(Clock::now() - *due);
                work();
            },
            std::move(done), context);
    }
    void finish() override { worker_.finish(); }

    void reset() {
        latestMs_ = 0;
        ticks_ = 0;
        leftOut_ = 0;
    }
    qint64 latestMs() const { return latestMs_; }
    int ticks() const { return ticks_; }
    int leftOut() const { return leftOut_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer) tickDue_ = Clock::now();
        return false;
    }

private:
    // On the worker.
    void noteLateness(Clock::duration lateness) {
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(lateness).count();
        qint64 latest = latestMs_;
        while (ms > latest && !latestMs_.compare_exchange_weak(latest, ms)) {
        }
    }

    ExchangeWorker& worker_;
    std::optional<Clock::time_point> tickDue_;
    std::atomic<qint64> latestMs_ = 0;
    int ticks_ = 0;
    int leftOut_ = 0;
};

void runEventLoopFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Timing {
    const char* name;
    const char* settings;
};

// The longest stall and the latest tick over a pass's steps.
struct PassFigures {
    qint64 longestStallMs = 0;
    qint64 latestTickMs = 0;
    int ticksLeftOut = 0;
};

// History opened on all transmitters and kept open until the check of the
// chain and the due dates are back, then closed. False when it did not open
// or its reads did not end by the deadline.
bool listAllRecords(TForm1& window, testing::WindowOnRealLine& line) {
    window.form().HistoryButton->click();
    if (!testing::processEventsUntil(
            [&] { return window.historyDialog() && window.historyDialog()->isVisible(); }))
        return false;
    THistoryDialog& history = *window.historyDialog();
    history.allTransmittersButton()->setChecked(true);
    // The records worker runs its work in order: once this has run, so have
    // the list and the checks handed over before it.
    bool read = false;
    line.recordsWorker.run([] {}, [&read](std::exception_ptr) { read = true; }, &history);
    if (!testing::processEventsUntil([&] { return read; })) return false;
    history.close();
    return true;
}

// Runs one pass in `timing`; nothing when a step did not come out as it should.
std::optional<PassFigures> runPass(const std::string& simulatorProgram, const Timing& timing,
                                   int measureSeconds, const QString& recordsStore) {
    GoingOnDialogs dialogs;
    testing::WindowOnRealLine line;
    TickTiming ticks(line.worker);
    if (!line.start(simulatorProgram, dialogs,
                    {.settings = timing.settings,
                     .recordsDatabase = recordsStore,
                     .laboratoryNumber = 3,
                     .exchangeWorker = &ticks})) {
        std::fprintf(stderr, "%s\n", line.failure().c_str());
        return std::nullopt;
    }
    TForm1& window = *line.window;
    const ApplicationState& state = line.state;
    ticks.watch(*window.findChild<QTimer*>(QStringLiteral("Timer1")));
    window.show();
    runEventLoopFor(200);

    StallProbe probe;
    PassFigures figures;
    bool allWell = true;
    // One step: what it does, and whether it came out as it should.
    auto step = [&](const char* name, const std::function<void()>& drive,
                    const std::function<bool()> cameOut) {
        QElapsedTimer took;
        took.start();
        ticks.reset();
        probe.start();
        drive();
        if (!line.awaitExchange()) throw std::runtime_error("the exchange did not end");
        const qint64 stall = probe.stop();
        const bool ok = cameOut();
        std::printf("  %-8s %6.1f s, longest stall %3lld ms", name, took.elapsed() / 1000.0,
                    static_cast<long long>(stall));
        if (ticks.ticks() > 0 || ticks.leftOut() > 0)
            std::printf(", latest tick %4lld ms after its time (%d ticks, %d left out)",
                        static_cast<long long>(ticks.latestMs()), ticks.ticks(), ticks.leftOut());
        std::printf("%s\n", ok ? "" : "  (did not come out as it should)");
        std::fflush(stdout);
        figures.longestStallMs = std::max(figures.longestStallMs, stall);
        figures.latestTickMs = std::max(figures.latestTickMs, ticks.latestMs());
        figures.ticksLeftOut += ticks.leftOut();
        allWell = allWell && ok;
    };
    std::printf("%s timing:\n", timing.name);
    step(
        "search", [&] { window.OpenPort1Click(); }, [&] { return state.portOpen; });
    step(
        "link", [&] { window.Connectdevice1Click(); }, [&] { return state.transmitterLinked; });
    step(
        "read", [&] { window.ReadData1Click(); },
        [&] { return window.statusFields().exchangeText().contains("calibration loaded"); });
    step(
        "measure",
        [&] {
            window.form().CheckBox1->setChecked(true);
            runEventLoopFor(measureSeconds * 1000);
            window.form().CheckBox1->setChecked(false);
        },
        [&] { return window.statusFields().exchangeText().contains("pF"); });
    if (!recordsStore.isEmpty()) {
        int listed = 0;
        bool allListed = true;
        step(
            "history",
            [&] {
                window.form().CheckBox1->setChecked(true);
                QElapsedTimer measuring;
                measuring.start();
                while (allListed && measuring.elapsed() < measureSeconds * 1000) {
                    allListed = listAllRecords(window, line);
                    listed += allListed;
                }
                window.form().CheckBox1->setChecked(false);
            },
            [&] { return allListed && window.statusFields().exchangeText().contains("pF"); });
        std::printf("           (History listed with its checks %d times while measuring)\n",
                    listed);
    }
    step(
        "write", [&] { window.Program1Click(); },
        [&] { return window.statusFields().exchangeText().contains("verification O.K."); });
    if (!allWell) return std::nullopt;
    return figures;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s KALDRA-SIM [MEASURE-SECONDS [RECORDS-STORE]]\n", argv[0]);
        return 2;
    }
    const std::string simulatorProgram = argv[1];
    const int measureSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kaldra"));
    const QString recordsStore = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    PassFigures all;
    for (const Timing& timing :
         {Timing{"Reply-driven", ""}, Timing{"Fixed", "[Exchanges]\nTiming=fixed\n"}}) {
        const std::optional<PassFigures> pass =
            runPass(simulatorProgram, timing, measureSeconds, recordsStore);
        if (!pass) return 1;
        all.longestStallMs = std::max(all.longestStallMs, pass->longestStallMs);
        all.latestTickMs = std::max(all.latestTickMs, pass->latestTickMs);
        all.ticksLeftOut += pass->ticksLeftOut;
    }
    std::printf("longest stall of the user-interface thread: %lld ms\n",
                static_cast<long long>(all.longestStallMs));
    std::printf("latest measurement tick: %lld ms after its time, %d left out\n",
                static_cast<long long>(all.latestTickMs), all.ticksLeftOut);
    return 0;
}
