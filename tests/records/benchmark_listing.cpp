// Not a test: how long `kaldra-cli history` takes on a store of a
// laboratory's size, against a bare read of the same rows by SQLite itself,
// for scripts/benchmark-listing. Each is a program of its own, run in turn
// several times with its output thrown away; the medians and their ratio are
// printed. A listing checks nothing, so it should take about as long as the
// bare read on any processor.
//
// Usage: kaldra_benchmark_listing STORE [RUNS]
//        kaldra_benchmark_listing --bare-read STORE   (one bare read, to standard output)

#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "records/sqlite_query.h"

namespace {

using namespace kaldra;

// The columns and rows `history` reads (RecordsStore::listingSql() on
// SQLite, with no filter): what a record's line shows, its first outcome,
// and whether it holds its images and table.
constexpr const char* LISTING_SELECT =
    "SELECT r.id, r.kind, r.recorded_at, r.station, r.program, r.laboratory, r.device_type, "
    "r.serial_number, r.sensor_id, r.restored_from, o.outcome, o.recorded_at, r.customer, "
    "r.order_number, r.operator_name, r.reference_overdue, r.conditions, "
    "CASE WHEN r.found_image IS NULL THEN 0 ELSE 1 END, "
    "CASE WHEN r.sent_image IS NULL THEN 0 ELSE 1 END, "
    "CASE WHEN COALESCE(LENGTH(r.table_text), 0) > 0 THEN 1 ELSE 0 END "
    "FROM calibration_records r LEFT JOIN write_outcomes o ON o.id = "
    "(SELECT MIN(f.id) FROM write_outcomes f WHERE f.record_id = r.id) ORDER BY r.id DESC";
constexpr int LISTING_COLUMNS = 20;

// Every row, every column as text, "|" between them as the sqlite3 shell
// prints them: the least any listing of the rows does.
int bareRead(const QString& store) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bare");
    db.setDatabaseName(store);
    db.setConnectOptions("QSQLITE_OPEN_READONLY");
    if (!db.open()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(store), qPrintable(db.lastError().text()));
        return 1;
    }
    SqliteQuery query(db);
    if (!query.usable() || !query.prepare(LISTING_SELECT)) {
        std::fprintf(stderr, "%s: cannot be read through SQLite: %s\n", qPrintable(store),
                     qPrintable(query.error()));
        return 1;
    }
    std::string line;
    while (query.next()) {
        line.clear();
        for (int column = 0; column < LISTING_COLUMNS; ++column) {
            if (column > 0) line += '|';
            line += query.text(column);
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    if (!query.error().isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(store), qPrintable(query.error()));
        return 1;
    }
    return 0;
}

double childCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
    std::vector<double> wall, cpu;
};

// One run of the program, its output thrown away; false when it failed.
bool timeRun(const QString& program, const QStringList& arguments, Timing& timing) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double cpuBefore = childCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        return false;
    }
    timing.wall.push_back(timer.nsecsElapsed() / 1e9);
    timing.cpu.push_back(childCpuSeconds() - cpuBefore);
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print(const char* name, const Timing& timing) {
    std::printf("  %-34s %.3f s  (processor %.3f s)\n", name, median(timing.wall),
                median(timing.cpu));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 3 && arguments[1] == "--bare-read") return bareRead(arguments[2]);
    if (arguments.size() < 2 || arguments[1].startsWith('-')) {
        std::fprintf(stderr, "usage: kaldra_benchmark_listing STORE [RUNS]\n");
        return 2;
    }
    const QString store = arguments[1];
    const int runs = arguments.size() > 2 ? std::max(1, arguments[2].toInt()) : 5;
    const QString folder = QCoreApplication::applicationDirPath();
    const QString cli = folder + "/kaldra-cli";
    Timing history, bare;
    // One of each first, so that both find the file in the page cache.
    Timing warm;
    if (!timeRun(cli, {"history", "--records", store}, warm)) return 1;
    // In turn, so that a machine busy for a while slows both alike.
    for (int run = 0; run < runs; ++run) {
        if (!timeRun(cli, {"history", "--records", store}, history)) return 1;
        if (!timeRun(QCoreApplication::applicationFilePath(), {"--bare-read", store}, bare))
            return 1;
    }
    std::printf("Median of %d runs each:\n", runs);
    print("kaldra-cli history", history);
    print("bare read of the rows by SQLite", bare);
    std::printf("  history / bare read                %.2f  (processor %.2f)\n",
                median(history.wall) / median(bare.wall), median(history.cpu) / median(bare.cpu));
    return 0;
}
