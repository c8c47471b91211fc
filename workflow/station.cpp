/*
 * Does the same work on several transmitters side by side, one thread for each job, and reports
 * per transmitter what came of it. writeAll builds on runAtOnce and returns when the last write
 * has finished; a write that throws becomes a fault in its own result and leaves the others
 * running.
 */
#include "workflow/station.h"

#include <QThread>
#include <exception>

namespace kaldra {

// Every thread is started before the first wait, or the jobs would run one after another. A job
// must catch its own exceptions, since one that escapes its thread ends the program.
void runAtOnce(const std::vector<std::function<void()>>& jobs) {
    std::vector<std::unique_ptr<QThread>> threads;
    threads.reserve(jobs.size());
    for (const auto& job : jobs) threads.emplace_back(QThread::create(job));
    for (const auto& thread : threads) thread->start();
    for (const auto& thread : threads) thread->wait();
}

// The port stays open only when the transmitter linked; the caller then goes on with the session.
FoundTransmitter findTransmitter(TransmitterSession& session, const std::string& port,
                                 ExchangeObserver& observer) {
    FoundTransmitter found;
    if (const std::optional<std::string> failure = session.openPort(port)) {
        found.failureText = *failure;
        return found;
    }
    found.interfaceAnswered = true;
    found.link = session.link(observer);
    found.identity = session.identity();
    if (!found.linked()) {
        session.closePort();
        found.failureText = linkFailureText(found.link, found.identity);
    }
    return found;
}

std::map<std::int32_t, std::vector<std::size_t>> transmittersOnSeveralPorts(
    const std::vector<std::optional<std::int32_t>>& linkedSerials) {
    std::map<std::int32_t, std::vector<std::size_t>> bySerial;
    for (std::size_t i = 0; i < linkedSerials.size(); ++i)
        if (linkedSerials[i]) bySerial[*linkedSerials[i]].push_back(i);
    // Serials 7, none, 7, 9 leave only 7 with indexes 0 and 2.
    std::erase_if(bySerial, [](const auto& entry) { return entry.second.size() < 2; });
    return bySerial;
}

namespace {

// The store is opened on the first request, in the writing thread, and reused until the write
// returns.
StationResult writeOne(const StationWrite& write) {
    StationResult result;
    try {
        std::unique_ptr<RecordsStore> store;
        result.report = write.session.write(
            write.observer,
            [&]() -> RecordsStore& {
                if (!store) store = write.openRecords();
                return *store;
            },
            write.request, write.stopRequested);
    } catch (const std::exception& error) {
        result.fault = error.what();
    }
    return result;
}

}  // namespace

std::vector<StationResult> writeAll(const std::vector<StationWrite>& writes) {
    std::vector<StationResult> results(writes.size());
    std::vector<std::function<void()>> jobs;
    // Each job fills only its own element of a vector sized beforehand, so no lock is needed. The
    // index is captured by value because the loop moves on before the jobs run.
    for (std::size_t i = 0; i < writes.size(); ++i)
        jobs.emplace_back([&, i] { results[i] = writeOne(writes[i]); });
    runAtOnce(jobs);
    return results;
}

}  // namespace kaldra
