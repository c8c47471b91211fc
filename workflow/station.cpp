#include "workflow/station.h"

#include <QThread>
#include <exception>

namespace kaldra {

void runAtOnce(const std::vector<std::function<void()>>& jobs) {
    std::vector<std::unique_ptr<QThread>> threads;
    threads.reserve(jobs.size());
    for (const auto& job : jobs) threads.emplace_back(QThread::create(job));
    for (const auto& thread : threads) thread->start();
    for (const auto& thread : threads) thread->wait();
}

namespace {

StationResult writeOne(const StationWrite& write) {
    StationResult result;
    try {
        std::unique_ptr<RecordsStore> store;
        TransmitterWorkflow workflow(
            write.link, write.observer,
            [&]() -> RecordsStore& {
                if (!store) store = write.openRecords();
                return *store;
            },
            write.stopRequested);
        result.report = workflow.write(write.linked, write.request);
    } catch (const std::exception& error) {
        result.fault = error.what();
    }
    return result;
}

}  // namespace

std::vector<StationResult> writeAll(const std::vector<StationWrite>& writes) {
    std::vector<StationResult> results(writes.size());
    std::vector<std::function<void()>> jobs;
    for (std::size_t i = 0; i < writes.size(); ++i)
        jobs.emplace_back([&, i] { results[i] = writeOne(writes[i]); });
    runAtOnce(jobs);
    return results;
}

}  // namespace kaldra
