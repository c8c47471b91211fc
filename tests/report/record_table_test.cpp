/*
 * Checks which source a record's table is loaded from: the saved table text for a write, the image
 * found for a read, the image sent for a restore. Loading must replace what the table and sensor
 * ID held, or leave both untouched when the record has nothing to load.
 */
#include "report/record_table.h"

#include <gtest/gtest.h>

#include "tests/report/certificate_input.h"

namespace kaldra {
namespace {

using namespace kaldra::testing;

TEST(RecordTable, EachKindLoadsTheTableItStandsFor) {
    const CertificateInput written = verifiedWrite();
    CalibrationRecord record;
    record.foundImage = written.asFound;
    record.sentImage = written.asLeft;
    // Two rows and the ID K, unlike the six rows and S-0042 of the images, so each result shows
    // its source.
    record.tableText = "K\r\n-80.0\t236\r\n-60.0\t1204\r\n";
    struct Case {
        RecordKind kind;
        std::string firstDewPoint;
        std::string sensorId;
        int rows;
    };
    const Case cases[] = {
        {RecordKind::Write, "-80.0", "K", 2},        // the table file it was built from
        {RecordKind::Read, "-78.5", "S-0042", 6},    // the image found
        {RecordKind::Restore, "-80.0", "S-0042", 6}, // the image sent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(recordKindName(c.kind));
        record.kind = c.kind;
        CalibrationTable table('.');
        // Row 9 lies below the six rows a load can fill here, so only clearing the table removes
        // it.
        table.setCellText(CalibrationTable::DEW_POINT_COLUMN, 9, "stale");
        std::string sensorId = "old";
        ASSERT_TRUE(hasRecordTable(record));
        ASSERT_TRUE(loadRecordTable(record, table, sensorId));
        EXPECT_EQ(table.cellText(CalibrationTable::DEW_POINT_COLUMN, 1), c.firstDewPoint);
        EXPECT_EQ(table.usedRowCount(), c.rows);
        EXPECT_EQ(table.cellText(CalibrationTable::DEW_POINT_COLUMN, 9), "");
        EXPECT_EQ(sensorId, c.sensorId);
    }
}

TEST(RecordTable, ARecordWithoutTableOrImageLeavesTheTableAlone) {
    CalibrationRecord record;
    record.kind = RecordKind::Restore;
    CalibrationTable table('.');
    table.setCellText(CalibrationTable::DEW_POINT_COLUMN, 1, "5.0");
    std::string sensorId = "old";
    EXPECT_FALSE(hasRecordTable(record));
    EXPECT_FALSE(loadRecordTable(record, table, sensorId));
    EXPECT_EQ(table.cellText(CalibrationTable::DEW_POINT_COLUMN, 1), "5.0");
    EXPECT_EQ(sensorId, "old");
}

}  // namespace
}  // namespace kaldra
