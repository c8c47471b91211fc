/*
 * Loads a calibration table from a file and passes what the loader noted to the error stream as
 * warnings; the warning step is a function of its own, so a caller that loads from text already in
 * memory can use it too.
 */
#include "cli/table_file_loading.h"

namespace kaldra::cli {

void warnOfTableFileNotes(const std::string& path, const TableFileNotes& notes, std::ostream& err) {
    const std::string warning = "kaldra-cli: warning: " + path;
    if (notes.rowsLeftOut > 0)
        err << warning << ": the table holds " << CalibrationTable::LAST_DATA_ROW
            << " rows; the file's last " << notes.rowsLeftOut << " were left out\n";
    for (const UnreadableLine& line : notes.unreadableLines)
        err << warning << " line " << line.number
            << " is not dew point TAB capacitance, loaded as it stands: \""
            << shownLineText(line.text) << "\"\n";
    // The count can run ahead of the listed lines: 12 counted with 5 listed gives "7 more lines".
    const int more = notes.unreadableLineCount - static_cast<int>(notes.unreadableLines.size());
    if (more > 0)
        err << warning << ": " << more << " more lines are not dew point TAB capacitance\n";
}

TableFileNotes loadTableFile(const std::string& path, CalibrationTable& table,
                             std::string& sensorId, std::ostream& err) {
    const TableFileNotes notes = loadCalibrationFile(path, table, sensorId);
    warnOfTableFileNotes(path, notes, err);
    return notes;
}

}  // namespace kaldra::cli
