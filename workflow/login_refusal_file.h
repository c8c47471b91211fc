#pragma once
// The refused login attempts of one laboratory, counted in a folder beside
// the login table ("Kaldra-login-refusals"), one small file per laboratory:
//
//   Kaldra login refusals 1
//   2024-05-02T09:14:03.512Z
//   2024-05-02T09:14:21.007Z
//
// a header line, then the time (UTC) of each refusal still recent enough to
// count. The login table's folder is not the caller's to choose the way a
// records store is (`--records`), so neither a fresh store per guess nor a
// store of one's own sidesteps the count.
//
// Each laboratory's file has a lock file of its own (QLockFile) that an
// attempt holds from before it reads the file until its refusal is written,
// so attempts of parallel programs take turns, and a laboratory being
// guessed at never holds up another one's login. A lock left by a program
// that ended without releasing it is taken over: at once when that program
// ran on this computer, after LOGIN_REFUSALS_STALE_LOCK_MS otherwise.
//
// The files are 0660 whatever the umask: on an installed system the folder
// belongs to the kaldra group (set-group-ID, made at install), and every
// operator of that group must both read and write the count; nobody else
// need see it.

#include <QDateTime>
#include <QLockFile>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kaldra {

inline constexpr const char* LOGIN_REFUSALS_FOLDER_NAME = "Kaldra-login-refusals";
inline constexpr const char* LOGIN_REFUSALS_HEADER = "Kaldra login refusals 1";
// Longer than an attempt holds the lock (its waits, 90 s at most, and its
// check), so a waiting attempt is never taken for a dead one.
inline constexpr int LOGIN_REFUSALS_STALE_LOCK_MS = 5 * 60 * 1000;
// A file of recent refusals holds a few dozen lines; anything much larger is
// no such file.
inline constexpr qint64 LOGIN_REFUSALS_MAX_FILE_BYTES = 64 * 1024;

// The folder of the refusals counted for the login table at that path.
QString loginRefusalsFolder(const QString& loginTablePath);

// One laboratory's refusals, held under its lock from construction to
// destruction.
class LaboratoryRefusals {
public:
    // Takes the laboratory's lock, waiting (in real time: the wait is for
    // another program's attempt) as long as another attempt holds it;
    // `waiting` is called once when it must wait. Then reads the file: a
    // missing file holds no refusals. Never throws: what went wrong is in
    // damage().
    LaboratoryRefusals(const QString& folder, std::uint16_t laboratory,
                       const std::function<void()>& waiting);
    ~LaboratoryRefusals();
    LaboratoryRefusals(const LaboratoryRefusals&) = delete;
    LaboratoryRefusals& operator=(const LaboratoryRefusals&) = delete;

    QString path() const { return path_; }
    // Why the count could not be had (a folder that cannot be made or
    // locked, a file that cannot be read or is not such a file); nothing when
    // times() is the whole count.
    const std::optional<std::string>& damage() const { return damage_; }
    // The refusals read, oldest first, none later than `now`: a time after
    // it (a clock set back, a hand-edited file) counts as made now, so that
    // no entry keeps a laboratory waiting longer than the rules say.
    std::vector<QDateTime> times(const QDateTime& now) const;

    // Adds a refusal and writes the file afresh (also a damaged one) with
    // the refusals made after keepSince; nothing when written, else why
    // not. Only written while the lock is held.
    std::optional<std::string> addRefusal(const QDateTime& at, const QDateTime& keepSince);
    // The same without a new refusal: a damaged file is made whole again.
    std::optional<std::string> rewrite(const QDateTime& now, const QDateTime& keepSince);

private:
    std::optional<std::string> write(std::vector<QDateTime> kept);
    bool takeLock(const std::function<void()>& waiting);
    void read();
    void fail(const std::string& what, const QString& reason);

    QString folder_;
    QString path_;
    QLockFile lock_;
    bool locked_ = false;
    std::vector<QDateTime> times_;
    std::optional<std::string> damage_;
};

}  // namespace kaldra
