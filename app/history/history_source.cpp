/*
 * Turns each read of the records store into a job for the worker and a completion that passes the
 * outcome on. The two halves share one heap-held result: the job fills it, and the completion
 * moves it out to the caller's callback beside the error.
 */
#include "app/history/history_source.h"

#include <memory>

#include "workflow/exchange_worker.h"

namespace kaldra {

WorkerHistorySource::WorkerHistorySource(ExchangeWorker& worker,
                                         std::function<const RecordsStore&()> store)
    : worker_(worker), store_(std::move(store)) {}

void WorkerHistorySource::list(const HistoryFilter& filter, Listed then, QObject* context) {
    // Held by both lambdas, so the rows outlive this call however late the worker runs them.
    const auto listed = std::make_shared<std::vector<ListedRecord>>();
    worker_.run(
        [store = store_, filter, listed] {
            store().listHistory(filter, [&](const ListedRecord& each) { listed->push_back(each); });
        },
        [listed, then = std::move(then)](std::exception_ptr error) {
            then(std::move(*listed), error);
        },
        context);
}

void WorkerHistorySource::load(std::int64_t id, Loaded then, QObject* context) {
    const auto loaded = std::make_shared<std::optional<CalibrationRecord>>();
    worker_.run([store = store_, id, loaded] { *loaded = store().record(id); },
                [loaded, then = std::move(then)](std::exception_ptr error) {
                    // An empty optional comes both for an id the store lacks and for a failed
                    // read; only the error tells them apart.
                    then(std::move(*loaded), error);
                },
                context);
}

void WorkerHistorySource::loginAttempts(AttemptsListed then, QObject* context) {
    const auto attempts = std::make_shared<std::vector<RecordedLoginAttempt>>();
    worker_.run([store = store_, attempts] { *attempts = store().loginAttempts(); },
                [attempts, then = std::move(then)](std::exception_ptr error) {
                    then(std::move(*attempts), error);
                },
                context);
}

}  // namespace kaldra
