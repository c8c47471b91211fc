#pragma once
// What the window exports besides the calibration text file: the table as
// CSV for a spreadsheet, and the graph's picture as PNG.

#include <QChar>
#include <QImage>
#include <QString>

#include "calibration/calibration_table.h"

namespace kaldra {

// The CSV field separator that goes with the user's decimal separator: a
// semicolon where the decimal separator is a comma, else a comma.
QChar csvSeparator(char decimalSeparator);

// The heading row and rows 1 to the last row that holds text, empty rows in
// between included, each as "dew point<separator>capacitance", CR LF after
// every line. Fields holding the separator, a quote or a line break are
// quoted. The headings are the program's own texts; the cells are
// single-byte text, as in the table file.
QString tableCsv(const CalibrationTable& table, QChar separator);

// Writes the file in one piece, as the table file is saved: a failure leaves
// an existing file as it was. Throws naming the file and the reason.
void saveFileBytes(const QString& path, const QByteArray& bytes);
void savePng(const QString& path, const QImage& picture);

}  // namespace kaldra
