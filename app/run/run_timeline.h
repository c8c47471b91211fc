#pragma once
// The steps of a calibration run as the window lays them out, left to right:
// the as-found points, the adjustment, the as-left points and the
// certificates; each done, under way (the step the run takes next, or where
// a stopped run goes on) or still to do, as the run's journal tells it.

#include <QString>
#include <vector>

#include "workflow/run_journal.h"

namespace kaldra {

enum class TimelineState { Done, Current, ToDo };

struct TimelineStep {
    enum class Kind { Point, Adjust, Certificates };
    Kind kind = Kind::Point;
    RunPass pass = RunPass::AsFound;  // Point
    int point = 0;                    // Point
    QString label;                    // "-20.00 °C", "Adjust", "Certificates"
    TimelineState state = TimelineState::ToDo;

    bool operator==(const TimelineStep&) const = default;
};

std::vector<TimelineStep> runTimeline(const RunState& state);

// The label with the sign of its state in front ("✓", "▶", "○"), so the
// states are told apart without their colours.
QString timelineText(const TimelineStep& step);

}  // namespace kaldra
