/*
 * Turns a stored record into the input for a certificate and forms the name of its PDF.
 * certificateInputFor refuses a damaged record before filling anything, then copies the
 * identifying fields as text and rebuilds a calibration table to read the reference points from.
 * Both images are handed on as stored.
 */
#include "report/certificate_record.h"


#include "calibration/calibration_file.h"
#include "calibration/errors.h"
#include "calibration/image_decoding.h"
#include "platform/file_name_part.h"
#include "records/records_store.h"

namespace kaldra {

namespace {

// The quoted 'UTC' is literal text, not a conversion, so a time must go through toUTC() before it
// is formatted with this.
constexpr const char* RECORD_TIME_FORMAT = "yyyy-MM-dd HH:mm:ss 'UTC'";
constexpr const char* FILE_DATE_FORMAT = "yyyy-MM-dd";

// Stored table text wins over the image, which is decoded only when there is no text; with
// neither, the table stays as constructed and yields no points from a record.
CalibrationTable referenceTable(const CalibrationRecord& record, char decimalSeparator) {
    CalibrationTable table(decimalSeparator);
    std::string sensorId;
    if (!record.tableText.empty()) {
        loadCalibrationText(record.tableText, table, sensorId);
    } else if (record.sentImage) {
        try {
            decodeImageIntoTable(*record.sentImage, table);
        } catch (const ImageError&) {
            // An image with more segments than rows gives no reference points.
        }
    }
    return table;
}

// The cells stay text as the table gives them, with no conversion to numbers. With 5 complete rows
// the loop takes FIRST_DATA_ROW and the four rows after it.
std::vector<ReferencePoint> referencePoints(const CalibrationTable& table) {
    std::vector<ReferencePoint> points;
    const int count = table.completeRowCount();
    for (int row = CalibrationTable::FIRST_DATA_ROW; row < CalibrationTable::FIRST_DATA_ROW + count;
         ++row)
        points.push_back({table.cellText(CalibrationTable::DEW_POINT_COLUMN, row),
                          table.cellText(CalibrationTable::CAPACITANCE_COLUMN, row)});
    return points;
}

}  // namespace

CertificateInput certificateInputFor(const CalibrationRecord& record,
                                     const std::string& transmitterType, char decimalSeparator) {
    if (const std::optional<std::string> damage = damagedRecordText(record))
        throw RecordsError(*damage);
    CertificateInput input;
    input.record = std::to_string(record.id);
    input.laboratory = record.laboratory ? std::to_string(*record.laboratory) : "none";
    input.station = record.station.toStdString();
    input.dateTime = record.time.toUTC().toString(RECORD_TIME_FORMAT).toStdString();
    input.transmitterType = transmitterType;
    input.serialNumber = std::to_string(record.serialNumber);
    input.sensorId = sensorIdNamed(record);
    input.outcome = record.outcome;
    input.referencePoints = referencePoints(referenceTable(record, decimalSeparator));
    input.asFound = record.foundImage;
    input.asLeft = record.sentImage;
    input.details = record.details;
    input.decimalSeparator = decimalSeparator;
    return input;
}

std::string certificateFileName(const CalibrationRecord& record) {
    const std::string named = sensorIdNamed(record);
    // Cuts the ID at its first NUL; without one, find gives npos and substr keeps the whole text.
    const std::string sensorId = named.substr(0, named.find('\0'));
    std::string name = fileNamePart(sensorId);
    // Keeps the name from starting with an underscore: serial number 1234 then gives
    // sensor_1234_2026-11-30.pdf.
    if (name.empty()) name = "sensor";
    return name + "_" + std::to_string(record.serialNumber) + "_" +
           record.time.toUTC().toString(FILE_DATE_FORMAT).toStdString() + ".pdf";
}

}  // namespace kaldra
