/*
 * Settles what is left open once a table file has been read: which sensor ID goes on, and what the
 * operator should hear about the file's lines. Both functions build one text and show it through
 * the DialogService they are given, and neither opens a box when there is nothing to ask or tell.
 */
#include "app/shared/table_file_questions.h"

#include <QStringList>

#include "calibration/calibration_model.h"
#include "platform/single_byte_text.h"

namespace kaldra {

std::string sensorIdToKeep(DialogService& dialogs, const std::optional<CalibrationImage>& held,
                           const std::string& fileSensorId) {
    if (!held || keepsSensorId(*held, fileSensorId)) return fileSensorId;
    const std::string own = held->sensorIdText();
    const QString question = QString(
                                 "The file's Sensor ID is \"%1\", the transmitter's is \"%2\".\r"
                                 "Keep the transmitter's Sensor ID?")
                                 .arg(singleByteText(fileSensorId), singleByteText(own));
    // Any answer but No keeps the transmitter's ID.
    return dialogs.message(question, "Changing the Sensor ID.", Buttons::YesNo) == Answer::No
               ? fileSensorId
               : own;
}

void showTableFileNotes(DialogService& dialogs, const TableFileNotes& notes) {
    if (notes.readInFull()) return;
    QStringList lines;
    if (notes.rowsLeftOut > 0)
        lines << QString("The table holds %1 rows: the file's last %2 were left out.")
                     .arg(CalibrationTable::LAST_DATA_ROW)
                     .arg(notes.rowsLeftOut);
    if (notes.unreadableLineCount > 0) {
        lines << "Not dew point TAB capacitance, loaded as they stand:";
        for (const UnreadableLine& line : notes.unreadableLines)
            lines << QString("line %1: \"%2\"")
                         .arg(line.number)
                         .arg(singleByteText(shownLineText(line.text)));
        // The count also covers lines that were not kept: 12 counted and 10 kept add "and 2 more".
        const int more = notes.unreadableLineCount - static_cast<int>(notes.unreadableLines.size());
        if (more > 0) lines << QString("and %1 more").arg(more);
    }
    dialogs.message(lines.join('\r'), "Open File", Buttons::Ok);
}

}  // namespace kaldra
