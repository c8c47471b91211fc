/*
 * Keeps an Ed25519 signing key in a small text file, and signs and checks messages with it.
 * loadOrMake() creates the file when it is absent and then goes through load(), so the key in use
 * is always the one read back from disk. Only the seed is stored; the constructor derives both
 * halves of the pair from it. signatureHolds() stands apart and needs nothing but the public key.
 */
#include "records/station_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "records/records_error.h"

namespace kaldra {

namespace {

// The file: this first line, then the 32-byte seed in hexadecimal.
constexpr char KEY_HEADER[] = "kaldra-station-key 1";
// A key file is two short lines; anything much larger is not one.
constexpr qint64 KEY_FILE_LIMIT = 4096;

[[noreturn]] void failOn(const QString& file, const QString& why) {
    throw RecordsError(
        QStringLiteral("The station key %1 %2").arg(QFileInfo(file).absoluteFilePath(), why)
            .toStdString());
}

// sodium_init() returns 1 when it has already run, so only a negative result is a failure and this
// may be called any number of times.
void needSodium() {
    if (sodium_init() < 0) throw RecordsError("The signing library cannot be started");
}

QByteArray seedFrom(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) failOn(file, "cannot be read: " + in.errorString());
    const QList<QByteArray> lines = in.read(KEY_FILE_LIMIT).split('\n');
    // Trimming lets a file with CRLF line ends pass too.
    if (lines.size() < 2 || lines[0].trimmed() != KEY_HEADER)
        failOn(file, "is not a Kaldra station key");
    const QByteArray seed = QByteArray::fromHex(lines[1].trimmed());
    // fromHex() skips characters that are not hexadecimal, so the size of the seed alone is not
    // enough: 64 digits and a stray "x" still decode to 32 bytes, but the line has 65 characters
    // and is refused.
    if (seed.size() != crypto_sign_SEEDBYTES || lines[1].trimmed().size() != 2 * seed.size())
        failOn(file, "is damaged: its key is not 64 hexadecimal digits");
    return seed;
}

// Written under a temporary name and linked into place: a reader never sees
// half a key, and of two programs making one at once, the first one's stays.
void makeKeyFile(const QString& file, int mode) {
    QByteArray seed(crypto_sign_SEEDBYTES, '\0');
    randombytes_buf(seed.data(), std::size_t(seed.size()));
    const QByteArray text = QByteArray(KEY_HEADER) + '\n' + seed.toHex() + '\n';
    const QByteArray target = QFile::encodeName(file);
    // Several programs, or threads of one, may make it at once: each its own name.
    const QByteArray temporary =
        target + ".new-" + QByteArray::number(::getpid()) + '-' +
        QByteArray::number(quint64(randombytes_random()) << 32 | randombytes_random(), 16);
    // O_EXCL refuses a name that already exists. The file starts as 0600 and gets its wider mode,
    // if any, only once the text is complete.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) failOn(file, QStringLiteral("cannot be made: %1").arg(qt_error_string(errno)));
    // A short write counts as a failure. fchmod() sets the mode exactly, untouched by the umask,
    // and fsync() comes before the link so that the final name never stands for text that has not
    // reached the disk.
    const bool written = ::write(fd, text.constData(), std::size_t(text.size())) == text.size() &&
                         ::fchmod(fd, mode_t(mode)) == 0 && ::fsync(fd) == 0;
    // Kept now, because close() and unlink() may overwrite errno before the message is made.
    const int writeError = errno;
    ::close(fd);
    sodium_memzero(seed.data(), std::size_t(seed.size()));
    if (!written) {
        ::unlink(temporary.constData());
        failOn(file, QStringLiteral("cannot be made: %1").arg(qt_error_string(writeError)));
    }
    // link() fails when the target exists, where rename() would replace it. EEXIST therefore means
    // another program's key is in place; that is no error, and loadOrMake() reads that key.
    const bool linked = ::link(temporary.constData(), target.constData()) == 0;
    const int linkError = errno;
    ::unlink(temporary.constData());
    if (!linked && linkError != EEXIST)
        failOn(file, QStringLiteral("cannot be made: %1").arg(qt_error_string(linkError)));
}

}  // namespace

// The seed must be crypto_sign_SEEDBYTES long, as seedFrom() makes sure: libsodium is given no
// length and reads that many bytes.
StationKey::StationKey(QByteArray seed) {
    needSodium();
    secret_.resize(crypto_sign_SECRETKEYBYTES);
    public_.resize(crypto_sign_PUBLICKEYBYTES);
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(public_.data()),
                             reinterpret_cast<unsigned char*>(secret_.data()),
                             reinterpret_cast<const unsigned char*>(seed.constData()));
    // data() detaches a shared QByteArray, so this wipes the seed itself only when nobody else
    // holds it, as with the temporary that load() passes.
    sodium_memzero(seed.data(), std::size_t(seed.size()));
}

StationKey StationKey::load(const QString& file) {
    if (!QFileInfo(file).isFile()) failOn(file, "is not there");
    return StationKey(seedFrom(file));
}

StationKey StationKey::loadOrMake(const QString& file, int mode) {
    // The file may appear between this check and the making of a new one; makeKeyFile() then
    // leaves it as it is. The mode applies only to a file made here, not to one already there.
    if (!QFileInfo::exists(file)) makeKeyFile(file, mode);
    return load(file);
}

QString StationKey::publicKey() const {
    return QString::fromLatin1(public_.toHex());
}

QString StationKey::sign(const QByteArray& message) const {
    QByteArray signature(crypto_sign_BYTES, '\0');
    // No length is asked for: an Ed25519 signature always has 64 bytes, which gives the 128 digits
    // returned.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         std::size_t(message.size()),
                         reinterpret_cast<const unsigned char*>(secret_.constData()));
    return QString::fromLatin1(signature.toHex());
}

bool signatureHolds(const QString& publicKey, const QByteArray& message, const QString& signature) {
    needSodium();
    const QByteArray key = QByteArray::fromHex(publicKey.toLatin1());
    const QByteArray signed_ = QByteArray::fromHex(signature.toLatin1());
    // The sizes are checked first because the verify call reads fixed lengths from both pointers.
    // A malformed key or signature is thus simply false; an exception comes only when libsodium
    // cannot start.
    if (key.size() != crypto_sign_PUBLICKEYBYTES || signed_.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signed_.constData()),
                                       reinterpret_cast<const unsigned char*>(message.constData()),
                                       std::size_t(message.size()),
                                       reinterpret_cast<const unsigned char*>(key.constData())) == 0;
}

QString shortKey(const QString& publicKey) {
    // 16 of the 64 digits are 8 of the key's 32 bytes: enough for a message, but not proof that
    // two keys are the same.
    return publicKey.left(16);
}

}  // namespace kaldra
