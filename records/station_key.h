#pragma once
// The station's signing key: an Ed25519 key pair of this installation. Every
// row the station adds to a records store (a record, an outcome, a certificate
// number, an issued file, a login attempt, a run entry) carries its signature,
// and the store keeps the public keys of the stations it trusts, registered by
// its owner. Someone who may add rows to the store but holds no station's key
// can then add none that pass verify-records.
//
// The key lives in a small file beside the login table: made at
// installation (readable by the kaldra group only) or, in a portable copy, on
// first use (readable by its user only).

#include <QByteArray>
#include <QString>
#include <optional>

namespace kaldra {

class StationKey {
public:
    // Reads the key from `file`; throws RecordsError naming the file when it
    // is missing, unreadable or not a key.
    static StationKey load(const QString& file);
    // Reads the key, or, when the file is not there, makes a new one in it
    // with `mode` (0600, or 0640 for a group that shares it), never replacing
    // a key another program made meanwhile. Throws RecordsError on failure.
    static StationKey loadOrMake(const QString& file, int mode = 0600);

    // Lower-case hexadecimal, 64 digits: what the store registers.
    QString publicKey() const;
    // The signature of `message`, lower-case hexadecimal (128 digits).
    QString sign(const QByteArray& message) const;

private:
    explicit StationKey(QByteArray seed);

    QByteArray secret_;  // libsodium's 64-byte secret key: seed and public key
    QByteArray public_;
};

// Whether `signature` (hexadecimal) is `publicKey`'s (hexadecimal) over `message`.
bool signatureHolds(const QString& publicKey, const QByteArray& message, const QString& signature);

// A short form of a public key for messages: its first 16 digits.
QString shortKey(const QString& publicKey);

}  // namespace kaldra
