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

std::string linkFailureText(LinkResult result, const IdentityRecord& identity) {
    switch (result) {
        case LinkResult::Linked:
            return {};
        case LinkResult::UnknownDevice:
            return "Unknown Device (type code " + std::to_string(identity.deviceType()) + ")";
        case LinkResult::NoReply:
            return "No reply from the transmitter";
        case LinkResult::InterfaceLost:
            return "the Interface was disconnected during the exchange";
        case LinkResult::LineBusy:
            return std::string(LINE_BUSY_TEXT) + ": the transmitter was not asked for its identity";
    }
    return {};
}

}  // namespace

FoundTransmitter findTransmitter(SerialLink& link, const std::string& port,
                                 ExchangeObserver& observer) {
    FoundTransmitter found;
    if (const std::optional<std::string> failure = openInterfacePort(link, port)) {
        found.failureText = *failure;
        return found;
    }
    found.interfaceAnswered = true;
    found.link = linkTransmitter(link, found.identity, observer);
    if (!found.linked()) {
        link.closePort();
        found.failureText = linkFailureText(found.link, found.identity);
    }
    return found;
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
