#pragma once
// One field of a CSV line (RFC 4180): quoted, with its quotes doubled, when it
// holds the separator, a quote or a line break.

#include <QChar>
#include <QString>

namespace kaldra {

QString csvField(const QString& text, QChar separator);

}  // namespace kaldra
