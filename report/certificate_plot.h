#pragma once
// The certificate's plot: the as-found and the as-left calibration drawn with
// the graph's code over the range of the reference points, the reference
// points marked.

#include <QColor>
#include <QImage>

#include "report/certificate_content.h"

namespace kaldra {

inline const QColor AS_FOUND_COLOUR{200, 0, 0};
inline const QColor AS_LEFT_COLOUR{0, 0, 200};
inline const QColor REFERENCE_MARK_COLOUR{0, 0, 0};

// The plot at the graph's design size, drawn at `scale` device pixels per
// pixel so it stays sharp on paper. A calibration the graph cannot draw
// (a damaged image) is left out; so is a plot without two reference points
// that span both axes, which gives a null image.
QImage certificatePlot(const CertificateInput& input, int scale);

}  // namespace kaldra
