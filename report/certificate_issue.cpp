/*
 * Turns the record of a write into a finished PDF with its file name, and works out when
 * transmitters are due again. issueCertificate turns away other kinds of record, prepares the
 * input and passes it to issueCertificateFrom, which fills in laboratory, dates and number, has
 * the PDF drawn, hands it to the store and names it. A certificate's due date and the due list
 * both come from dueDateAfter and intervalMonthsOf. Nothing is remembered here between calls; the
 * number lives in the store.
 */
#include "report/certificate_issue.h"

#include <algorithm>

#include "platform/calibration_date.h"
#include "platform/file_name_part.h"
#include "report/certificate_document.h"
#include "report/certificate_record.h"

namespace kaldra {

namespace {

constexpr const char* DATE_FORMAT = "yyyy-MM-dd";

std::string dateText(const QDate& date) { return date.toString(DATE_FORMAT).toStdString(); }

// The interval saved with the write wins, so a later change to the profile does not move the due
// date of such a record: one saved with 12 months stays at 12 when the fallback is 24.
int intervalMonthsOf(const CalibrationRecord& record, int fallback) {
    return record.details.conditions ? record.details.conditions->intervalMonths : fallback;
}

// A record that names no laboratory is issued under laboratory 0. Address and accreditation are
// the profile's, whichever laboratory is named.
IssuingLaboratory issuerOf(const LaboratoryProfile& profile, const CalibrationRecord& record) {
    return {laboratoryDisplayName(profile, record.laboratory.value_or(0)), profile.address,
            profile.accreditation};
}

// Called before the store is touched, so a refused record uses up no number. A write that failed
// to verify passes, since it still gets a report.
void refuseAllButWrites(const CalibrationRecord& record) {
    if (record.kind == RecordKind::Write) return;
    throw CertificateError("Record " + std::to_string(record.id) + " is a " +
                           recordKindName(record.kind) +
                           "; certificates and reports are made for writes");
}

}  // namespace

QDate calibrationDateOf(const CalibrationRecord& record) {
    if (record.sentIdentity)
        if (const std::optional<QDate> date =
                dateOfDayCount(record.sentIdentity->lastCalibrationDate()))
            return *date;
    // The local day can differ from the UTC one: a write at 23:30 UTC belongs to the next day at
    // UTC+1.
    return record.time.toLocalTime().date();
}

namespace {

// The number comes from the store, where anyone who may add a row can have
// put "../../somewhere" or "/etc/x": like the sensor ID, only its safe part
// goes into the name, so the file stays in the folder it is saved to.
std::string issuedFileName(const CalibrationRecord& record,
                           const std::optional<CertificateNumber>& number) {
    const std::string baseName = certificateFileName(record);
    const std::string recordId = std::to_string(record.id);
    if (!number) return "report-" + recordId + "_" + baseName;
    std::string numberPart = fileNamePart(number->number.toStdString());
    // Without this a number with no usable characters would leave a name starting with a bare
    // underscore; record 17 becomes "certificate-17_..." instead.
    if (numberPart.empty()) numberPart = "certificate-" + recordId;
    return numberPart + "_" + baseName;
}

}  // namespace

// The input is a copy, so the caller's own stays as it was. The kind of the record is not checked
// here; that is up to the caller.
IssuedCertificate issueCertificateFrom(RecordsStore& store, const CalibrationRecord& record,
                                       CertificateInput input, const LaboratoryProfile& profile,
                                       const QDate& calibrated, bool isCertificate) {
    IssuedCertificate issued;
    issued.isCertificate = isCertificate;
    input.issuer = issuerOf(profile, record);
    input.calibrationDate = dateText(calibrated);
    // Stands for a report; a certificate's is replaced below.
    input.issueDate = dateText(QDate::currentDate());
    if (issued.isCertificate) {
        // Given before the file is drawn: a certificate that cannot be drawn
        // now keeps its number for the next try.
        issued.number = store.certificateNumber(
            record.id, QString::fromStdString(profile.certificatePrefix));
        input.certificateNumber = issued.number->number.toStdString();
        input.verificationCode = issued.number->verificationCode.toStdString();
        if (const std::optional<ChainHead>& head = issued.number->head) {
            input.recordsAtIssue = std::to_string(head->records);
            input.chainDigest = head->digest().toStdString();
        }
        // The day the number was given, not today, so a certificate made again a month later bears
        // the same issue date.
        input.issueDate = dateText(issued.number->issued.toLocalTime().date());
        input.dueDate = dateText(dueDateAfter(
            calibrated, intervalMonthsOf(record, profile.conditions.intervalMonths)));
    }
    issued.pdf = certificatePdf(input);
    // Comes after drawing, so a PDF that failed to draw is not kept. If keeping it throws, the
    // caller gets no PDF either. A report is kept without a number.
    store.keepIssuedFile(record.id,
                         issued.number ? std::optional<QString>(issued.number->number)
                                       : std::nullopt,
                         issued.pdf);
    issued.fileName = issuedFileName(record, issued.number);
    return issued;
}

IssuedCertificate issueCertificate(RecordsStore& store, const CalibrationRecord& record,
                                   const LaboratoryProfile& profile,
                                   const std::string& transmitterType, char decimalSeparator) {
    refuseAllButWrites(record);
    return issueCertificateFrom(store, record,
                                certificateInputFor(record, transmitterType, decimalSeparator),
                                profile, calibrationDateOf(record),
                                record.outcome == WriteOutcome::Verified);
}

std::vector<DueTransmitter> dueTransmitters(const RecordsStore& store, int fallbackIntervalMonths,
                                            std::optional<QDate> dueBy) {
    std::vector<DueTransmitter> due;
    for (const CalibrationRecord& record : store.lastVerifiedWrites()) {
        DueTransmitter transmitter;
        transmitter.deviceType = record.deviceType;
        transmitter.serialNumber = record.serialNumber;
        transmitter.sensorId = sensorIdNamed(record);
        transmitter.recordId = record.id;
        transmitter.calibrated = calibrationDateOf(record);
        transmitter.due = dueDateAfter(transmitter.calibrated,
                                       intervalMonthsOf(record, fallbackIntervalMonths));
        transmitter.customer = record.details.customer;
        due.push_back(transmitter);
    }
    // Stable, so transmitters due on the same day stay in the order the store listed them.
    std::stable_sort(due.begin(), due.end(), [](const DueTransmitter& a, const DueTransmitter& b) {
        return a.due < b.due;
    });
    return dueBy ? dueOnOrBefore(due, *dueBy) : due;
}

std::vector<DueTransmitter> dueOnOrBefore(const std::vector<DueTransmitter>& due,
                                          const QDate& last) {
    std::vector<DueTransmitter> soon;
    for (const DueTransmitter& transmitter : due)
        if (transmitter.due <= last) soon.push_back(transmitter);
    return soon;
}

}  // namespace kaldra
