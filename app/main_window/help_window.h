#pragma once
// The help window behind F1: the operating section of the README, shown as
// formatted text beside the main window.

#include <QDialog>
#include <QString>

namespace kaldra {

// The heading of the README section the help window shows.
inline constexpr const char* OPERATING_SECTION_HEADING = "## Working in the window";

// The section of `markdown` that starts with `heading` (a line of its own)
// and runs to the next heading of the same or a higher level; empty when
// there is none.
QString markdownSection(const QString& markdown, const QString& heading);

// The operating section of the README built into the program.
QString operatingHelpText();

class HelpWindow : public QDialog {
public:
    explicit HelpWindow(QWidget* parent);
};

}  // namespace kaldra
