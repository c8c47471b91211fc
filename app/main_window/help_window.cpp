/*
 * Cuts one section out of a Markdown text built in as a resource and shows it in a text browser.
 * The window's constructor asks for the text once; reading, cutting and dropping image lines
 * happen in that call. If the resource cannot be opened or the heading is not found, the window
 * opens blank.
 */
#include "app/main_window/help_window.h"

#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kaldra {

namespace {
constexpr const char* README_RESOURCE = ":/help/README.md";
constexpr int HELP_WIDTH = 640;
constexpr int HELP_HEIGHT = 560;

// The signs must be followed by a space: "## Port" gives 2, while "##Port" and a bare "##" give 0.
int headingLevel(const QString& line) {
    int level = 0;
    while (level < line.size() && line.at(level) == QLatin1Char('#')) ++level;
    return level > 0 && level < line.size() && line.at(level) == QLatin1Char(' ') ? level : 0;
}
}  // namespace

QString markdownSection(const QString& markdown, const QString& heading) {
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    // If the argument is no heading this is 0, and the section then runs to the end of the text.
    const int level = headingLevel(heading);
    QStringList section;
    bool inside = false;
    for (const QString& raw : lines) {
        // A carriage return left at the end would keep the line from matching the heading.
        const QString line = raw.endsWith(QLatin1Char('\r')) ? raw.chopped(1) : raw;
        if (inside) {
            const int lineLevel = headingLevel(line);
            // Under a level 2 heading, "### B" stays inside and "## C" or "# D" ends the section.
            if (lineLevel > 0 && lineLevel <= level) break;
            section.append(line);
        } else if (line == heading) {
            inside = true;
            section.append(line);
        }
    }
    return section.join(QLatin1Char('\n')).trimmed();
}

QString operatingHelpText() {
    QFile readme(QString::fromLatin1(README_RESOURCE));
    if (!readme.open(QIODevice::ReadOnly)) return {};
    const QString section = markdownSection(QString::fromUtf8(readme.readAll()),
                                            QString::fromLatin1(OPERATING_SECTION_HEADING));
    // The README's screenshots are not built into the program.
    QStringList lines = section.split(QLatin1Char('\n'));
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("![")); });
    return lines.join(QLatin1Char('\n'));
}

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Kaldra Help"));
    auto* text = new QTextBrowser(this);
    text->setObjectName(QStringLiteral("helpText"));
    text->setOpenExternalLinks(true);
    text->setMarkdown(operatingHelpText());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    resize(HELP_WIDTH, HELP_HEIGHT);
}

}  // namespace kaldra
