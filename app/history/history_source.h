#pragma once
// Where the History window reads the records: pages of a listing and, when
// the operator acts on one, that record whole. The store is used on the
// worker that opened it; the answers come back on the user-interface thread.

#include <QObject>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "records/records_store.h"

namespace kaldra {

class ExchangeWorker;

class HistorySource {
public:
    virtual ~HistorySource() = default;
    using Listed = std::function<void(std::vector<ListedRecord>, std::exception_ptr)>;
    using Loaded = std::function<void(std::optional<CalibrationRecord>, std::exception_ptr)>;
    // The records the filter holds; `then` is dropped when `context` is gone.
    virtual void list(const HistoryFilter& filter, Listed then, QObject* context) = 0;
    // The record with its images and table; nothing when the store has none.
    virtual void load(std::int64_t id, Loaded then, QObject* context) = 0;
    using AttemptsListed =
        std::function<void(std::vector<RecordedLoginAttempt>, std::exception_ptr)>;
    // The login attempts the store keeps, newest first.
    virtual void loginAttempts(AttemptsListed then, QObject* context) = 0;
};

// Reads on the window's records worker, from the connection it keeps there.
class WorkerHistorySource : public HistorySource {
public:
    WorkerHistorySource(ExchangeWorker& worker, std::function<const RecordsStore&()> store);
    void list(const HistoryFilter& filter, Listed then, QObject* context) override;
    void load(std::int64_t id, Loaded then, QObject* context) override;
    void loginAttempts(AttemptsListed then, QObject* context) override;

private:
    ExchangeWorker& worker_;
    std::function<const RecordsStore&()> store_;
};

}  // namespace kaldra
