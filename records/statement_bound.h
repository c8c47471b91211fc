#pragma once
// A bound on how long a PostgreSQL connection may keep a statement waiting.
// The server's own statement_timeout and TCP keepalives end most waits, but
// not one on a server that is frozen (stopped, swapping, a virtual machine
// paused): its computer still acknowledges every packet. Past the bound the
// watch shuts the connection's socket down, the statement fails as if the
// server had gone away, and the store is opened afresh on its next use.

#include <QSqlDatabase>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kaldra {

class StatementWatch {
public:
    explicit StatementWatch(std::chrono::milliseconds bound);
    ~StatementWatch();
    StatementWatch(const StatementWatch&) = delete;
    StatementWatch& operator=(const StatementWatch&) = delete;

    // Watches the connection's socket until the matching disarm(); a
    // connection without one (SQLite, or a libpq the program cannot ask) is
    // not watched. Scopes nest: a step that bounds its own statements inside
    // a larger one (a lookup inside a transaction) neither restarts the
    // clock nor ends the watch of the statements after it.
    void arm(const QSqlDatabase& db);
    void disarm();

    // Whether the watch shut the connection down since the last clear():
    // its statements failed because the server did not answer in time,
    // whatever the driver says of the dead connection.
    bool expired() const;
    void clear();
    std::chrono::milliseconds bound() const { return bound_; }

private:
    void watch();

    const std::chrono::milliseconds bound_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int depth_ = 0;
    int socket_ = -1;
    bool expired_ = false;
    std::chrono::steady_clock::time_point deadline_;
    bool ending_ = false;
    std::thread thread_;
};

// Arms a watch for the statements of one scope.
class BoundedStatements {
public:
    BoundedStatements(StatementWatch* watch, const QSqlDatabase& db) : watch_(watch) {
        if (watch_) watch_->arm(db);
    }
    ~BoundedStatements() {
        if (watch_) watch_->disarm();
    }
    BoundedStatements(const BoundedStatements&) = delete;
    BoundedStatements& operator=(const BoundedStatements&) = delete;

private:
    StatementWatch* watch_;
};

}  // namespace kaldra
