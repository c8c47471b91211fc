#pragma once
// Failures that end the operation that met them and reach the operator as a
// message box through the window's handler wrapper.

#include <stdexcept>
#include <string>

namespace kaldra {

// A text that is not a number. Its message names the text as a person reads
// it: "'%s' is not a valid floating point value". Messages are UTF-8.
class NumberConversionError : public std::runtime_error {
public:
    // `text` is UTF-8 (or plain ASCII), as the program's own fields are.
    explicit NumberConversionError(const std::string& text);
    // A data cell of the table, whose bytes are single-byte text (ISO 8859-1):
    // the message shows its characters.
    static NumberConversionError ofCell(const std::string& bytes);

    // The text as it was given, byte for byte.
    const std::string& text() const { return text_; }

private:
    NumberConversionError(const std::string& text, const std::string& shown);
    std::string text_;
};

// Division by zero, an invalid operation or an overflow in floating point,
// with one of the three texts below.
class FloatingPointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* DIVISION_BY_ZERO_TEXT = "Floating point division by zero";
inline constexpr const char* INVALID_OPERATION_TEXT = "Invalid floating point operation";
inline constexpr const char* OVERFLOW_TEXT = "Floating point overflow";

// A calibration text file that cannot be read or written.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A calibration image that cannot be turned into table rows, such as one that
// claims more segments than the image and the table have room for.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kaldra
