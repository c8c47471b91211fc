#pragma once
// Where the records live, and how an address is shown in a message.

#include <QString>

#include "records/records_error.h"

namespace kaldra {

// Where the records live, from the `Database=` setting or --records: a path of
// a SQLite file, or "postgresql://user@host:port/dbname" (the password comes
// from PostgreSQL's own environment, PGPASSWORD or the password file, never
// from the text; a text that holds one is refused).
struct RecordsLocation {
    enum class Engine { SQLite, PostgreSQL };
    Engine engine = Engine::SQLite;
    QString sqliteFile;
    QString user, host, databaseName;
    int port = 5432;

    // A SQLite path or a PostgreSQL address; throws RecordsError for an
    // address it cannot use.
    static RecordsLocation fromText(const QString& text);
    // The store as the operator names it in messages: the file's path, or
    // "postgresql://user@host:port/dbname".
    QString displayName() const;
};

// An address as it may appear in a message: a password in it is masked
// ("postgresql://user:*****@host/db").
QString maskedAddress(const QString& text);

}  // namespace kaldra
