#pragma once
// The calibration certificate as a PDF: A4 portrait, its text set as text
// (selectable and searchable), the plot as a picture.
//
// The issuing laboratory, the title (a certificate only for a verified
// write, a report otherwise), the facts of the document and the write, its
// outcome, the method, the reference standard, the table of reference points
// with the as-found and (for a verified write) the as-left dew points,
// deviations, verdicts and U, the statements of uncertainty and conformity,
// the due date, the verification code and the signatures; then the plot and
// the uncertainty budget. Blocks that do not fit start a new page; every
// page says which of how many it is.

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
