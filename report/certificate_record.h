#pragma once
// A certificate's input from a write record of the records store.

#include <string>

#include "records/calibration_record.h"
#include "report/certificate_content.h"

namespace kaldra {

// The reference points are the complete rows from row 1 on of the table the
// write was built from, as the model took them; a record without a table
// (a restore) gives the points of the image it sent. transmitterType is the
// name of the record's device type, which the caller knows; numbers are read
// and written with decimalSeparator. Throws RecordsError for a damaged record.
CertificateInput certificateInputFor(const CalibrationRecord& record,
                                     const std::string& transmitterType, char decimalSeparator);

// SensorID_Serial_DATE.pdf, the name a saved certificate is offered under:
// the sensor ID as a file name part (see fileNamePart), the serial number
// and the record's date (yyyy-MM-dd, UTC). The name is plain ASCII.
std::string certificateFileName(const CalibrationRecord& record);

}  // namespace kaldra
