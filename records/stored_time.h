#pragma once
// The times the store keeps: UTC text of one fixed width,
// "2026-03-14T09:26:53.589Z", so that text order is time order.

#include <QDateTime>
#include <QString>
#include <string_view>

namespace kaldra {

QString utcNowText();

// From the UTF-8 bytes of a stored time.
QDateTime timeFromText(std::string_view text);
QDateTime timeFromText(const QString& text);

}  // namespace kaldra
