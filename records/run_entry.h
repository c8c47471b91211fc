#pragma once
// The journal of an unattended calibration run, as the records store keeps
// it: every step appended the moment it happens, so that a run outlives a
// crash of the program and can be taken up again from its entries. The store
// keeps the workflow's bodies as they are given and reads none of them.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace kaldra {

// The kinds the store itself knows; every other kind is the workflow's word.
inline constexpr char RUN_STARTED[] = "started";
inline constexpr char RUN_ENDED[] = "ended";

// One entry of a calibration run's journal, as the store keeps it.
struct RunEntry {
    std::int64_t id = 0;     // the entry's own id, increasing in the order appended
    std::int64_t runId = 0;  // the id of the run's first entry (its "started" entry)
    QDateTime time;          // UTC, when it was appended (the store's clock)
    QString station;         // host name, as for records
    QString program;         // "kaldra" / "kaldra-cli"
    QString kind;            // the workflow's word: "started", "plateau", "written", ...
    QByteArray body;         // the workflow's JSON text, kept byte for byte
};

}  // namespace kaldra
