/*
 * Picks the unfinished run to offer for resuming and words the question put to the operator.
 */
#include "app/run/run_resume.h"

#include <QTimeZone>

#include "records/records_store.h"
#include "workflow/run_journal.h"

namespace kaldra {

std::optional<UnfinishedRun> newestUnfinishedRun(const RecordsStore& store) {
    // Nothing is sorted here: the first readable start wins, so the result is the newest only if
    // the store lists newest first.
    for (const RunEntry& started : store.unfinishedRuns()) {
        try {
            const RunState state = runStateFrom({started});
            return UnfinishedRun{started.runId, QString::fromStdString(state.setup.procedure.name),
                                 started.time};
        } catch (const RunJournalError&) {
            // A start that cannot be read cannot be resumed either; an older
            // run may still be.
        }
    }
    return std::nullopt;
}

QString resumeOfferText(const UnfinishedRun& run, const QTimeZone& zone) {
    // The last two texts go in together, so a "%3" inside a procedure name is not replaced.
    return QStringLiteral("Run %1 (%2, started %3) did not end. Resume it now?")
        .arg(run.runId)
        .arg(run.procedureName,
             run.startedAt.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

}  // namespace kaldra
