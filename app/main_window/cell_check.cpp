/*
 * Parses a cell's text and turns a failed parse into the message to show. The delegate hooks this
 * check to the text changes of the line editor it opens, and colour and tooltip are worked out
 * afresh each time.
 */
#include "app/main_window/cell_check.h"

#include <QApplication>
#include <QLineEdit>

#include "app/shared/dialog_service.h"
#include "calibration/errors.h"
#include "calibration/number_text.h"
#include "platform/single_byte_text.h"

namespace kaldra {

std::optional<QString> cellProblem(const std::string& text, char decimalSeparator) {
    if (text.empty()) return std::nullopt;
    try {
        parseNumber(text, decimalSeparator);
    } catch (const NumberConversionError&) {
        // Rebuilt from the whole cell text; other exceptions keep their own message.
        return errorText(NumberConversionError::ofCell(text));
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return std::nullopt;
}

QColor problemColour() {
    return QColor(200, 0, 0);
}

namespace {

void showCheck(QLineEdit* editor, char decimalSeparator) {
    const std::optional<QString> problem =
        cellProblem(singleByteBytesOrQuestionMark(editor->text()), decimalSeparator);
    // Starting from the application's palette clears the red once the text parses again.
    QPalette palette = QApplication::palette(editor);
    if (problem) palette.setColor(QPalette::Text, problemColour());
    editor->setPalette(palette);
    editor->setToolTip(problem.value_or(QString()));
}

}  // namespace

QWidget* CellCheckDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        const char separator = decimalSeparator_;
        // Connected before the view loads the cell's text, so a bad value already there turns red
        // on opening.
        connect(line, &QLineEdit::textChanged, line,
                [line, separator] { showCheck(line, separator); });
    }
    return editor;
}

}  // namespace kaldra
