#include "records/outcome_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QUrl>
#include <algorithm>

#include "records/records_error.h"

namespace kaldra {

namespace {

// One entry a line: store, record, outcome, time, separated by tabs. The
// store's name is percent-encoded, as a path may hold a tab.
QByteArray lineOf(const JournalledOutcome& entry) {
    return QUrl::toPercentEncoding(entry.store) + '\t' + QByteArray::number(entry.recordId) + '\t' +
           QByteArray::fromStdString(writeOutcomeName(entry.outcome)) + '\t' +
           entry.time.toUTC().toString(Qt::ISODateWithMs).toLatin1() + '\n';
}

std::optional<JournalledOutcome> entryOf(const QByteArray& line) {
    const QList<QByteArray> fields = line.trimmed().split('\t');
    if (fields.size() != 4) return std::nullopt;
    JournalledOutcome entry;
    entry.store = QUrl::fromPercentEncoding(fields[0]);
    bool ok = false;
    entry.recordId = fields[1].toLongLong(&ok);
    const std::optional<WriteOutcome> outcome = writeOutcomeFromName(fields[2].toStdString());
    entry.time = QDateTime::fromString(QString::fromLatin1(fields[3]), Qt::ISODateWithMs).toUTC();
    if (!ok || !outcome || !entry.time.isValid()) return std::nullopt;
    entry.outcome = *outcome;
    return entry;
}

// Programs of the station take turns with the journal.
class JournalLock {
public:
    explicit JournalLock(const QString& file) : lock_(file + ".lock") {
        lock_.setStaleLockTime(30000);
        locked_ = lock_.tryLock(10000);
    }
    bool locked() const { return locked_; }

private:
    QLockFile lock_;
    bool locked_ = false;
};

// The journal is state the station must keep: only a regular file (or a
// link to one) will do. A pipe would block its reader and take the lines
// away, a device would swallow them; neither is renamed over.
bool regularOrMissing(const QString& file) {
    const QFileInfo info(file);
    return !info.exists() || info.isFile();
}

}  // namespace

OutcomeJournal::OutcomeJournal(QString file) : file_(std::move(file)) {}

std::vector<JournalledOutcome> OutcomeJournal::readAll() const {
    std::vector<JournalledOutcome> entries;
    if (!regularOrMissing(file_)) return entries;
    QFile file(file_);
    if (!file.open(QIODevice::ReadOnly)) return entries;
    while (!file.atEnd())
        if (const auto entry = entryOf(file.readLine())) entries.push_back(*entry);
    return entries;
}

void OutcomeJournal::writeAll(const std::vector<JournalledOutcome>& entries) const {
    if (!regularOrMissing(file_))
        throw RecordsError(QStringLiteral("The outcome journal %1 is not a regular file")
                               .arg(file_)
                               .toStdString());
    if (entries.empty()) {
        QFile::remove(file_);
        return;
    }
    QSaveFile file(file_);
    if (!file.open(QIODevice::WriteOnly))
        throw RecordsError(QStringLiteral("The outcome journal %1 cannot be written: %2")
                               .arg(file_, file.errorString())
                               .toStdString());
    for (const JournalledOutcome& entry : entries) file.write(lineOf(entry));
    if (!file.commit())
        throw RecordsError(QStringLiteral("The outcome journal %1 cannot be written: %2")
                               .arg(file_, file.errorString())
                               .toStdString());
}

void OutcomeJournal::add(const JournalledOutcome& entry) const {
    const JournalLock lock(file_);
    if (!lock.locked())
        throw RecordsError(QStringLiteral("The outcome journal %1 is locked by another program")
                               .arg(file_)
                               .toStdString());
    QDir().mkpath(QFileInfo(file_).absolutePath());
    std::vector<JournalledOutcome> entries = readAll();
    entries.push_back(entry);
    writeAll(entries);
}

std::vector<JournalledOutcome> OutcomeJournal::entriesFor(const QString& store) const {
    std::vector<JournalledOutcome> entries = readAll();
    std::erase_if(entries,
                  [&store](const JournalledOutcome& entry) { return entry.store != store; });
    return entries;
}

void OutcomeJournal::remove(const QString& store,
                            const std::vector<std::int64_t>& recordIds) const {
    const JournalLock lock(file_);
    if (!lock.locked()) return;  // taken out on a later open; the store keeps the first outcome
    std::vector<JournalledOutcome> entries = readAll();
    std::erase_if(entries, [&](const JournalledOutcome& entry) {
        return entry.store == store &&
               std::find(recordIds.begin(), recordIds.end(), entry.recordId) != recordIds.end();
    });
    writeAll(entries);
}

}  // namespace kaldra
