/*
 * Returns text that needs no quoting unchanged; otherwise a"b becomes "a""b", its own quotes
 * doubled before the outer pair is added.
 */
#include "report/csv_field.h"

namespace kaldra {

QString csvField(const QString& text, QChar separator) {
    if (!text.contains(separator) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace kaldra
