#pragma once
// The trend of a calibration run: the reference dew point (left axis) and
// every place's capacitance (right axis, one colour a place, named by place
// and serial number in the legend) over the last half hour at most.

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "app/reference/trend_chart.h"

class QChart;
class QChartView;
class QLineSeries;
class QTimer;
class QValueAxis;

namespace kaldra {

// The colour of a place's trace: well apart from each other and from the
// reference's blue; a station with more places repeats them.
QColor placeColour(int place);

class RunTrendChart : public QWidget {
public:
    explicit RunTrendChart(QWidget* parent = nullptr);

    // One trace for each name, in the places' order; the readings so far go.
    void setPlaces(const std::vector<QString>& names);
    void addDewPoint(std::int64_t atUs, double dewPointC);
    void addCapacitance(int place, std::int64_t atUs, double picofarads);

    int placeCount() const { return static_cast<int>(places_.size()); }
    const QLineSeries& dewPointSeries() const { return *dewPoint_; }
    const QLineSeries& capacitanceSeries(int place) const;

    // Draws what came since the last time; a timer does it about once a second.
    void redraw();

private:
    struct Trace {
        QLineSeries* series = nullptr;
        std::vector<TrendPoint> points;
    };
    void forget(std::vector<TrendPoint>& points) const;

    QChart* chart_;
    QChartView* view_;
    QLineSeries* dewPoint_;
    std::vector<TrendPoint> dewPoints_;
    std::vector<Trace> places_;
    QValueAxis* minutesAxis_;
    QValueAxis* dewPointAxis_;
    QValueAxis* capacitanceAxis_;
    QTimer* redraw_;
    std::int64_t nowUs_ = 0;
    bool changed_ = false;
};

}  // namespace kaldra
