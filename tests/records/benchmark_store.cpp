// Not a test: makes a records store of a laboratory's size for
// scripts/benchmark-records. Records go in through the store's own append
// path, all in one transaction: reads, and writes with their outcomes
// (one record in three), of a few hundred transmitters, with images and
// tables the size of real ones (the simulator's transmitters).
//
// Usage: kaldra_benchmark_store STORE [RECORDS]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <map>
#include <string>

#include "records/records_store.h"
#include "sim/plausible_transmitter.h"

namespace {

using namespace kaldra;

constexpr int TRANSMITTERS = 400;
constexpr std::uint16_t DEVICE_TYPE = 13021;

// The simulator's transmitter of that serial number: an image and identity
// as a real one holds, so records and certificates can be made of them.
const sim::SimulatorState& transmitter(std::int32_t serial) {
    static std::map<std::int32_t, sim::SimulatorState> made;
    auto found = made.find(serial);
    if (found == made.end())
        found = made.emplace(serial, sim::makePlausibleTransmitter(DEVICE_TYPE, serial)).first;
    return found->second;
}

// A table file of twelve points, as an operator writes one.
std::string tableTextFor(std::int32_t serial) {
    std::string text = "SN" + std::to_string(serial) + "\r\n";
    for (int point = 0; point < 12; ++point)
        text +=
            std::to_string(-80 + 10 * point) + ".0\t" + std::to_string(236 + 1000 * point) + "\r\n";
    return text;
}

CalibrationRecord recordFor(int index) {
    const std::int32_t serial = 40000 + index % TRANSMITTERS;
    const sim::SimulatorState& found = transmitter(serial);
    CalibrationRecord record;
    record.kind = index % 3 == 2 ? RecordKind::Write : RecordKind::Read;
    record.laboratory = 7;
    record.deviceType = DEVICE_TYPE;
    record.serialNumber = serial;
    record.foundIdentity = found.identity;
    record.foundImage = found.image;
    record.sensorId = found.image.sensorIdText();
    if (record.kind == RecordKind::Write) {
        record.sentIdentity = found.identity;
        record.sentImage = found.image;
        record.tableText = tableTextFor(serial);
        record.details = {"Acme Dew GmbH", "PO-" + std::to_string(index), "J. Meyer", false,
                          CalibrationConditions{}, {}, {}};
    }
    return record;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kaldra_benchmark_store STORE [RECORDS]\n");
        return 2;
    }
    const int count = argc > 2 ? std::stoi(argv[2]) : 100000;
    try {
        RecordsAccess access;
        access.statementBound = std::chrono::minutes(10);
        RecordsStore store(RecordsLocation::fromText(QString::fromLocal8Bit(argv[1])),
                           "kaldra-benchmark", access);
        QElapsedTimer timer;
        timer.start();
        int outcomes = 0;
        store.appendTogether([&] {
            for (int index = 0; index < count; ++index) {
                const CalibrationRecord record = recordFor(index);
                const std::int64_t id = store.append(record);
                if (record.kind != RecordKind::Write) continue;
                store.appendOutcome(
                    id, index % 30 == 29 ? WriteOutcome::ImageMismatch : WriteOutcome::Verified);
                ++outcomes;
            }
        });
        std::printf("%d records (%d writes with outcomes) appended in %.2f s\n", count, outcomes,
                    timer.elapsed() / 1000.0);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
