#pragma once
// The sensor ID and the table file's texts are single-byte text (ISO 8859-1):
// one character per byte, every byte a character. These conversions carry
// them between the bytes of the transmitter or the file and the window's
// fields without changing a byte.

#include <QString>
#include <optional>
#include <string>

namespace kaldra {

// Each byte as the character of the same code, zero bytes included.
QString singleByteText(const std::string& bytes);

// Each character as its byte; nullopt when a character has no single byte
// (a code above 255).
std::optional<std::string> singleByteBytes(const QString& text);

// Each character as its byte, "?" standing in for one without a byte: what
// a grid cell or the field holds where nothing leaves the program unchecked
// (a write or a save checks the sensor ID with singleByteBytes first).
std::string singleByteBytesOrQuestionMark(const QString& text);

// The first character of the text that has no single byte; empty when all
// have one.
QString firstCharacterWithoutByte(const QString& text);

}  // namespace kaldra
