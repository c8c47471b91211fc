/*
 * Builds repeatable records: the same serial and seed give the same identity and image bytes. A
 * write record starts as a read record and gains the sent identity, sent image and table text, so
 * both kinds share the found half.
 */
#pragma once
// Records with every field filled, for tests of the records store.

#include <cstdint>

#include "records/calibration_record.h"

namespace kaldra {

inline IdentityRecord sampleIdentity(std::int32_t serial) {
    IdentityRecord identity;
    for (std::size_t i = 0; i < IdentityRecord::SIZE; ++i)
        identity.bytes()[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // Set after the fill loop, which would otherwise overwrite these fields with the byte pattern.
    identity.setDeviceType(3);
    identity.setSerialNumber(serial);
    return identity;
}

inline CalibrationImage sampleImage(std::uint8_t seed) {
    CalibrationImage image;
    for (std::size_t i = 0; i < CalibrationImage::SIZE; ++i)
        image.bytes()[i] = static_cast<std::uint8_t>(i * 13 + seed);
    // Sensor ID bytes outside ASCII travel as they are.
    image.bytes()[0] = 'S';
    image.bytes()[1] = 0xE9;
    image.bytes()[2] = 0;
    return image;
}

inline CalibrationRecord readRecord(std::int32_t serial, std::uint8_t seed = 1) {
    CalibrationRecord record;
    record.kind = RecordKind::Read;
    record.laboratory = 7;
    record.foundIdentity = sampleIdentity(serial);
    record.deviceType = record.foundIdentity.deviceType();
    record.serialNumber = serial;
    record.foundImage = sampleImage(seed);
    record.sensorId = record.foundImage->sensorIdText();
    return record;
}

inline CalibrationRecord writeRecord(std::int32_t serial) {
    CalibrationRecord record = readRecord(serial);
    record.kind = RecordKind::Write;
    record.sentIdentity = sampleIdentity(serial);
    record.sentIdentity->setLastCalibrationLaboratory(7);
    // Seed 99 against the found image's default of 1 makes each byte from index 3 on differ:
    // there, 40 was found and 138 is sent.
    record.sentImage = sampleImage(99);
    record.tableText = "S\xE9\r\n-40\t1,5\r\n";
    return record;
}

}  // namespace kaldra
