#pragma once
// Failures that end the operation that met them and reach the operator as a
// message box through the window's handler wrapper.

#include <stdexcept>
#include <string>

namespace kaldra {

// A text that is not a number. Its message names the text:
// "'%s' is not a valid floating point value".
class NumberConversionError : public std::runtime_error {
public:
    explicit NumberConversionError(const std::string& text);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Division by zero, an invalid operation or an overflow in floating point.
class FloatingPointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A calibration text file that cannot be read or written.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kaldra
