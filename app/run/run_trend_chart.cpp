/*
 * Draws the readings of a run as lines against the minutes before the newest reading. Readings are
 * only stored as they come, with nowUs_ moved on and changed_ set; redraw, run by a timer or
 * called directly, drops the old ones, hands the rest to the series and fits the axes. Time is
 * counted from the newest reading and not from the clock, so the picture stands still while no
 * readings come.
 */
#include "app/run/run_trend_chart.h"

#include <QChart>
#include <QChartView>
#include <QLegendMarker>
#include <QLineSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace kaldra {

namespace {

const QColor DEW_POINT_COLOUR(0, 90, 200);
// Capacitance moves by a few hundred pF per degree: a span below this would
// magnify the transmitters' last-digit steps into waves.
constexpr double MINIMUM_CAPACITANCE_SPAN_PF = 20.0;
constexpr double MINIMUM_DEW_POINT_SPAN_C = 0.5;
constexpr int REDRAW_MS = 1000;

// An invalid colour, as QColor() gives, leaves the axis in the chart's own colours.
QValueAxis* makeAxis(const QString& title, const QColor& colour) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setTickCount(6);
    if (colour.isValid()) {
        axis->setLinePenColor(colour);
        axis->setLabelsColor(colour);
        axis->setTitleBrush(colour);
    }
    return axis;
}

QLineSeries* makeLine(const QString& name, const QColor& colour, qreal width) {
    auto* series = new QLineSeries;
    series->setName(name);
    QPen pen(colour);
    pen.setWidthF(width);
    series->setPen(pen);
    return series;
}

// Replaces the points in one call, so the series signals one change and not one for each point.
// The newest reading lies at x = 0, older ones at negative minutes.
void fill(QLineSeries& series, const std::vector<TrendPoint>& points, std::int64_t nowUs) {
    QList<QPointF> xy;
    xy.reserve(static_cast<qsizetype>(points.size()));
    for (const TrendPoint& point : points)
        xy.append(QPointF(minutesBefore(point.atUs, nowUs), point.value));
    series.replace(xy);
}

}  // namespace

QColor placeColour(int place) {
    static const QColor COLOURS[] = {
        QColor(214, 96, 0),  QColor(0, 150, 60),  QColor(170, 0, 160), QColor(200, 30, 40),
        QColor(0, 150, 170), QColor(120, 90, 30), QColor(90, 90, 90),  QColor(150, 150, 0),
    };
    constexpr int count = static_cast<int>(std::size(COLOURS));
    // Wraps around in both directions: with 8 colours place 9 gets colour 1, and place -1 gets
    // ((-1 % 8) + 8) % 8 = 7, where % alone would give a negative index.
    return COLOURS[((place % count) + count) % count];
}

RunTrendChart::RunTrendChart(QWidget* parent)
    : QWidget(parent),
      chart_(new QChart),
      view_(new QChartView(chart_, this)),
      dewPoint_(makeLine(QStringLiteral("Reference"), DEW_POINT_COLOUR, 2.0)),
      minutesAxis_(makeAxis(QStringLiteral("Minutes"), QColor())),
      dewPointAxis_(makeAxis(QStringLiteral("Dew point [°C]"), DEW_POINT_COLOUR)),
      capacitanceAxis_(makeAxis(QStringLiteral("Capacitance [pF]"), QColor())),
      redraw_(new QTimer(this)) {
    minutesAxis_->setLabelFormat(QStringLiteral("%d"));
    // Dynamic ticks sit at whole steps from the anchor 0, so they stay on whole minutes wherever
    // the range begins.
    minutesAxis_->setTickType(QValueAxis::TicksDynamic);
    minutesAxis_->setTickAnchor(0);
    minutesAxis_->setTickInterval(1);
    minutesAxis_->setRange(-TREND_MINIMUM_MINUTES, 0);
    dewPointAxis_->setLabelFormat(QStringLiteral("%.1f"));
    capacitanceAxis_->setLabelFormat(QStringLiteral("%.0f"));
    chart_->addAxis(minutesAxis_, Qt::AlignBottom);
    chart_->addAxis(dewPointAxis_, Qt::AlignLeft);
    chart_->addAxis(capacitanceAxis_, Qt::AlignRight);
    chart_->addSeries(dewPoint_);
    // A series can be attached to an axis only after both have been added to the chart.
    dewPoint_->attachAxis(minutesAxis_);
    dewPoint_->attachAxis(dewPointAxis_);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->setMargins(QMargins(2, 2, 2, 2));
    chart_->setBackgroundRoundness(0);
    view_->setRenderHint(QPainter::Antialiasing);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    redraw_->setInterval(REDRAW_MS);
    connect(redraw_, &QTimer::timeout, this, [this] { redraw(); });
    redraw_->start();
}

void RunTrendChart::setPlaces(const std::vector<QString>& names) {
    for (Trace& trace : places_) {
        chart_->removeSeries(trace.series);
        // removeSeries hands the series back to the caller, so it has to be deleted here.
        delete trace.series;
    }
    places_.clear();
    for (int place = 0; place < static_cast<int>(names.size()); ++place) {
        Trace trace;
        trace.series = makeLine(names[static_cast<std::size_t>(place)], placeColour(place), 1.5);
        chart_->addSeries(trace.series);
        trace.series->attachAxis(minutesAxis_);
        trace.series->attachAxis(capacitanceAxis_);
        places_.push_back(std::move(trace));
    }
    changed_ = true;
}

const QLineSeries& RunTrendChart::capacitanceSeries(int place) const {
    return *places_.at(static_cast<std::size_t>(place)).series;
}

void RunTrendChart::addDewPoint(std::int64_t atUs, double dewPointC) {
    dewPoints_.push_back({atUs, dewPointC});
    // Readings of the reference and of the places may arrive out of order; the maximum keeps the
    // newest time from going back.
    nowUs_ = std::max(nowUs_, atUs);
    changed_ = true;
}

void RunTrendChart::addCapacitance(int place, std::int64_t atUs, double picofarads) {
    if (place < 0 || place >= placeCount()) return;
    places_[static_cast<std::size_t>(place)].points.push_back({atUs, picofarads});
    nowUs_ = std::max(nowUs_, atUs);
    changed_ = true;
}

// Readings older than the chart shows are of no more use.
void RunTrendChart::forget(std::vector<TrendPoint>& points) const {
    std::erase_if(points, [this](const TrendPoint& point) {
        // Strictly less: a reading exactly TREND_MINUTES old is still drawn.
        return minutesBefore(point.atUs, nowUs_) < -TREND_MINUTES;
    });
}

void RunTrendChart::redraw() {
    if (!changed_) return;
    changed_ = false;
    // Old readings go before the range is taken, so an extreme that has left the window no longer
    // stretches the axis.
    forget(dewPoints_);
    fill(*dewPoint_, dewPoints_, nowUs_);
    const auto [dewLow, dewHigh] = trendAxisRange(dewPoints_, MINIMUM_DEW_POINT_SPAN_C);
    dewPointAxis_->setRange(dewLow, dewHigh);
    // Six ticks make five steps: below a span of 2 °C they are less than 0.4 °C apart, and the
    // labels get a second decimal.
    dewPointAxis_->setLabelFormat(dewHigh - dewLow < 2 ? QStringLiteral("%.2f")
                                                       : QStringLiteral("%.1f"));
    std::vector<TrendPoint> capacitances;
    for (Trace& trace : places_) {
        forget(trace.points);
        fill(*trace.series, trace.points, nowUs_);
        capacitances.insert(capacitances.end(), trace.points.begin(), trace.points.end());
    }
    const auto [capLow, capHigh] = trendAxisRange(capacitances, MINIMUM_CAPACITANCE_SPAN_PF);
    capacitanceAxis_->setRange(capLow, capHigh);
    TrendChart::Trend span;
    span.dewPoint = dewPoints_;
    span.capacitance = capacitances;
    span.windowMinutes = 0;
    span.nowUs = nowUs_;
    const double shown = shownMinutes(span);
    minutesAxis_->setRange(shown, 0);
    // The shown minutes are negative: -10 gives 11 ticks a minute apart, -30 gives 7 ticks five
    // minutes apart.
    minutesAxis_->setTickInterval(shown >= -10 ? 1 : 5);
}

}  // namespace kaldra
