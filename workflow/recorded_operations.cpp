#include "workflow/recorded_operations.h"

#include <algorithm>

namespace kaldra {

WriteOutcome writeOutcomeOf(WriteResult result) {
    switch (result) {
        case WriteResult::Verified:
            return WriteOutcome::Verified;
        case WriteResult::ImageMismatch:
            return WriteOutcome::ImageMismatch;
        case WriteResult::IdentityMismatch:
            return WriteOutcome::IdentityMismatch;
        case WriteResult::InterfaceLost:
            return WriteOutcome::PortLost;
        case WriteResult::LineBusy:
            return WriteOutcome::LineBusy;
    }
    return WriteOutcome::ImageMismatch;
}

CalibrationRecord readRecordOf(const IdentityRecord& identity, const CalibrationImage& image,
                               std::optional<std::uint16_t> laboratory) {
    CalibrationRecord record;
    record.kind = RecordKind::Read;
    record.laboratory = laboratory;
    record.deviceType = identity.deviceType();
    record.serialNumber = identity.serialNumber();
    record.sensorId = image.sensorIdText();
    record.foundIdentity = identity;
    record.foundImage = image;
    return record;
}

CalibrationRecord writeRecordOf(const IdentityRecord& foundIdentity,
                                const CalibrationImage& foundImage,
                                const IdentityRecord& sentIdentity,
                                const CalibrationImage& sentImage, const std::string& tableText,
                                std::uint16_t laboratory) {
    CalibrationRecord record = readRecordOf(foundIdentity, foundImage, laboratory);
    record.kind = RecordKind::Write;
    record.sentIdentity = sentIdentity;
    record.sentImage = sentImage;
    record.tableText = tableText;
    return record;
}

std::optional<RestoreContent> restoreContentOf(const CalibrationRecord& source,
                                               const IdentityRecord& linkedIdentity) {
    if (!source.foundImage) return std::nullopt;
    RestoreContent content{linkedIdentity, *source.foundImage};
    const auto& found = source.foundIdentity.bytes();
    std::copy(found.begin(), found.begin() + IdentityRecord::WRITABLE_SIZE,
              content.identity.bytes().begin());
    return content;
}

CalibrationRecord restoreRecordOf(const CalibrationRecord& source,
                                  const IdentityRecord& linkedIdentity,
                                  const std::optional<CalibrationImage>& foundImage,
                                  const RestoreContent& content, std::uint16_t laboratory) {
    CalibrationRecord record;
    record.kind = RecordKind::Restore;
    record.laboratory = laboratory;
    record.deviceType = linkedIdentity.deviceType();
    record.serialNumber = linkedIdentity.serialNumber();
    record.sensorId = content.image.sensorIdText();
    record.foundIdentity = linkedIdentity;
    record.foundImage = foundImage;
    record.sentIdentity = content.identity;
    record.sentImage = content.image;
    record.restoredFrom = source.id;
    return record;
}

RecordedWrite recordedWrite(RecordsStore& store, SerialLink& link, const CalibrationRecord& record,
                            ExchangeObserver& observer) {
    RecordedWrite write;
    write.recordId = store.append(record);
    write.result = writeCalibration(link, *record.sentIdentity, *record.sentImage, observer);
    try {
        store.appendOutcome(write.recordId, writeOutcomeOf(write.result));
    } catch (const RecordsError& error) {
        write.outcomeError = error.what();
    }
    return write;
}

}  // namespace kaldra
