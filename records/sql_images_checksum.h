#pragma once
// The check of a record's images against the checksum kept with them, made by
// the database engine itself, so that a listing of many records learns which
// are damaged without carrying every image over to the program.

#include <QSqlDatabase>
#include <QString>

#include "records/records_location.h"

namespace kaldra {

// Makes kaldra_images_intact(images_sha256, found_image, sent_image) known to
// a SQLite connection: imagesMatchChecksum() as an SQL function, 1 or 0.
// False when it cannot be (a driver built with its own copy of SQLite, which
// the program cannot reach).
bool addImagesChecksumFunction(const QSqlDatabase& db);

// An SQL expression that is 1 when the images of the record `r` match the
// checksum kept with them, 0 when they do not; empty when the engine cannot
// work it out (then the program checks them itself).
QString imagesIntactSql(RecordsLocation::Engine engine, bool sqliteFunction);

}  // namespace kaldra
