#pragma once
// Issuing certificates from the records, the same for the window and
// kaldra-cli: the number is given once per record, every file made is kept
// by its checksum so it can be recognised later, and a write that did not
// verify gets a report, never a certificate. Also the transmitters' due dates.

#include <QByteArray>
#include <QDate>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/records_store.h"
#include "report/certificate_content.h"
#include "report/laboratory_profile.h"

namespace kaldra {

struct IssuedCertificate {
    QByteArray pdf;
    bool isCertificate = false;  // a verified write: numbered; otherwise a report
    std::optional<CertificateNumber> number;
    // The name the file is offered under: the number before the sensor ID,
    // serial number and date ("KN-2026-000042_K04711_2104711_2026-12-16.pdf"),
    // or for a report the record ("report-17_K04711_2104711_2026-12-16.pdf").
    // Plain ASCII; the number and the sensor ID go in only by their safe part
    // (fileNamePart), so the name never holds a path step.
    std::string fileName;
};

// The certificate (verified write) or report (any other write) of `record`.
// A certificate gets its number now unless it has one; the file's checksum
// is kept in the store. Throws RecordsError (the store, a damaged record),
// CertificateError (the plot), ProfileError never (the profile is read by
// the caller).
IssuedCertificate issueCertificate(RecordsStore& store, const CalibrationRecord& record,
                                   const LaboratoryProfile& profile,
                                   const std::string& transmitterType, char decimalSeparator);

// The same for a certificate whose input the caller made (a calibration
// run's): numbered for `record` when `isCertificate`, its file kept.
IssuedCertificate issueCertificateFrom(RecordsStore& store, const CalibrationRecord& record,
                                       CertificateInput input, const LaboratoryProfile& profile,
                                       const QDate& calibrated, bool isCertificate);

// The day the transmitter records as its calibration date (the identity it
// was sent), or the local day of the record when that holds no date.
QDate calibrationDateOf(const CalibrationRecord& record);

// A transmitter's last verified calibration and when it is due again.
struct DueTransmitter {
    std::uint16_t deviceType = 0;
    std::int32_t serialNumber = 0;
    std::string sensorId;  // bytes, as the record holds them
    std::int64_t recordId = 0;
    QDate calibrated;
    QDate due;
    std::string customer;
};

// Those of `due` that are due on or before `last`, in their order.
std::vector<DueTransmitter> dueOnOrBefore(const std::vector<DueTransmitter>& due,
                                          const QDate& last);

// Every transmitter with a verified write, the soonest due (overdue) first.
// The interval is the record's; records made without one take
// `fallbackIntervalMonths`. Only those due on or before `dueBy` when given.
std::vector<DueTransmitter> dueTransmitters(const RecordsStore& store, int fallbackIntervalMonths,
                                            std::optional<QDate> dueBy = {});

}  // namespace kaldra
