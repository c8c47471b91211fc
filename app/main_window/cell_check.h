#pragma once
// Cells are checked as they are typed: a text that is no number in the
// user's locale shows in red, with the reason as its tooltip. The check only
// informs; the operations that read the cells still raise their errors when
// they use such a value.

#include <QString>
#include <QStyledItemDelegate>
#include <optional>

namespace kaldra {

// Why the cell's bytes (single-byte text, as the table holds them) are no
// number for the table (the text the number conversion raises); nothing for
// a number and for an empty cell, which is simply not filled in yet.
std::optional<QString> cellProblem(const std::string& text, char decimalSeparator);

// The colour of a cell's text that is no number.
QColor problemColour();

// The grid's cell editor: shows a bad number in red while it is typed.
class CellCheckDelegate : public QStyledItemDelegate {
public:
    CellCheckDelegate(char decimalSeparator, QObject* parent)
        : QStyledItemDelegate(parent), decimalSeparator_(decimalSeparator) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

private:
    char decimalSeparator_;
};

}  // namespace kaldra
