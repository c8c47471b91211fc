#pragma once
// A calibration run that did not end (the program was closed, killed or lost
// its power while it ran) is offered for resuming when the window starts.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

class QTimeZone;

namespace kaldra {

class RecordsStore;

struct UnfinishedRun {
    std::int64_t runId = 0;
    QString procedureName;
    QDateTime startedAt;  // UTC
};

// The newest run of the store that did not end and whose start can be read;
// nothing when there is none. Throws RecordsError.
std::optional<UnfinishedRun> newestUnfinishedRun(const RecordsStore& store);

// "Run 12 (Five points, started 2026-12-18 09:30) did not end. Resume it
// now?", the time in `zone` (the local one in the program).
QString resumeOfferText(const UnfinishedRun& run, const QTimeZone& zone);

inline constexpr const char* RESUME_CAPTION = "Calibration run";

}  // namespace kaldra
