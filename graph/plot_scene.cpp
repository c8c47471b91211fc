#include "graph/plot_scene.h"

#include "graph/plot_arithmetic.h"

namespace kaldra {

namespace {

// Candidate dew-point lines run from -130 to 30 degrees C in steps of 10.
constexpr int DEW_POINT_LINE_COUNT = 17;
constexpr int DEW_POINT_LINE_STEP = 10;
constexpr int LOWEST_DEW_POINT_LINE = -130;
// Offsets of the first drawn line, the last drawn line and the last labelled
// line from Trunc(value) div 10: the grid reaches two steps below DPmin and
// stops labelling one step before the last line, where the title stands.
constexpr int FIRST_LINE_OFFSET = 11;
constexpr int LAST_LINE_OFFSET = 13;
constexpr int LAST_LABEL_OFFSET = 12;
constexpr int DEW_POINT_LABEL_SHIFT = 5;  // pixels left of the line

// Candidate capacitance lines are the whole nF from 0 to 100.
constexpr int LAST_CAPACITANCE_LINE = 100;
constexpr int PICOFARADS_PER_NANOFARAD = 1000;
constexpr long double PICOFARADS_PER_STEP_INCREASE = 20000.0L;

constexpr int CAPACITANCE_TITLE_TOP = 2;

class SceneBuilder {
public:
    SceneBuilder(const AxisRange& range, int width, int height)
        : range_(range), width_(width), height_(height), frame_(plotFrame(width, height)) {}

    void addDewPointGrid() {
        const long long first =
            truncSaturated(range_.dewPointMin) / DEW_POINT_LINE_STEP + FIRST_LINE_OFFSET;
        const long long last =
            truncSaturated(range_.dewPointMax) / DEW_POINT_LINE_STEP + LAST_LINE_OFFSET;
        const long long lastLabel =
            truncSaturated(range_.dewPointMax) / DEW_POINT_LINE_STEP + LAST_LABEL_OFFSET;
        for (int i = 0; i < DEW_POINT_LINE_COUNT; ++i) {
            if (i < first || i > last) continue;
            const int value = DEW_POINT_LINE_STEP * i + LOWEST_DEW_POINT_LINE;
            const int x = dewPointToX(value, range_, frame_);
            add(GridLine{{x, frame_.top}, {x, frame_.bottom}});
            if (i <= lastLabel)
                add(Label{
                    {x - DEW_POINT_LABEL_SHIFT, frame_.bottom}, std::to_string(value), GRID_GREY});
        }
    }

    void addCapacitanceGrid() {
        const long long step = capacitanceGridStep(range_);
        const long long first = truncSaturated(range_.capacitanceMin) / PICOFARADS_PER_NANOFARAD;
        const long long last = truncSaturated(range_.capacitanceMax) / PICOFARADS_PER_NANOFARAD;
        for (int n = 0; n <= LAST_CAPACITANCE_LINE; ++n) {
            // n itself is tested against the step, not its distance from the start.
            if (n < first || n > last || n % step != 0) continue;
            const int y = capacitanceToY(PICOFARADS_PER_NANOFARAD * n, range_, frame_);
            add(GridLine{{frame_.left, y}, {frame_.right, y}});
            add(Label{capacitanceLabelAt(y), std::to_string(n), GRID_GREY});
        }
    }

    // Each title stands where its axis's labels end: the dew-point title
    // after the last dew-point label, the capacitance title above the top one.
    void addTitles() {
        add(Label{{width_ * 93 / 100, frame_.bottom}, DEW_POINT_TITLE, TITLE_BLACK});
        add(Label{{capacitanceLabelLeft(), CAPACITANCE_TITLE_TOP}, CAPACITANCE_TITLE, TITLE_BLACK});
        add(Label{{frame_.left + AXIS_TITLE_INSET, frame_.top + AXIS_TITLE_INSET},
                  CAPACITANCE_AXIS_TITLE,
                  TITLE_BLACK});
        add(Label{{frame_.right - AXIS_TITLE_INSET,
                   frame_.bottom - AXIS_TITLE_INSET - LABEL_LINE_HEIGHT},
                  DEW_POINT_AXIS_TITLE,
                  TITLE_BLACK,
                  true});
    }

    // Points are mapped in order; when one cannot be, the curve drawn so far
    // (up to the point before it) stays.
    void addCurve(const std::vector<PlotPoint>& points) {
        auto& curve =
            std::get<Polyline>(scene_.operations.emplace_back(std::in_place_type<Polyline>));
        for (const PlotPoint& point : points) {
            const int x = dewPointToX(point.dewPoint, range_, frame_);
            const int y = capacitanceToY(point.capacitance, range_, frame_);
            curve.points.push_back({x, y});
        }
    }

    PlotScene& scene() { return scene_; }

private:
    // Capacitance labels stand in the left margin, raised by a hundredth of
    // the height so that they sit on their line.
    int capacitanceLabelLeft() const { return width_ / 200; }
    PixelPoint capacitanceLabelAt(int y) const {
        return {capacitanceLabelLeft(), y - height_ / 100};
    }

    template <typename Operation>
    void add(Operation operation) {
        scene_.operations.emplace_back(std::in_place_type<Operation>, std::move(operation));
    }

    AxisRange range_;
    int width_;
    int height_;
    PlotFrame frame_;
    PlotScene scene_;
};

}  // namespace

long long capacitanceGridStep(const AxisRange& range) {
    const long double span = static_cast<long double>(range.capacitanceMax) - range.capacitanceMin;
    const long long step = truncSaturated(span / PICOFARADS_PER_STEP_INCREASE) + 1;
    // A range falling by 20000 pF or more gives a step of 0 or less; a
    // negative step still tests n's divisibility, and 0 would divide by zero.
    return step == 0 ? 1 : step;
}

PlotScene plotScene(const AxisRange& range, const std::vector<PlotPoint>& points, int pictureWidth,
                    int pictureHeight) {
    SceneBuilder builder(range, pictureWidth, pictureHeight);
    try {
        builder.addDewPointGrid();
        builder.addCapacitanceGrid();
        builder.addTitles();
        builder.addCurve(points);
    } catch (const FloatingPointError& error) {
        builder.scene().error = error;
    }
    return std::move(builder.scene());
}

}  // namespace kaldra
