#pragma once
// The station key the tests' stores are signed with: the one kaldra-cli of
// this build keeps beside itself, so records a test adds and records the
// programs it starts add are vouched for by the same station.

#include <QString>

#include "records/records_store.h"

namespace kaldra {

inline RecordsAccess testStationAccess(RecordsAccess access = {}) {
    if (access.stationKey.isNull()) access.stationKey = QStringLiteral(KALDRA_TEST_STATION_KEY);
    return access;
}

}  // namespace kaldra
