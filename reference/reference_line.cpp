/*
 * Cuts the bytes of a serial port into lines and reads one dew point from each, or says why it
 * cannot. takeWaitingLines() feeds a splitter that the caller keeps, since a line may arrive over
 * several reads; parseReferenceLine() then decodes, matches and range-checks a finished line. Its
 * pattern must have passed referencePatternProblem().
 */
#include "reference/reference_line.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "serial/serial_device.h"

namespace kaldra {

namespace {

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

ReferenceReading fault(std::string text) {
    return {std::nullopt, std::move(text)};
}

// Instruments speak ASCII, some with a degree sign in UTF-8 or Latin-1.
// Control characters (a tab aside) mean the line is noise or binary.
std::optional<QString> lineText(std::string_view line) {
    // A Latin-1 degree sign is the single byte 0xB0, which is invalid as UTF-8 on its own. Hence
    // UTF-8 is tried first and Latin-1, which accepts every byte, only after an error.
    const QByteArray bytes(line.data(), static_cast<qsizetype>(line.size()));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError()) text = QString::fromLatin1(bytes);
    for (const QChar c : text)
        if (!c.isPrint() && c != '\t') return std::nullopt;
    return text;
}

// A sign, digits, and at most one decimal separator with digits after it;
// "nan", "inf" or an exponent are no dew point.
std::optional<double> plainNumber(QString text) {
    static const QRegularExpression plain(R"(^[-+]?\d+(?:[.,]\d+)?$)");
    text = text.trimmed();
    if (!plain.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = text.replace(',', '.').toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

// An unfinished line stays in pending_ until a later call brings its end. "DP=" followed by
// "5\r\n" in the next call gives one line, "DP=5".
std::vector<ReferenceLine> ReferenceLineSplitter::add(std::string_view bytes) {
    std::vector<ReferenceLine> lines;
    for (const char c : bytes) {
        if (isLineEnd(c)) {
            // Empty lines are dropped, so "\r\n" ends one line and not two. The end of an overlong
            // line adds nothing either, as that line was already reported.
            if (!discarding_ && !pending_.empty()) lines.push_back({pending_, false});
            pending_.clear();
            discarding_ = false;
            continue;
        }
        if (discarding_) continue;
        // A line of exactly the longest length is still accepted; one more character makes it too
        // long. It is reported once, at that point, and the rest is skipped up to the next line
        // end.
        if (pending_.size() == LONGEST_REFERENCE_LINE) {
            lines.push_back({{}, true});
            pending_.clear();
            discarding_ = true;
            continue;
        }
        pending_.push_back(c);
    }
    return lines;
}

std::vector<ReferenceLine> takeWaitingLines(SerialDevice& device, ReferenceLineSplitter& splitter) {
    std::array<std::uint8_t, LINE_READ_LIMIT> buffer{};
    // Asks for no more than is waiting, and no more than the buffer holds; anything beyond that is
    // left for the next call.
    const std::size_t waiting = std::min(device.bytesWaiting(), buffer.size());
    if (waiting == 0) return {};
    const long taken = device.read(buffer.data(), waiting);
    if (taken <= 0) return {};
    return splitter.add(std::string_view(reinterpret_cast<const char*>(buffer.data()),
                                         static_cast<std::size_t>(taken)));
}

std::optional<std::string> referencePatternProblem(const std::string& pattern) {
    const QRegularExpression expression(QString::fromStdString(pattern));
    if (!expression.isValid()) return "does not compile: " + expression.errorString().toStdString();
    // The whole match is not counted as a group. Exactly one is required because
    // parseReferenceLine() reads group 1 and no other.
    if (expression.captureCount() != 1)
        return "has " + std::to_string(expression.captureCount()) +
               " capture groups instead of exactly one";
    return std::nullopt;
}

ReferenceReading parseReferenceLine(std::string_view line, const QRegularExpression& pattern) {
    const std::optional<QString> text = lineText(line);
    if (!text) return fault("not text");
    QRegularExpressionMatchIterator matches = pattern.globalMatch(*text);
    if (!matches.hasNext()) return fault(NO_DEW_POINT_TEXT);
    const QRegularExpressionMatch match = matches.next();
    // With two matches there is no telling which is the dew point, so neither is used.
    if (matches.hasNext()) return fault("more than one dew point in the line");
    const std::optional<double> value = plainNumber(match.captured(1));
    if (!value)
        return fault("the dew point \"" + match.captured(1).toStdString() + "\" is no number");
    // The limits themselves pass; only values beyond them are faults.
    if (*value < LOWEST_REFERENCE_DEW_POINT_C || *value > HIGHEST_REFERENCE_DEW_POINT_C)
        return fault("the dew point " + match.captured(1).trimmed().toStdString() +
                     " °C is outside -100 to +100 °C");
    return {value, {}};
}

}  // namespace kaldra
