#pragma once
// The calibration certificate as a PDF: A4 portrait, its text set as text
// (selectable and searchable), the plot as a picture.
//
// Page 1: the facts of the write, its outcome, the table of reference points
// with the as-found and (for a verified write) the as-left dew points and
// deviations, and the largest deviations. Page 2: the plot.

#include <QByteArray>
#include <stdexcept>
#include <string>

#include "report/certificate_content.h"

namespace kaldra {

// A certificate that cannot be made whole. Its message names the record and
// the reason: "Certificate of record 12: the plot cannot be drawn: Invalid
// floating point operation".
class CertificateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Needs a QGuiApplication (fonts). Throws CertificateError when drawing the
// plot fails, rather than issue the certificate without it.
QByteArray certificatePdf(const CertificateInput& input);

// Writes the PDF to path, replacing an earlier file only once the new one is
// complete. Throws FileError naming the path and the reason, and
// CertificateError as certificatePdf does; then no file is written.
void saveCertificate(const CertificateInput& input, const std::string& path);

}  // namespace kaldra
