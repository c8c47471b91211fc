/*
 * Turns a calibration table into CSV text and puts finished bytes or pictures on disk. Text is
 * built in memory, and both kinds of output can go through one save routine that replaces the
 * target only once everything is written. Failures surface as std::runtime_error naming the path.
 */
#include "app/table_export.h"

#include <QBuffer>
#include <QSaveFile>
#include <stdexcept>

namespace kaldra {

namespace {

// Quotes only where needed: a"b becomes "a""b", while 12,5 stays bare when the separator is a
// semicolon.
QString csvField(const QString& text, QChar separator) {
    if (!text.contains(separator) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Searches from the bottom, so empty rows between filled ones are kept; 0 means no data row has
// text, and tableCsv then writes row 0 alone.
int lastRowWithText(const CalibrationTable& table) {
    for (int row = CalibrationTable::LAST_DATA_ROW; row >= CalibrationTable::FIRST_DATA_ROW; --row)
        for (int column = 0; column < CalibrationTable::COLUMNS; ++column)
            if (!table.cellText(column, row).empty()) return row;
    return 0;
}

[[noreturn]] void cannotWrite(const QString& path, const QString& reason) {
    throw std::runtime_error(
        QStringLiteral("Cannot write %1: %2").arg(path, reason).toLocal8Bit().toStdString());
}

}  // namespace

QChar csvSeparator(char decimalSeparator) {
    return decimalSeparator == ',' ? QLatin1Char(';') : QLatin1Char(',');
}

QString tableCsv(const CalibrationTable& table, QChar separator,
                 QString (*text)(const std::string&)) {
    QString csv;
    for (int row = 0; row <= lastRowWithText(table); ++row) {
        csv += csvField(text(table.cellText(CalibrationTable::DEW_POINT_COLUMN, row)), separator);
        csv += separator;
        csv += csvField(text(table.cellText(CalibrationTable::CAPACITANCE_COLUMN, row)), separator);
        csv += QLatin1String("\r\n");
    }
    return csv;
}

void saveFileBytes(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) cannotWrite(path, file.errorString());
    // Without a successful commit QSaveFile drops its temporary file, so an existing file survives
    // a short write.
    if (file.write(bytes) != bytes.size() || !file.commit()) cannotWrite(path, file.errorString());
}

void savePng(const QString& path, const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        cannotWrite(path, QStringLiteral("the picture could not be encoded"));
    // Encoding has succeeded by now, so a failed one never touches the path.
    saveFileBytes(path, bytes);
}

}  // namespace kaldra
