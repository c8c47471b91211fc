#pragma once
// The trend of the last half hour: the reference instrument's dew point
// (left axis) and the transmitter's capacitance (right axis) against minutes
// before now, with the stability window shaded, green while both are stable.
// What the axes span is worked out apart from the chart, so it can be tested.

#include <QWidget>
#include <cstdint>
#include <utility>
#include <vector>

class QChart;
class QChartView;
class QLineSeries;
class QAreaSeries;
class QValueAxis;

namespace kaldra {

struct TrendPoint {
    std::int64_t atUs = 0;
    double value = 0;
};

// The chart shows the history it has, this much at most and at least.
inline constexpr double TREND_MINUTES = 30.0;
inline constexpr double TREND_MINIMUM_MINUTES = 5.0;

// The span an axis shows for these values: their range with a margin of a
// tenth on each side, at least `minimumSpan` wide around their middle.
// (0, minimumSpan) when there are none.
std::pair<double, double> trendAxisRange(const std::vector<TrendPoint>& points, double minimumSpan);

// Minutes of `atUs` before `nowUs`, as the chart's x axis counts them
// (negative: in the past).
double minutesBefore(std::int64_t atUs, std::int64_t nowUs);

class TrendChart : public QWidget {
public:
    explicit TrendChart(QWidget* parent = nullptr);

    struct Trend {
        std::vector<TrendPoint> dewPoint;     // degrees C
        std::vector<TrendPoint> capacitance;  // pF
        double windowMinutes = 3;             // the stability window, ending now
        bool stable = false;
        std::int64_t nowUs = 0;
    };
    void show(const Trend& trend);

    // What the series hold, for tests and screenshots.
    const QLineSeries& dewPointSeries() const { return *dewPoint_; }
    const QLineSeries& capacitanceSeries() const { return *capacitance_; }
    const QAreaSeries& windowShade() const { return *window_; }

private:
    QChart* chart_;
    QChartView* view_;
    QLineSeries* dewPoint_;
    QLineSeries* capacitance_;
    QLineSeries* windowTop_;
    QLineSeries* windowBottom_;
    QAreaSeries* window_;
    QValueAxis* minutesAxis_;
    QValueAxis* dewPointAxis_;
    QValueAxis* capacitanceAxis_;
};

// Where the minutes axis starts: at the oldest reading in whole minutes, so
// a fresh trend is not squeezed against the right edge; at least the
// stability window and TREND_MINIMUM_MINUTES, at most TREND_MINUTES.
double shownMinutes(const TrendChart::Trend& trend);

}  // namespace kaldra
