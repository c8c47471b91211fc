#include "workflow/login_refusal_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <chrono>
#include <thread>

namespace kaldra {

namespace {

constexpr QFileDevice::Permissions REFUSALS_FILE_MODE =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
    QFileDevice::WriteGroup;
constexpr QFileDevice::Permissions REFUSALS_FOLDER_MODE =
    REFUSALS_FILE_MODE | QFileDevice::ExeOwner | QFileDevice::ExeGroup;
// How often a waiting attempt looks whether the lock is free again.
constexpr auto LOCK_RETRY = std::chrono::milliseconds(20);

QString lockErrorText(QLockFile::LockError error) {
    switch (error) {
        case QLockFile::PermissionError:
            return QStringLiteral("no permission to make its lock file");
        case QLockFile::UnknownError:
            return QStringLiteral("its lock file cannot be made");
        default:
            return QStringLiteral("it is locked");
    }
}

QString refusalFilePath(const QString& folder, std::uint16_t laboratory) {
    return QDir(folder).filePath(QStringLiteral("laboratory-%1").arg(laboratory));
}

// Made here only when the installation did not make it (a portable copy);
// the mode is set again after the umask had its say.
bool ensureFolder(const QString& folder) {
    if (QFileInfo(folder).isDir()) return true;
    if (QDir().mkdir(folder)) return QFile::setPermissions(folder, REFUSALS_FOLDER_MODE);
    return QFileInfo(folder).isDir();  // made meanwhile by another attempt
}

}  // namespace

QString loginRefusalsFolder(const QString& loginTablePath) {
    return QFileInfo(loginTablePath).absoluteDir().filePath(
        QString::fromLatin1(LOGIN_REFUSALS_FOLDER_NAME));
}

LaboratoryRefusals::LaboratoryRefusals(const QString& folder, std::uint16_t laboratory,
                                       const std::function<void()>& waiting)
    : folder_(folder),
      path_(refusalFilePath(folder, laboratory)),
      lock_(path_ + QStringLiteral(".lock")) {
    if (!ensureFolder(folder_)) {
        fail("cannot be read", QStringLiteral("its folder cannot be made"));
        return;
    }
    if (takeLock(waiting)) read();
}

LaboratoryRefusals::~LaboratoryRefusals() {
    if (locked_) lock_.unlock();
}

bool LaboratoryRefusals::takeLock(const std::function<void()>& waiting) {
    lock_.setStaleLockTime(LOGIN_REFUSALS_STALE_LOCK_MS);
    bool told = false;
    while (!lock_.tryLock(0)) {
        if (lock_.error() != QLockFile::LockFailedError) {
            fail("cannot be locked", lockErrorText(lock_.error()));
            return false;
        }
        if (!told && waiting) waiting();
        told = true;
        std::this_thread::sleep_for(LOCK_RETRY);
    }
    locked_ = true;
    return true;
}

// Lines that are no time are left out and the file counts as damaged; the
// times that could be read still count.
void LaboratoryRefusals::read() {
    const QFileInfo info(path_);
    if (!info.exists() && !info.isSymLink()) return;
    if (!info.isFile()) return fail("cannot be read", QStringLiteral("it is not a regular file"));
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return fail("cannot be read", file.errorString());
    const QByteArray bytes = file.read(LOGIN_REFUSALS_MAX_FILE_BYTES + 1);
    if (bytes.size() > LOGIN_REFUSALS_MAX_FILE_BYTES)
        return fail("cannot be read",
                    QStringLiteral("it is larger than %1 bytes").arg(LOGIN_REFUSALS_MAX_FILE_BYTES));
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    qsizetype firstTime = 1;
    if (lines.isEmpty() || lines.front() != LOGIN_REFUSALS_HEADER) {
        fail("is damaged", QStringLiteral("it does not begin with \"%1\"")
                               .arg(QString::fromLatin1(LOGIN_REFUSALS_HEADER)));
        firstTime = 0;
    }
    for (qsizetype i = firstTime; i < lines.size(); ++i) {
        const QDateTime time =
            QDateTime::fromString(QString::fromLatin1(lines[i]), Qt::ISODateWithMs);
        if (time.isValid())
            times_.push_back(time.toUTC());
        else if (!damage_)
            fail("is damaged", QStringLiteral("line %1 is no time").arg(i + 1));
    }
    std::sort(times_.begin(), times_.end());
}

void LaboratoryRefusals::fail(const std::string& what, const QString& reason) {
    damage_ = "\"" + QFile::encodeName(path_).toStdString() + "\" " + what + ": " +
              reason.toStdString();
}

std::vector<QDateTime> LaboratoryRefusals::times(const QDateTime& now) const {
    std::vector<QDateTime> clamped;
    for (const QDateTime& time : times_) clamped.push_back(std::min(time, now));
    return clamped;
}

std::optional<std::string> LaboratoryRefusals::addRefusal(const QDateTime& at,
                                                          const QDateTime& keepSince) {
    std::vector<QDateTime> kept;
    for (const QDateTime& time : times(at))
        if (time > keepSince) kept.push_back(time);
    kept.push_back(at.toUTC());
    return write(std::move(kept));
}

std::optional<std::string> LaboratoryRefusals::rewrite(const QDateTime& now,
                                                       const QDateTime& keepSince) {
    std::vector<QDateTime> kept;
    for (const QDateTime& time : times(now))
        if (time > keepSince) kept.push_back(time);
    return write(std::move(kept));
}

std::optional<std::string> LaboratoryRefusals::write(std::vector<QDateTime> kept) {
    times_ = std::move(kept);
    const std::string where = "\"" + QFile::encodeName(path_).toStdString() + "\"";
    if (!locked_) return "The refusals cannot be counted in " + where + ": it is not locked.";
    QByteArray text = QByteArray(LOGIN_REFUSALS_HEADER) + '\n';
    for (const QDateTime& time : times_)
        text += time.toUTC().toString(Qt::ISODateWithMs).toLatin1() + '\n';
    // A count is state the login keeps: only a regular file (or a name not
    // taken yet) holds it. A device or a pipe in its place is not renamed
    // over, nor written (a pipe would hold the login up): the attempt waits
    // its full minute, as for any count that cannot be kept.
    if (const QFileInfo info(path_); info.exists() && !info.isFile())
        return "The refusals cannot be counted in " + where + ": it is not a regular file.";
    QSaveFile file(path_);
    // The mode is set on the new text's file before it takes the name, so
    // that the count is never writable by others, whatever the umask.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(REFUSALS_FILE_MODE) ||
        file.write(text) != text.size() || !file.commit())
        return "The refusals cannot be counted in " + where + ": " +
               file.errorString().toStdString() + ".";
    damage_.reset();
    return std::nullopt;
}

}  // namespace kaldra
