#include "records/stored_time.h"

#include <QByteArray>
#include <optional>

namespace kaldra {

namespace {

// The number text[at, at + count) spells in digits, checked to be digits.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

// The shape utcNowText() writes, "2026-03-14T09:26:53.589Z", read by its
// digits: a listing reads two times for each of many thousand records, and
// Qt's general parser costs several times more. Nothing for any other shape.
std::optional<QDateTime> storedUtcTime(std::string_view text) {
    constexpr std::string_view SHAPE = "0000-00-00T00:00:00.000Z";
    if (text.size() != SHAPE.size()) return std::nullopt;
    for (std::size_t i = 0; i < SHAPE.size(); ++i) {
        const bool fits = SHAPE[i] == '0' ? text[i] >= '0' && text[i] <= '9' : text[i] == SHAPE[i];
        if (!fits) return std::nullopt;
    }
    const QDate day(digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2));
    const QTime time(digitsAt(text, 11, 2), digitsAt(text, 14, 2), digitsAt(text, 17, 2),
                     digitsAt(text, 20, 3));
    if (!day.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(day, time, Qt::UTC);
}

}  // namespace

QString utcNowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QDateTime timeFromText(std::string_view text) {
    if (const std::optional<QDateTime> time = storedUtcTime(text)) return *time;
    return QDateTime::fromString(QString::fromUtf8(text.data(), qsizetype(text.size())),
                                 Qt::ISODateWithMs)
        .toUTC();
}

QDateTime timeFromText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return timeFromText(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

}  // namespace kaldra
