// Not a test: makes a records store of a laboratory's size for
// scripts/benchmark-records. Records go in through the store's own append
// path, all in one transaction: reads, and writes with their outcomes
// (one record in three), of a few hundred transmitters, with images and
// tables the size of real ones.
//
// Usage: kaldra_benchmark_store STORE [RECORDS]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <string>

#include "records/records_store.h"

namespace {

using namespace kaldra;

constexpr int TRANSMITTERS = 400;
constexpr std::uint16_t DEVICE_TYPE = 13021;

CalibrationImage imageFor(std::int32_t serial, int variant) {
    CalibrationImage image;
    for (std::size_t i = 0; i < CalibrationImage::SIZE; ++i)
        image.bytes()[i] = static_cast<std::uint8_t>(i * 31 + serial * 7 + variant);
    const std::string sensorId = "SN" + std::to_string(serial);
    for (std::size_t i = 0; i <= sensorId.size(); ++i)
        image.bytes()[i] = i < sensorId.size() ? static_cast<std::uint8_t>(sensorId[i]) : 0;
    return image;
}

IdentityRecord identityFor(std::int32_t serial) {
    IdentityRecord identity;
    identity.setDeviceType(DEVICE_TYPE);
    identity.setSerialNumber(serial);
    return identity;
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
    CalibrationRecord record;
    record.kind = index % 3 == 2 ? RecordKind::Write : RecordKind::Read;
    record.laboratory = 7;
    record.deviceType = DEVICE_TYPE;
    record.serialNumber = serial;
    record.foundIdentity = identityFor(serial);
    record.foundImage = imageFor(serial, index % 5);
    record.sensorId = record.foundImage->sensorIdText();
    if (record.kind == RecordKind::Write) {
        record.sentIdentity = identityFor(serial);
        record.sentImage = imageFor(serial, index % 5 + 1);
        record.tableText = tableTextFor(serial);
        record.details = {"Acme Dew GmbH", "PO-" + std::to_string(index), "J. Meyer", false,
                          CalibrationConditions{}};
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
