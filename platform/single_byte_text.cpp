/*
 * Converts between bytes and UTF-16 text one code at a time. The strict conversion back to bytes
 * is the lenient one behind a check.
 */
#include "platform/single_byte_text.h"

namespace kaldra {

namespace {
constexpr char16_t LAST_SINGLE_BYTE = 0xFF;
}  // namespace

QString singleByteText(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::optional<std::string> singleByteBytes(const QString& text) {
    // The check comes first because toLatin1 does not report what it replaces; past it, nothing is
    // left to replace.
    if (!firstCharacterWithoutByte(text).isEmpty()) return std::nullopt;
    return singleByteBytesOrQuestionMark(text);
}

std::string singleByteBytesOrQuestionMark(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString firstCharacterWithoutByte(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).unicode() <= LAST_SINGLE_BYTE) continue;
        // A character outside the basic plane is a pair of UTF-16 units.
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        // Both halves of a pair are returned, so the caller can show the character whole.
        return text.mid(i, pair ? 2 : 1);
    }
    return {};
}

}  // namespace kaldra
