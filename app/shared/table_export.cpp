/*
 * Builds the table's CSV text and the picture's PNG bytes in memory, and puts bytes into a file.
 * savePng() encodes first and passes the finished bytes to saveFileBytes(), so a picture that
 * cannot be encoded throws before the file is touched.
 */
#include "app/shared/table_export.h"

#include <QBuffer>
#include <QFile>
#include <stdexcept>

#include "calibration/file_replacement.h"
#include "platform/single_byte_text.h"
#include "report/csv_field.h"

namespace kaldra {

namespace {

int lastRowWithText(const CalibrationTable& table) {
    // Searched from the bottom, so the first hit is the answer. Without text in a data row the
    // result is 0, and tableCsv() writes the headings alone.
    for (int row = CalibrationTable::LAST_DATA_ROW; row >= CalibrationTable::FIRST_DATA_ROW; --row)
        for (int column = 0; column < CalibrationTable::COLUMNS; ++column)
            if (!table.cellText(column, row).empty()) return row;
    return 0;
}

// The headings are the program's own texts; the cells single-byte text.
QString csvText(const CalibrationTable& table, int column, int row) {
    const std::string text = table.cellText(column, row);
    return row == 0 ? QString::fromStdString(text) : singleByteText(text);
}

[[noreturn]] void cannotWrite(const QString& path, const QString& reason) {
    // One arg() call takes both texts, so a "%2" within a path is not mistaken for the reason's
    // place.
    throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, reason).toStdString());
}

}  // namespace

QChar csvSeparator(char decimalSeparator) {
    return decimalSeparator == ',' ? QLatin1Char(';') : QLatin1Char(',');
}

QString tableCsv(const CalibrationTable& table, QChar separator) {
    QString csv;
    // With text in rows 1 and 4 only, rows 0 to 4 are written, and each keeps its place in the
    // spreadsheet.
    for (int row = 0; row <= lastRowWithText(table); ++row) {
        csv += csvField(csvText(table, CalibrationTable::DEW_POINT_COLUMN, row), separator);
        csv += separator;
        csv += csvField(csvText(table, CalibrationTable::CAPACITANCE_COLUMN, row), separator);
        csv += QLatin1String("\r\n");
    }
    return csv;
}

void saveFileBytes(const QString& path, const QByteArray& bytes) {
    replaceFileContents(QFile::encodeName(path).toStdString(), bytes.toStdString());
}

void savePng(const QString& path, const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        cannotWrite(path, QStringLiteral("the picture could not be encoded"));
    saveFileBytes(path, bytes);
}

}  // namespace kaldra
