#pragma once
// The user's decimal separator, as the window and the command line both read
// and write the table's numbers with it.

#include <QLocale>

namespace kaldra {

// The table's texts are single-byte text, so the separator must be one
// character with a single byte (ISO 8859-1); a locale whose separator is not
// falls back to the full stop.
char decimalSeparatorOf(const QLocale& locale);

// The separator of the user's locale (QLocale::system()).
char userDecimalSeparator();

}  // namespace kaldra
