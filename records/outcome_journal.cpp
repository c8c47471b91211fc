#include "records/outcome_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QUrl>
#include <algorithm>

#include "records/records_error.h"

namespace kaldra {

namespace {

// The journal is shared by the station's operators, like the store.
constexpr QFileDevice::Permissions JOURNAL_PERMISSIONS =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
    QFileDevice::WriteGroup;

// A journal holds a few lines; one past this is not a journal this program wrote.
constexpr qint64 JOURNAL_LIMIT = 16 * 1024 * 1024;

std::optional<JournalledOutcome> entryOf(const QByteArray& line) {
    const QList<QByteArray> fields = line.trimmed().split('\t');
    // Four fields in entries kept by older programs; six since entries name
    // the store's identity and the record's hash.
    if (fields.size() != 4 && fields.size() != 6) return std::nullopt;
    JournalledOutcome entry;
    entry.store = QUrl::fromPercentEncoding(fields[0]);
    bool ok = false;
    entry.recordId = fields[1].toLongLong(&ok);
    const std::optional<WriteOutcome> outcome = writeOutcomeFromName(fields[2].toStdString());
    entry.time = QDateTime::fromString(QString::fromLatin1(fields[3]), Qt::ISODateWithMs).toUTC();
    if (!ok || !outcome || !entry.time.isValid()) return std::nullopt;
    entry.outcome = *outcome;
    if (fields.size() == 6) {
        entry.storeIdentity = QString::fromLatin1(fields[4]);
        entry.recordHash = QString::fromLatin1(fields[5]);
        if (entry.storeIdentity.isEmpty() || entry.recordHash.isEmpty()) return std::nullopt;
    }
    return entry;
}

// The journal is state the station must keep: only a regular file (or a
// link to one) will do. A pipe would block its reader and take the lines
// away, a device would swallow them; neither is renamed over.
bool regularOrMissing(const QString& file) {
    const QFileInfo info(file);
    return !info.exists() || info.isFile();
}

[[noreturn]] void cannotWrite(const QString& file, const QString& why) {
    throw RecordsError(
        QStringLiteral("The outcome journal %1 cannot be written: %2").arg(file, why).toStdString());
}

}  // namespace

OutcomeJournal::OutcomeJournal(QString file) : file_(std::move(file)) {}

OutcomeJournal::Lock::Lock(const OutcomeJournal& journal) {
    QDir().mkpath(QFileInfo(journal.file()).absolutePath());
    fd_ = ::open(QFile::encodeName(journal.file() + ".lock").constData(),
                 O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd_ < 0) return;
    // Another program's turn with the journal takes a moment; ten seconds is
    // one stuck, and the journal is left for a later open.
    const QDeadlineTimer deadline(10000);
    while (!(locked_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0) && !deadline.hasExpired())
        QThread::msleep(5);
}

OutcomeJournal::Lock::~Lock() {
    if (fd_ < 0) return;
    if (locked_) ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

// One entry a line: store, record, outcome, time, store identity, record
// hash, separated by tabs. The store's name is percent-encoded, as a path
// may hold a tab.
QByteArray OutcomeJournal::lineOf(const JournalledOutcome& entry) {
    QByteArray line = QUrl::toPercentEncoding(entry.store) + '\t' +
                      QByteArray::number(entry.recordId) + '\t' +
                      QByteArray::fromStdString(writeOutcomeName(entry.outcome)) + '\t' +
                      entry.time.toUTC().toString(Qt::ISODateWithMs).toLatin1();
    if (!entry.storeIdentity.isEmpty())
        line += '\t' + entry.storeIdentity.toLatin1() + '\t' + entry.recordHash.toLatin1();
    return line + '\n';
}

JournalContents OutcomeJournal::read() const {
    JournalContents contents;
    if (!regularOrMissing(file_)) return contents;
    QFile file(file_);
    if (!file.open(QIODevice::ReadOnly)) return contents;
    qint64 read = 0;
    while (!file.atEnd() && read < JOURNAL_LIMIT) {
        const QByteArray line = file.readLine(64 * 1024);
        read += line.size();
        if (line.trimmed().isEmpty()) continue;
        if (const auto entry = entryOf(line))
            contents.entries.push_back(*entry);
        else
            contents.unreadable.push_back(line.trimmed());
    }
    return contents;
}

void OutcomeJournal::writeAll(const std::vector<JournalledOutcome>& entries,
                              const std::vector<QByteArray>& unreadable) const {
    if (!regularOrMissing(file_))
        throw RecordsError(QStringLiteral("The outcome journal %1 is not a regular file")
                               .arg(file_)
                               .toStdString());
    if (entries.empty() && unreadable.empty()) {
        QFile::remove(file_);
        return;
    }
    QSaveFile file(file_);
    if (!file.open(QIODevice::WriteOnly)) cannotWrite(file_, file.errorString());
    // Fixed, whatever the umask: the station's operators share it.
    file.setPermissions(JOURNAL_PERMISSIONS);
    for (const QByteArray& line : unreadable) file.write(line + '\n');
    for (const JournalledOutcome& entry : entries) file.write(lineOf(entry));
    if (!file.commit()) cannotWrite(file_, file.errorString());
}

void OutcomeJournal::add(const JournalledOutcome& entry) const {
    const Lock lock(*this);
    if (!lock.locked())
        throw RecordsError(QStringLiteral("The outcome journal %1 is locked by another program")
                               .arg(file_)
                               .toStdString());
    QDir().mkpath(QFileInfo(file_).absolutePath());
    JournalContents contents = read();
    // A line that cannot be read stays for the program that takes the
    // journal in: it sets the line aside and says so.
    contents.entries.push_back(entry);
    writeAll(contents.entries, contents.unreadable);
}

std::vector<JournalledOutcome> OutcomeJournal::entriesFor(const QString& store) const {
    std::vector<JournalledOutcome> entries = read().entries;
    std::erase_if(entries,
                  [&store](const JournalledOutcome& entry) { return entry.store != store; });
    return entries;
}

void OutcomeJournal::rewrite(const std::vector<JournalledOutcome>& remaining) const {
    writeAll(remaining, {});
}

void OutcomeJournal::setAside(const QByteArray& line, const QString& why) const {
    if (!regularOrMissing(setAsideFile()))
        cannotWrite(setAsideFile(), QStringLiteral("it is not a regular file"));
    QFile file(setAsideFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        cannotWrite(setAsideFile(), file.errorString());
    file.setPermissions(JOURNAL_PERMISSIONS);
    QByteArray kept = line.trimmed();
    kept.replace('\n', ' ');
    const QByteArray note = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toLatin1() +
                            "\tset aside: " + why.toUtf8() + "\n\t" + kept + '\n';
    if (file.write(note) != note.size() || !file.flush())
        cannotWrite(setAsideFile(), file.errorString());
}

}  // namespace kaldra
