/*
 * Builds a group box that mirrors a session object and repaints it on demand. The constructor lays
 * out the labels, check box and chart, then calls refresh(), which reads the session afresh and
 * pushes its state into the labels and the chart. No timer or signal here triggers a repaint, so
 * the caller has to call refresh() after the session changes. A separate helper puts the question
 * that precedes capturing unsettled readings.
 */
#include "app/reference/reference_panel.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include "app/reference/trend_chart.h"
#include "app/shared/dialog_service.h"
#include "workflow/live_reading.h"
#include "workflow/reference_session.h"

namespace kaldra {

// Only an explicit Yes returns true; every other answer counts as a refusal.
bool captureUnsettledAnyway(DialogService& dialogs, const StabilityState& state) {
    return dialogs.message(
               QStringLiteral("The readings have not settled (%1).\rCapture them anyway?")
                   .arg(QString::fromStdString(stabilityText(state))),
               CAPTURE_REFUSED_CAPTION, Buttons::YesNo) == Answer::Yes;
}

namespace {

// Keeps the order of the samples, which the chart relies on: it takes the first point as the
// oldest when it works out how far back to reach.
std::vector<TrendPoint> pointsOf(const TrendSeries& series) {
    std::vector<TrendPoint> points;
    points.reserve(series.samples().size());
    for (const TrendSample& sample : series.samples())
        points.push_back({sample.atUs, sample.value});
    return points;
}

// The drift texts come with a decimal point; the window shows the
// operator's own separator, as the table does.
QString localised(const std::string& text) {
    // Every point in the text is replaced, so with a decimal comma 0.05 reads 0,05.
    QString shown = QString::fromStdString(text);
    const QString separator = QLocale::system().decimalPoint();
    if (separator != QStringLiteral(".")) shown.replace(QLatin1Char('.'), separator);
    return shown;
}

}  // namespace

// The session is held by reference and must outlive the panel. The child widgets are parented to
// the panel, which deletes them.
ReferencePanel::ReferencePanel(ReferenceSession& session, QWidget* parent)
    : QGroupBox(QStringLiteral("Reference"), parent),
      session_(session),
      port_(new QLabel(this)),
      dewPoint_(new QLabel(this)),
      stability_(new QLabel(this)),
      fault_(new QLabel(this)),
      automatic_(new QCheckBox(QStringLiteral("Automatic"), this)),
      chart_(new TrendChart(this)) {
    setObjectName(QStringLiteral("ReferenceGroup"));
    port_->setObjectName(QStringLiteral("ReferencePort"));
    dewPoint_->setObjectName(QStringLiteral("ReferenceDewPoint"));
    stability_->setObjectName(QStringLiteral("ReferenceStability"));
    fault_->setObjectName(QStringLiteral("ReferenceFault"));
    automatic_->setObjectName(QStringLiteral("ReferenceAutomatic"));
    chart_->setObjectName(QStringLiteral("ReferenceTrend"));
    automatic_->setToolTip(QStringLiteral(
        "Captures each new stable plateau into the next empty row, from the selected row down."));

    QFont large = dewPoint_->font();
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setBold(true);
    dewPoint_->setFont(large);
    fault_->setStyleSheet(QStringLiteral("color: #b00000"));
    fault_->setWordWrap(true);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Port:"), port_);
    fields->addRow(QStringLiteral("Dew point:"), dewPoint_);
    fields->addRow(QStringLiteral("Stability:"), stability_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(fault_);
    layout->addWidget(automatic_);
    chart_->setMinimumSize(360, 300);
    layout->addWidget(chart_, 1);
    // Needs the widgets above to exist, and fills them before the first outside update.
    refresh();
}

void ReferencePanel::refresh() {
    port_->setText(QString::fromStdString(session_.settings().port));
    // An absent reading shows as dashes, not as 0.00, which would pass for a real dew point.
    const std::optional<double> dewPoint = session_.lastDewPoint();
    dewPoint_->setText(dewPoint
                           ? QLocale::system().toString(*dewPoint, 'f', 2) + QStringLiteral(" °C")
                           : QStringLiteral("--"));
    const StabilityState& state = session_.stability();
    stability_->setText(localised(stabilityText(state)));
    stability_->setStyleSheet(state.stable ? QStringLiteral("color: #007000; font-weight: bold")
                                           : QStringLiteral("color: #a05000"));
    fault_->setText(session_.fault());
    // A hidden label takes no room in the layout, so no gap is left while there is no fault.
    fault_->setVisible(!session_.fault().isEmpty());
    chart_->show({.dewPoint = pointsOf(session_.dewPoints()),
                  .capacitance = pointsOf(session_.capacitances()),
                  .windowMinutes = session_.stabilitySettings().minutes,
                  .stable = state.stable,
                  .nowUs = session_.nowUs()});
}

}  // namespace kaldra
