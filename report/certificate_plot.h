#pragma once
// The certificate's plot: the as-found and the as-left calibration drawn with
// the graph's code over the range of the reference points, the reference
// points marked.

#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QRect>

#include "graph/plot_scene.h"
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

// Where a label covers the picture when drawn with these metrics, in the
// plot's pixels.
QRect labelRect(const Label& label, const QFontMetrics& metrics);

// The scene with every grid label left out that would touch a title or a
// grid label kept before it: with a wide capacitance range or a small
// picture the graph's labels can crowd, and a certificate must stay legible.
PlotScene withoutCrowdedLabels(const PlotScene& scene, const QFontMetrics& metrics);

// The rectangles of the labels the certificate's plot of input draws.
std::vector<QRect> certificatePlotLabelRects(const CertificateInput& input);

}  // namespace kaldra
