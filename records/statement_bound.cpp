/*
 * Ends a PostgreSQL statement that waits too long, from a second thread. arm() notes the
 * connection's socket and a deadline; watch() sleeps until then and shuts the socket down, unless
 * disarm() has withdrawn it first. The state they share is guarded by mutex_, and changed_ wakes
 * the thread when it changes. expired_ outlives the disarm, so the caller can ask afterwards why
 * its statement failed, until clear().
 */
#include "records/statement_bound.h"

#include <QSqlDriver>
#include <QVariant>

#ifdef __unix__
#include <dlfcn.h>
#include <sys/socket.h>
#endif

namespace kaldra {

namespace {

// The socket of a PostgreSQL connection, asked of the libpq the Qt driver
// has already loaded (the program does not link libpq itself); -1 when there
// is none.
int postgreSqlSocket(const QSqlDatabase& db) {
#ifdef __unix__
    if (!db.isValid() || !db.driver()) return -1;
    const QVariant handle = db.driver()->handle();
    // The driver names the type by the struct's tag.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 &&
                              qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return -1;
    void* connection = *static_cast<void* const*>(handle.constData());
    if (!connection) return -1;
    // RTLD_NOLOAD loads nothing but still counts a reference, which the dlclose() below gives
    // back.
    void* libpq = dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
    if (!libpq) return -1;
    using SocketOf = int (*)(const void*);
    const auto socketOf = reinterpret_cast<SocketOf>(dlsym(libpq, "PQsocket"));
    const int socket = socketOf ? socketOf(connection) : -1;
    dlclose(libpq);
    return socket;
#else
    (void)db;
    return -1;
#endif
}

// Shut down, not closed: the descriptor still belongs to libpq, and a closed number could be given
// to another file while libpq goes on using it. The shutdown wakes a thread blocked on the socket.
void shutDown(int socket) {
#ifdef __unix__
    ::shutdown(socket, SHUT_RDWR);
#else
    (void)socket;
#endif
}

}  // namespace

// The thread starts at once and reads the other members, so thread_ must stay the last one
// declared.
StatementWatch::StatementWatch(std::chrono::milliseconds bound)
    : bound_(bound), thread_([this] { watch(); }) {}

StatementWatch::~StatementWatch() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void StatementWatch::arm(const QSqlDatabase& db) {
    {
        const std::lock_guard lock(mutex_);
        // Only the step from 0 to 1 sets the socket and the deadline; a nested arm() from 1 to 2
        // leaves both alone.
        if (depth_++ > 0) return;
    }
    const int socket = postgreSqlSocket(db);
    {
        const std::lock_guard lock(mutex_);
        socket_ = socket;
        deadline_ = std::chrono::steady_clock::now() + bound_;
    }
    changed_.notify_all();
}

void StatementWatch::disarm() {
    {
        const std::lock_guard lock(mutex_);
        // An unmatched disarm() is ignored, and an inner one, from 2 to 1, keeps the watch going.
        if (depth_ == 0 || --depth_ > 0) return;
        socket_ = -1;
    }
    changed_.notify_all();
}

bool StatementWatch::expired() const {
    const std::lock_guard lock(mutex_);
    return expired_;
}

void StatementWatch::clear() {
    const std::lock_guard lock(mutex_);
    expired_ = false;
}

void StatementWatch::watch() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        if (socket_ < 0) {
            changed_.wait(lock);
            continue;
        }
        // disarm() or a new arm() may run between the time-out and the lock being taken again, so
        // the socket and the deadline are both looked at afresh.
        if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && socket_ >= 0 &&
            std::chrono::steady_clock::now() >= deadline_) {
            // Done with the lock held, so once disarm() has returned, the watch no longer touches
            // that socket.
            shutDown(socket_);
            socket_ = -1;
            expired_ = true;
        }
    }
}

}  // namespace kaldra
