/*
 * Finds which stored source represents a record's calibration and loads it into the caller's
 * table. Both loading helpers fill a scratch table first and copy it over only once that has
 * succeeded, which keeps the caller's table and sensor ID intact on failure. The hasRecordTable
 * overloads repeat loadRecordTable's choice of source, so the three must be changed together.
 */
#include "report/record_table.h"

#include "calibration/calibration_file.h"
#include "calibration/errors.h"
#include "calibration/image_decoding.h"

namespace kaldra {

namespace {

// Returns a reference into the record, valid only while the record lives.
const std::optional<CalibrationImage>& recordImage(const CalibrationRecord& record) {
    return record.kind == RecordKind::Read ? record.foundImage : record.sentImage;
}

// Copies the dew point and capacitance cells only, so the target keeps its own decimal separator.
// Clearing comes first, as it would otherwise wipe the copied rows.
void replaceRows(const CalibrationTable& from, CalibrationTable& table) {
    table.clearDataRows();
    for (int row = CalibrationTable::FIRST_DATA_ROW; row <= CalibrationTable::LAST_DATA_ROW; ++row)
        for (const int column :
             {CalibrationTable::DEW_POINT_COLUMN, CalibrationTable::CAPACITANCE_COLUMN})
            table.setCellText(column, row, from.cellText(column, row));
}

// The scratch table takes the target's separator so that the cell texts fit when copied. If
// loading throws, the target is still untouched.
bool tableFromText(const std::string& text, CalibrationTable& table, std::string& sensorId) {
    CalibrationTable loaded(table.decimalSeparator());
    std::string loadedSensorId;
    loadCalibrationText(text, loaded, loadedSensorId);
    replaceRows(loaded, table);
    sensorId = loadedSensorId;
    return true;
}

bool tableFromImage(const CalibrationImage& image, CalibrationTable& table,
                    std::string& sensorId) {
    CalibrationTable decoded(table.decimalSeparator());
    try {
        const std::string decodedSensorId = decodeImageIntoTable(image, decoded);
        replaceRows(decoded, table);
        sensorId = decodedSensorId;
        return true;
    } catch (const ImageError&) {
        return false;
    }
}

}  // namespace

// True promises a source, not a usable one: loadRecordTable can still return false when the image
// does not decode.
bool hasRecordTable(const CalibrationRecord& record) {
    if (record.kind == RecordKind::Write && !record.tableText.empty()) return true;
    return recordImage(record).has_value();
}

bool hasRecordTable(const ListedRecord& listed) {
    const RecordKind kind = listed.record.kind;
    if (kind == RecordKind::Write && listed.holdsTableText) return true;
    return kind == RecordKind::Read ? listed.holdsFoundImage : listed.holdsSentImage;
}

bool loadRecordTable(const CalibrationRecord& record, CalibrationTable& table,
                     std::string& sensorId) {
    // Table text is preferred to the image for a write; other kinds, and a write without text, go
    // on to recordImage.
    if (record.kind == RecordKind::Write && !record.tableText.empty())
        return tableFromText(record.tableText, table, sensorId);
    if (const auto& image = recordImage(record)) return tableFromImage(*image, table, sensorId);
    return false;
}

}  // namespace kaldra
