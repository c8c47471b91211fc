// How long the window's user-interface thread goes without processing
// events while it works with a transmitter: the window, as the program builds
// it, against kaldra-sim on a pseudo-terminal, driven through the Interface
// search, linking, a read, 30 s of measurement and a write, in both timings.
// A timer on the user-interface thread fires every millisecond; the longest
// gap between two of its ticks, less the millisecond, is the longest stall.
//
// Usage: kaldra_ui_benchmark KALDRA-SIM [MEASURE-SECONDS]

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "app/dialog_service.h"
#include "app/main_window.h"
#include "app/status_bar.h"
#include "tests/support/real_line_window.h"
#include "ui_main_window.h"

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

void runEventLoopFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Timing {
    const char* name;
    const char* settings;
};

// Runs one pass in `timing`; the longest stall over all its steps, or -1
// when a step did not come out as it should.
qint64 runPass(const std::string& simulatorProgram, const Timing& timing, int measureSeconds) {
    GoingOnDialogs dialogs;
    testing::WindowOnRealLine line;
    if (!line.start(simulatorProgram, dialogs,
                    {.settings = timing.settings, .laboratoryNumber = 3})) {
        std::fprintf(stderr, "%s\n", line.failure().c_str());
        return -1;
    }
    TForm1& window = *line.window;
    const ApplicationState& state = line.state;
    window.show();
    runEventLoopFor(200);

    StallProbe probe;
    qint64 longest = 0;
    bool allWell = true;
    // One step: what it does, and whether it came out as it should.
    auto step = [&](const char* name, const std::function<void()>& drive,
                    const std::function<bool()> cameOut) {
        QElapsedTimer took;
        took.start();
        probe.start();
        drive();
        if (!line.awaitExchange()) throw std::runtime_error("the exchange did not end");
        const qint64 stall = probe.stop();
        const bool ok = cameOut();
        std::printf("  %-8s %6.1f s, longest stall %3lld ms%s\n", name, took.elapsed() / 1000.0,
                    static_cast<long long>(stall), ok ? "" : "  (did not come out as it should)");
        std::fflush(stdout);
        longest = std::max(longest, stall);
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
    step(
        "write", [&] { window.Program1Click(); },
        [&] { return window.statusFields().exchangeText().contains("verification O.K."); });
    return allWell ? longest : -1;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s KALDRA-SIM [MEASURE-SECONDS]\n", argv[0]);
        return 2;
    }
    const std::string simulatorProgram = argv[1];
    const int measureSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kaldra"));
    qint64 longest = 0;
    for (const Timing& timing :
         {Timing{"Reply-driven", ""}, Timing{"Fixed", "[Exchanges]\nTiming=fixed\n"}}) {
        const qint64 stall = runPass(simulatorProgram, timing, measureSeconds);
        if (stall < 0) return 1;
        longest = std::max(longest, stall);
    }
    std::printf("longest stall of the user-interface thread: %lld ms\n",
                static_cast<long long>(longest));
    return 0;
}
