#pragma once
// The calibration certificate as a PDF: A4 portrait, its text set as text
// (selectable and searchable), the plot as a picture.
//
// Page 1: the facts of the write, its outcome, the table of reference points
// with the as-found and (for a verified write) the as-left dew points and
// deviations, and the largest deviations. Page 2: the plot.

#include <QByteArray>
#include <string>

#include "report/certificate_content.h"

namespace kaldra {

// Needs a QGuiApplication (fonts).
QByteArray certificatePdf(const CertificateInput& input);

// Writes the PDF to path, replacing an earlier file only once the new one is
// complete. Throws FileError naming the path and the reason.
void saveCertificate(const CertificateInput& input, const std::string& path);

}  // namespace kaldra
