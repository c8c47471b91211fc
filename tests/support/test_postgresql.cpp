#include "tests/support/test_postgresql.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <stdexcept>

namespace kaldra::testing {

namespace {

QMap<QString, QString> readInfo(const QString& path) {
    QMap<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return values;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype equals = line.indexOf('=');
        if (equals > 0) values.insert(line.left(equals), line.mid(equals + 1));
    }
    return values;
}

}  // namespace

std::optional<TestPostgreSql> testPostgreSql() {
    const QString infoPath = qEnvironmentVariable("KALDRA_TEST_POSTGRESQL");
    if (infoPath.isEmpty()) return std::nullopt;
    const QMap<QString, QString> info = readInfo(infoPath);
    if (!info.contains("port")) return std::nullopt;
    qputenv("PGPASSWORD", info.value("password").toUtf8());
    return TestPostgreSql{info.value("host"), info.value("port").toInt(), info.value("user")};
}

QString freshPostgreSqlDatabase(const TestPostgreSql& server, const QString& label) {
    // PostgreSQL cuts a name at 63 bytes, so the label is shortened and the
    // unique part kept whole. A process ID is not unique enough: the databases
    // stay until the server goes, and process IDs come round again in a long run.
    QString name = label.toLower().left(28);
    name.replace(QRegularExpression("[^a-z0-9_]"), "_");
    name += "_" + QUuid::createUuid().toString(QUuid::Id128);
    const QString connection = "kaldra-test-admin-" + name;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase("QPSQL", connection);
        admin.setHostName(server.host);
        admin.setPort(server.port);
        admin.setUserName(server.user);
        admin.setDatabaseName("postgres");
        if (!admin.open())
            throw std::runtime_error("test server: " + admin.lastError().text().toStdString());
        QSqlQuery query(admin);
        // A name made of the characters above only; CREATE DATABASE takes no parameters.
        if (!query.exec("CREATE DATABASE " + name))
            throw std::runtime_error("test server: " + query.lastError().text().toStdString());
        admin.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return QStringLiteral("postgresql://%1@%2:%3/%4")
        .arg(server.user, server.host)
        .arg(server.port)
        .arg(name);
}

}  // namespace kaldra::testing
