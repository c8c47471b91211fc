/*
 * Draws two signals against minutes before now, each on its own vertical axis, with a shaded band
 * for the stability window. The constructor builds the series and axes once; each show() then
 * refills the lines, fits the axes and moves the shade. The free functions turn timestamps into
 * negative minutes and work out the axis limits without touching a chart. Both lines and the shade
 * share the time axis, so they must be computed from the same nowUs.
 */
#include "app/reference/trend_chart.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace kaldra {

namespace {

// The shade of the stability window: green once both signals are stable.
const QColor STABLE_SHADE(0, 160, 0, 50);
const QColor SETTLING_SHADE(128, 128, 128, 40);
const QColor DEW_POINT_COLOUR(0, 90, 200);
const QColor CAPACITANCE_COLOUR(200, 80, 0);

// Capacitance moves by a few hundred pF per degree: a span below this would
// magnify the transmitter's last-digit steps into waves.
constexpr double MINIMUM_CAPACITANCE_SPAN_PF = 20.0;
// Keeps a flat trace from giving an axis of no height: a steady -40 is shown from -40.25 to
// -39.75.
constexpr double MINIMUM_DEW_POINT_SPAN_C = 0.5;

QValueAxis* makeAxis(const QString& title, const QColor& colour) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setLabelFormat(QStringLiteral("%.1f"));
    axis->setTickCount(6);
    // An invalid colour keeps the chart's default look, which the minutes axis uses because it
    // belongs to both lines.
    if (colour.isValid()) {
        axis->setLinePenColor(colour);
        axis->setLabelsColor(colour);
        axis->setTitleBrush(colour);
    }
    return axis;
}

QLineSeries* makeLine(const QString& name, const QColor& colour) {
    auto* series = new QLineSeries;
    series->setName(name);
    QPen pen(colour);
    pen.setWidthF(1.5);
    series->setPen(pen);
    return series;
}

// Leaves out points older than TREND_MINUTES, and swaps the list in with one replace(), so the
// series signals a single change instead of one per point.
void fill(QLineSeries& series, const std::vector<TrendPoint>& points, std::int64_t nowUs) {
    QList<QPointF> xy;
    xy.reserve(static_cast<qsizetype>(points.size()));
    for (const TrendPoint& point : points)
        if (minutesBefore(point.atUs, nowUs) >= -TREND_MINUTES)
            xy.append(QPointF(minutesBefore(point.atUs, nowUs), point.value));
    series.replace(xy);
}

}  // namespace

std::pair<double, double> trendAxisRange(const std::vector<TrendPoint>& points,
                                         double minimumSpan) {
    // With no points minmax_element returns end iterators, which must not be dereferenced below.
    if (points.empty()) return {0.0, minimumSpan};
    const auto [low, high] = std::minmax_element(
        points.begin(), points.end(),
        [](const TrendPoint& a, const TrendPoint& b) { return a.value < b.value; });
    // Values from 10 to 12 give a middle of 11 and a span of 2 * 1.2 = 2.4, so the axis runs from
    // 9.8 to 12.2.
    const double middle = (low->value + high->value) / 2;
    const double span = std::max((high->value - low->value) * 1.2, minimumSpan);
    return {middle - span / 2, middle + span / 2};
}

double minutesBefore(std::int64_t atUs, std::int64_t nowUs) {
    // The subtraction is done in integers, so no microseconds are lost to rounding of large
    // timestamps. A point 90,000,000 us before now gives -1.5.
    return static_cast<double>(atUs - nowUs) / 60e6;
}

double shownMinutes(const TrendChart::Trend& trend) {
    // Only the front point of each list is looked at, so the points must be in time order, oldest
    // first.
    double oldest = 0;
    for (const auto* points : {&trend.dewPoint, &trend.capacitance})
        if (!points->empty())
            oldest = std::min(oldest, minutesBefore(points->front().atUs, trend.nowUs));
    // Past times are negative, so the minimum reaches furthest back. With the oldest reading 7.2
    // minutes ago and a window of 3, it is min(-7.2, -3, -5) = -7.2, floored to -8; a reading 45
    // minutes old is held at -30.
    const double wanted = std::min({oldest, -trend.windowMinutes, -TREND_MINIMUM_MINUTES});
    return std::floor(std::max(wanted, -TREND_MINUTES));
}

TrendChart::TrendChart(QWidget* parent)
    : QWidget(parent),
      chart_(new QChart),
      view_(new QChartView(chart_, this)),
      dewPoint_(makeLine(QStringLiteral("Reference"), DEW_POINT_COLOUR)),
      capacitance_(makeLine(QStringLiteral("Transmitter"), CAPACITANCE_COLOUR)),
      windowTop_(new QLineSeries),
      windowBottom_(new QLineSeries),
      window_(new QAreaSeries(windowTop_, windowBottom_)),
      minutesAxis_(makeAxis(QStringLiteral("Minutes"), QColor())),
      dewPointAxis_(makeAxis(QStringLiteral("Dew point [°C]"), DEW_POINT_COLOUR)),
      capacitanceAxis_(makeAxis(QStringLiteral("Capacitance [pF]"), CAPACITANCE_COLOUR)) {
    // An area series does not own the lines that bound it.
    windowTop_->setParent(window_);
    windowBottom_->setParent(window_);
    window_->setName(QStringLiteral("Window"));
    window_->setPen(Qt::NoPen);
    window_->setBrush(SETTLING_SHADE);
    minutesAxis_->setRange(-TREND_MINUTES, 0);
    minutesAxis_->setLabelFormat(QStringLiteral("%d"));
    // Dynamic ticks sit at the anchor plus multiples of the interval, so labels stay on whole
    // minutes wherever the range starts, and the tick count from makeAxis() no longer applies.
    minutesAxis_->setTickType(QValueAxis::TicksDynamic);
    minutesAxis_->setTickAnchor(0);
    minutesAxis_->setTickInterval(1);
    capacitanceAxis_->setLabelFormat(QStringLiteral("%.0f"));

    chart_->addAxis(minutesAxis_, Qt::AlignBottom);
    chart_->addAxis(dewPointAxis_, Qt::AlignLeft);
    chart_->addAxis(capacitanceAxis_, Qt::AlignRight);
    // The shade first, so the lines are drawn over it.
    for (QAbstractSeries* series :
         {static_cast<QAbstractSeries*>(window_), static_cast<QAbstractSeries*>(dewPoint_)}) {
        // The series and its axes must be in the chart before attachAxis() can link them.
        chart_->addSeries(series);
        series->attachAxis(minutesAxis_);
        series->attachAxis(dewPointAxis_);
    }
    chart_->addSeries(capacitance_);
    capacitance_->attachAxis(minutesAxis_);
    capacitance_->attachAxis(capacitanceAxis_);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->setMargins(QMargins(2, 2, 2, 2));
    chart_->setBackgroundRoundness(0);

    view_->setRenderHint(QPainter::Antialiasing);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

void TrendChart::show(const Trend& trend) {
    fill(*dewPoint_, trend.dewPoint, trend.nowUs);
    fill(*capacitance_, trend.capacitance, trend.nowUs);
    const auto [dewLow, dewHigh] = trendAxisRange(trend.dewPoint, MINIMUM_DEW_POINT_SPAN_C);
    dewPointAxis_->setRange(dewLow, dewHigh);
    // Hundredths once the chamber has settled, so no two labels read alike.
    dewPointAxis_->setLabelFormat(dewHigh - dewLow < 2 ? QStringLiteral("%.2f")
                                                       : QStringLiteral("%.1f"));
    const auto [capLow, capHigh] = trendAxisRange(trend.capacitance, MINIMUM_CAPACITANCE_SPAN_PF);
    capacitanceAxis_->setRange(capLow, capHigh);
    const double shown = shownMinutes(trend);
    minutesAxis_->setRange(shown, 0);
    // Whole minutes, anchored at now.
    minutesAxis_->setTickInterval(shown >= -10 ? 1 : 5);
    // Capped like the axis, so the shade never starts left of it: shownMinutes() reaches back at
    // least this far.
    const double from = -std::min(trend.windowMinutes, TREND_MINUTES);
    // The shade fills the height of the dew point axis, so its edges have to follow each new
    // range.
    windowTop_->replace({QPointF(from, dewHigh), QPointF(0, dewHigh)});
    windowBottom_->replace({QPointF(from, dewLow), QPointF(0, dewLow)});
    window_->setBrush(trend.stable ? STABLE_SHADE : SETTLING_SHADE);
}

}  // namespace kaldra
