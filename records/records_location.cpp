#include "records/records_location.h"

#include <QRegularExpression>
#include <QUrl>

namespace kaldra {

namespace {

constexpr int DEFAULT_POSTGRESQL_PORT = 5432;

// A URI scheme is case-insensitive: an address typed as POSTGRESQL://... is
// still a server, never a SQLite file of that name.
bool isPostgreSqlAddress(const QString& text) {
    return text.startsWith("postgresql://", Qt::CaseInsensitive) ||
           text.startsWith("postgres://", Qt::CaseInsensitive);
}

[[noreturn]] void refuseAddress(const QString& text, const QString& reason) {
    throw RecordsError(
        QStringLiteral("Records store %1: %2").arg(maskedAddress(text), reason).toStdString());
}

// postgresql://[user@]host[:port]/dbname. A password never travels in the
// settings file or on a command line: libpq takes it from PGPASSWORD or the
// password file.
RecordsLocation postgreSqlLocation(const QString& text) {
    const QString rest = text.mid(text.indexOf("://") + 3);
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0)
        refuseAddress(text, "the address names no database (postgresql://user@host:port/dbname)");
    QString authority = rest.left(slash);
    const QString databaseName = QUrl::fromPercentEncoding(rest.mid(slash + 1).toUtf8());

    RecordsLocation location;
    location.engine = RecordsLocation::Engine::PostgreSQL;
    const qsizetype at = authority.lastIndexOf('@');
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        if (userInfo.contains(':'))
            refuseAddress(text,
                          "the address holds a password; give it in PGPASSWORD or the "
                          "PostgreSQL password file instead");
        location.user = QUrl::fromPercentEncoding(userInfo.toUtf8());
        authority = authority.mid(at + 1);
    }
    // A host in brackets is an IPv6 address; a percent-encoded one starting
    // with "/" is the folder of a local socket.
    qsizetype colon = authority.lastIndexOf(':');
    if (authority.startsWith('[') && colon < authority.indexOf(']')) colon = -1;
    QString host = colon >= 0 ? authority.left(colon) : authority;
    if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
    location.host = QUrl::fromPercentEncoding(host.toUtf8());
    location.port = DEFAULT_POSTGRESQL_PORT;
    if (colon >= 0) {
        bool ok = false;
        location.port = authority.mid(colon + 1).toInt(&ok);
        if (!ok || location.port <= 0 || location.port > 65535)
            refuseAddress(text, "the port is no number from 1 to 65535");
    }
    static const QRegularExpression plainName("^[A-Za-z0-9_.-]+$");
    if (!plainName.match(databaseName).hasMatch())
        refuseAddress(text,
                      "the database name is missing or holds other characters than "
                      "letters, digits, '_', '.' and '-'");
    if (location.host.isEmpty()) refuseAddress(text, "the address names no host");
    location.databaseName = databaseName;
    return location;
}

}  // namespace

QString maskedAddress(const QString& text) {
    if (!isPostgreSqlAddress(text)) return text;
    const qsizetype authority = text.indexOf("://") + 3;
    qsizetype end = text.indexOf('/', authority);
    if (end < 0) end = text.size();
    const qsizetype at = text.lastIndexOf('@', end - 1);
    if (at < authority) return text;
    const qsizetype colon = text.indexOf(':', authority);
    if (colon < 0 || colon > at) return text;
    return text.left(colon + 1) + "*****" + text.mid(at);
}

RecordsLocation RecordsLocation::fromText(const QString& text) {
    if (isPostgreSqlAddress(text)) return postgreSqlLocation(text);
    if (text.isEmpty()) refuseAddress("(none)", "no database named");
    RecordsLocation location;
    location.sqliteFile = text;
    return location;
}

QString RecordsLocation::displayName() const {
    if (engine == Engine::SQLite) return sqliteFile;
    QString host = this->host;
    if (host.startsWith('/'))
        host = QString::fromUtf8(QUrl::toPercentEncoding(host));
    else if (host.contains(':'))
        host = '[' + host + ']';
    const QString userPart = user.isEmpty() ? QString() : user + '@';
    // Built by joining: a percent-encoded socket folder must not meet arg().
    return "postgresql://" + userPart + host + ':' + QString::number(port) + '/' + databaseName;
}

}  // namespace kaldra
