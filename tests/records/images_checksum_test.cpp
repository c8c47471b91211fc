// The check of a record's images against the checksum kept with them, made
// on their bytes as stored: it agrees with the checksum the store writes, for
// the images a record may hold, and tells each of them from every other.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QVariant>

#include "records/records_chain.h"

namespace kaldra {
namespace {

const QVariant NO_IMAGE = QVariant(QMetaType::fromType<QByteArray>());

QByteArray image(char fill) { return QByteArray(512, fill); }

StoredImage stored(const QVariant& value, QByteArray& bytes) {
    if (value.isNull()) return std::nullopt;
    bytes = value.toByteArray();
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

TEST(ImagesChecksum, MatchesOnlyTheImagesItWasMadeOf) {
    QByteArray changed = image('a');
    changed[511] = 'b';
    const struct {
        const char* what;
        QVariant found, sent;
    } cases[] = {
        {"a read: the image as found", image('a'), NO_IMAGE},
        {"a write: both images", image('a'), image('c')},
        {"the images the other way round", image('c'), image('a')},
        {"the last byte changed", changed, NO_IMAGE},
        {"a record made after a failed write: no image as found", NO_IMAGE, image('a')},
        {"no image at all", NO_IMAGE, NO_IMAGE},
        {"an empty image is not a missing one", QByteArray(), NO_IMAGE},
        // The lengths keep the split between the images: "ab" + "c" is not "a" + "bc".
        {"split after two bytes", QByteArray("ab"), QByteArray("c")},
        {"split after one byte", QByteArray("a"), QByteArray("bc")},
    };
    for (const auto& kept : cases) {
        const std::string checksum = imagesChecksum(kept.found, kept.sent).toStdString();
        for (const auto& read : cases) {
            SCOPED_TRACE(std::string(kept.what) + " / read back: " + read.what);
            QByteArray found, sent;
            EXPECT_EQ(
                imagesMatchChecksum(checksum, stored(read.found, found), stored(read.sent, sent)),
                &kept == &read);
        }
    }
}

TEST(ImagesChecksum, ANullOrShortenedChecksumMatchesNothing) {
    const QByteArray found = image('a');
    const StoredImage read = std::string_view(found.constData(), std::size_t(found.size()));
    const std::string checksum = imagesChecksum(found, NO_IMAGE).toStdString();
    ASSERT_TRUE(imagesMatchChecksum(checksum, read, std::nullopt));
    EXPECT_FALSE(imagesMatchChecksum("", read, std::nullopt));
    EXPECT_FALSE(imagesMatchChecksum(checksum.substr(0, 63), read, std::nullopt));
    EXPECT_FALSE(imagesMatchChecksum(checksum + "0", read, std::nullopt));
}

}  // namespace
}  // namespace kaldra
