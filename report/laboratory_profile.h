#pragma once
// The laboratory profile, Kaldra-lab.ini: who issues the certificates (name,
// address, accreditation), the reference standard and its traceability, the
// uncertainty contributions, the tolerance and decision rule, the
// certificate numbers' prefix and the calibration interval. Portable copies
// keep it beside the program, installed ones in /etc/kaldra (written by root,
// read by all; see installation_files.h).
//
//   [Laboratory]   Name=, Address= (one line, "|" between lines), Accreditation=
//   [Reference]    Name=, Serial=, Certificate=, CalibrationDue=YYYY-MM-DD,
//                  Uncertainty= (expanded, k = 2, degrees C dew point)
//   [Uncertainty]  Chamber= (standard, degrees C), Resolution= (degrees C, 0.1)
//   [Conformity]   Tolerance= (+/- degrees C dew point), DecisionRule=simple|guarded
//   [Certificates] Prefix= (K), IntervalMonths= (12)
//
// Texts are UTF-8; numbers take a decimal point. Without the file the
// certificates name "Laboratory N" and state no reference, uncertainty or
// conformity.

#include <QDate>
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "records/calibration_details.h"

namespace kaldra {

inline constexpr const char* DEFAULT_CERTIFICATE_PREFIX = "K";

// A value of the profile that cannot be used; the text names the file, the
// key and the value: "Laboratory profile /etc/kaldra/Kaldra-lab.ini:
// [Conformity] Tolerance=abc is not a number".
class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LaboratoryProfile {
    bool found = false;  // the file exists
    std::string name;
    std::string address;  // lines separated by '\n'
    std::string accreditation;
    CalibrationConditions conditions;
    std::string certificatePrefix = DEFAULT_CERTIFICATE_PREFIX;
};

// The profile at `path` (the file name's bytes decoded as QFile does); an
// empty profile when there is no file. Throws ProfileError for a value that
// cannot be used, and for a file that exists but cannot be read.
LaboratoryProfile readLaboratoryProfile(const QString& path);

// The profile's name, or "Laboratory N" without one.
std::string laboratoryDisplayName(const LaboratoryProfile& profile, std::uint16_t laboratory);

// Whether the reference standard is past its calibration due date on `today`.
bool referenceOverdue(const CalibrationConditions& conditions, const QDate& today);

// What a write takes from the profile on `today`: the conditions it is made
// under (none without a profile), and whether its reference is past its due
// date. The front-ends then ask (the window) or refuse unless allowed
// (kaldra-cli) when details.referenceOverdue is set.
void takeConditionsForWrite(const LaboratoryProfile& profile, const QDate& today,
                            CalibrationDetails& details);

// "The reference standard REF-4471 was due for calibration on 2026-11-30."
std::string overdueReferenceText(const CalibrationConditions& conditions);

}  // namespace kaldra
