/*
 * Holds the words for record kinds and write outcomes, and builds from them the texts that
 * describe a record. One table per enumeration serves both directions, so a name written with it
 * reads back to the same value. The record texts build on each other: outcomeText gives the word,
 * recordOutcomeText marks it pending, and recordStateText adds the damage.
 */
#include "records/calibration_record.h"

#include <array>
#include <utility>

namespace kaldra {

namespace {

constexpr std::array<std::pair<RecordKind, const char*>, 3> KIND_NAMES{{
    {RecordKind::Read, "read"},
    {RecordKind::Write, "write"},
    {RecordKind::Restore, "restore"},
}};

// These words are what the store keeps: changing one leaves earlier rows with a name that no
// longer reads back. A new outcome needs its pair here and a larger array size.
constexpr std::array<std::pair<WriteOutcome, const char*>, 6> OUTCOME_NAMES{{
    {WriteOutcome::Verified, "verified"},
    {WriteOutcome::ImageMismatch, "image mismatch"},
    {WriteOutcome::IdentityMismatch, "identity mismatch"},
    {WriteOutcome::NoReply, "no reply"},
    {WriteOutcome::PortLost, "port lost"},
    {WriteOutcome::LineBusy, "line busy"},
}};

// Empty for a value that has no pair in the table.
template <typename Value, std::size_t N>
std::string nameOf(const std::array<std::pair<Value, const char*>, N>& names, Value value) {
    for (const auto& [candidate, name] : names)
        if (candidate == value) return name;
    return {};
}

// The match is exact, case and spaces included: "Verified" finds nothing.
template <typename Value, std::size_t N>
std::optional<Value> valueOf(const std::array<std::pair<Value, const char*>, N>& names,
                             const std::string& text) {
    for (const auto& [value, name] : names)
        if (text == name) return value;
    return std::nullopt;
}

}  // namespace

std::string recordKindName(RecordKind kind) { return nameOf(KIND_NAMES, kind); }

std::optional<RecordKind> recordKindFromName(const std::string& name) {
    return valueOf(KIND_NAMES, name);
}

std::string writeOutcomeName(WriteOutcome outcome) { return nameOf(OUTCOME_NAMES, outcome); }

std::optional<WriteOutcome> writeOutcomeFromName(const std::string& name) {
    return valueOf(OUTCOME_NAMES, name);
}

std::string outcomeText(RecordKind kind, const std::optional<WriteOutcome>& outcome) {
    if (kind == RecordKind::Read) return {};
    return outcome ? writeOutcomeName(*outcome) : "interrupted";
}

std::optional<std::string> damagedRecordText(const CalibrationRecord& record) {
    // The signature comes first, so a record with both faults reports this one alone.
    if (!record.signatureFault.empty())
        return "Record " + std::to_string(record.id) + " cannot be trusted: " +
               record.signatureFault + ". Nothing is restored, certified or exported from it.";
    if (record.imagesIntact) return std::nullopt;
    return "Record " + std::to_string(record.id) +
           " is damaged: its calibration images do not match the checksum kept with them. "
           "Nothing is restored, certified or exported from it.";
}

std::string sensorIdNamed(const CalibrationRecord& record) {
    return record.sentImage ? record.sentImage->sensorIdText() : record.sensorId;
}

std::string recordOutcomeText(const CalibrationRecord& record) {
    const std::string text = outcomeText(record.kind, record.outcome);
    return record.outcomePending ? text + " (pending)" : text;
}

std::string recordStateText(const CalibrationRecord& record) {
    std::string text = recordOutcomeText(record);
    // The comma goes in when there is text before it: a read shows "images damaged", a verified
    // write "verified, images damaged".
    const auto add = [&text](const char* damage) {
        text += text.empty() ? damage : std::string(", ") + damage;
    };
    if (!record.imagesIntact) add("images damaged");
    if (record.damagedAtLastCheck) add("damaged at the last full check");
    return text;
}

std::string loginVerdictText(bool accepted) {
    return accepted ? "accepted" : "refused";
}

}  // namespace kaldra
