/*
 * Turns the state of a calibration run into a row of steps for a view to draw, and a step into its
 * label text. runTimeline asks nextStep once for what the run takes next and marks that step as
 * current; the others are done or to do by what the state already holds. Nothing is kept between
 * calls, so the row can be made afresh whenever the state changes.
 */
#include "app/run/run_timeline.h"

#include "reference/plateau_capture.h"

namespace kaldra {

namespace {

// Current wins over done: while the adjustments are written the decisions are there already, and
// the step still shows as under way.
TimelineState stateOf(bool current, bool done) {
    if (current) return TimelineState::Current;
    return done ? TimelineState::Done : TimelineState::ToDo;
}

void addPoints(const RunState& state, RunPass pass, const NextStep& next,
               std::vector<TimelineStep>& steps) {
    const std::vector<double>& points = state.points(pass);
    for (int point = 0; point < static_cast<int>(points.size()); ++point) {
        const bool current = next.step == RunStep::Plateau && next.pass == pass &&
                             next.point == point && !state.ended;
        // A point counts as done once its plateau is in the state, whatever the run does next.
        steps.push_back(
            {TimelineStep::Kind::Point, pass, point,
             QString::fromStdString(fixedDecimalText(points[static_cast<std::size_t>(point)], 2)) +
                 QStringLiteral(" °C"),
             stateOf(current, state.plateau(pass, point) != nullptr)});
    }
}

}  // namespace

// A run that has ended (aborted, or every place gone) has no step under way;
// what it took stays done.
std::vector<TimelineStep> runTimeline(const RunState& state) {
    const NextStep next = nextStep(state);
    const bool underWay = !state.ended && state.runId != 0;
    std::vector<TimelineStep> steps;
    addPoints(state, RunPass::AsFound, next, steps);
    const bool adjusting =
        underWay && (next.step == RunStep::Decide || next.step == RunStep::Write);
    steps.push_back({TimelineStep::Kind::Adjust, RunPass::AsFound, 0, QStringLiteral("Adjust"),
                     stateOf(adjusting, !state.decisions.empty())});
    addPoints(state, RunPass::AsLeft, next, steps);
    const bool certifying = underWay && next.step == RunStep::Certificate;
    // The pass stays AsFound although this follows the as-left points: a view that looks for the
    // first as-left step must not find this one.
    steps.push_back({TimelineStep::Kind::Certificates, RunPass::AsFound, 0,
                     QStringLiteral("Certificates"),
                     stateOf(certifying, !state.certificates.empty())});
    // Before the run has begun in the journal, nothing is under way yet.
    if (!underWay)
        for (TimelineStep& step : steps)
            if (step.state == TimelineState::Current) step.state = TimelineState::ToDo;
    return steps;
}

QString timelineText(const TimelineStep& step) {
    switch (step.state) {
        case TimelineState::Done:
            return QStringLiteral("✓ ") + step.label;
        case TimelineState::Current:
            return QStringLiteral("▶ ") + step.label;
        case TimelineState::ToDo:
            break;
    }
    return QStringLiteral("○ ") + step.label;
}

}  // namespace kaldra
