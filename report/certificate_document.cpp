#include "report/certificate_document.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <exception>
#include <vector>

#include "calibration/file_replacement.h"
#include "report/certificate_plot.h"

namespace kaldra {

namespace {

constexpr int RESOLUTION = 720;  // device units per inch: fine enough for hairlines
constexpr double MM_PER_INCH = 25.4;
constexpr double MARGIN_MM = 18.0;
constexpr double FOOTER_MM = 8.0;         // kept free at the foot of every page for the footer
constexpr int PLOT_SCALE = 3;             // device pixels per graph pixel in the embedded picture
constexpr double PLOT_HEIGHT_MM = 150.0;  // leaves room for the budget below the plot
constexpr double TABLE_POINT_SIZE = 8.5;
constexpr double BODY_POINT_SIZE = 9.0;

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// One table column: the group it belongs to, its caption and unit, how wide
// it is, and which row text it shows.
struct Column {
    const char* group;
    const char* caption;
    const char* unit;
    double widthMm;
    std::string CertificateRow::*value;
};

// A run's certificate: the reference at each plateau with its spread, as
// found and as left each against the reference it was measured with.
std::vector<Column> measuredColumns(const CertificateContent& content) {
    std::vector<Column> columns = {
        {"Reference", "Dew point", "°C", 16, &CertificateRow::referenceDewPoint},
        {"Reference", "s", "°C", 12, &CertificateRow::referenceSpread},
        {"", "Capacitance", "pF", 19, &CertificateRow::capacitance},
        {"As found", "Deviation", "°C", 16, &CertificateRow::asFoundDeviation},
    };
    if (content.showsConformity)
        columns.push_back({"As found", "Conformity", "", 18, &CertificateRow::asFoundConformity});
    if (content.showsAsLeft) {
        columns.push_back({"As left", "Reference", "°C", 16, &CertificateRow::asLeftReferenceDewPoint});
        columns.push_back({"As left", "s", "°C", 12, &CertificateRow::asLeftReferenceSpread});
        columns.push_back({"As left", "Deviation", "°C", 16, &CertificateRow::asLeftDeviation});
        if (content.showsConformity)
            columns.push_back({"As left", "Conformity", "", 18, &CertificateRow::asLeftConformity});
    }
    if (content.showsUncertainty)
        columns.push_back({"", "U (k = 2)", "°C", 15, &CertificateRow::uncertainty});
    return columns;
}

std::vector<Column> tableColumns(const CertificateContent& content) {
    if (content.measured) return measuredColumns(content);
    std::vector<Column> columns = {
        {"Reference", "Dew point", "°C", 17, &CertificateRow::referenceDewPoint},
        {"Reference", "Capacitance", "pF", 21, &CertificateRow::capacitance},
        {"As found", "Dew point", "°C", 17, &CertificateRow::asFoundDewPoint},
        {"As found", "Deviation", "°C", 17, &CertificateRow::asFoundDeviation},
    };
    if (content.showsConformity)
        columns.push_back({"As found", "Conformity", "", 19, &CertificateRow::asFoundConformity});
    if (content.showsAsLeft) {
        columns.push_back({"As left", "Dew point", "°C", 17, &CertificateRow::asLeftDewPoint});
        columns.push_back({"As left", "Deviation", "°C", 17, &CertificateRow::asLeftDeviation});
        if (content.showsConformity)
            columns.push_back({"As left", "Conformity", "", 19, &CertificateRow::asLeftConformity});
    }
    if (content.showsUncertainty)
        columns.push_back({"", "U (k = 2)", "°C", 17, &CertificateRow::uncertainty});
    return columns;
}

// The footer of every page: what the document is, and which page of how
// many. A first pass that does not know the count yet leaves it open.
struct Footer {
    QString document;
    int pageCount = 0;

    QString of(int page) const {
        const QString count = pageCount > 0 ? QString::number(pageCount) : QString("?");
        return QString("%1 — Page %2 of %3").arg(document).arg(page).arg(count);
    }
};

// Draws onto the pages in millimetres from the top-left corner of the
// printable area, moving a cursor down the page and starting a new page
// when the next block would run into the footer.
class PageWriter {
public:
    PageWriter(QPdfWriter& writer, QPainter& painter, Footer footer)
        : writer_(writer), painter_(painter), footer_(std::move(footer)) {}

    double units(double mm) const { return mm / MM_PER_INCH * RESOLUTION; }
    double millimetres(double units) const { return units / RESOLUTION * MM_PER_INCH; }
    double widthMm() const {
        return writer_.pageLayout().paintRect(QPageLayout::Millimeter).width();
    }
    double heightMm() const {
        return writer_.pageLayout().paintRect(QPageLayout::Millimeter).height();
    }
    double bodyHeightMm() const { return heightMm() - FOOTER_MM; }
    double cursor() const { return cursorMm_; }
    double roomLeft() const { return bodyHeightMm() - cursorMm_; }
    int page() const { return page_; }
    void skip(double mm) { cursorMm_ += mm; }

    // A block of this height goes on the next page unless it fits here.
    void keepTogether(double mm) {
        if (mm > roomLeft() && cursorMm_ > 0) newPage();
    }

    void setFont(double points, bool bold = false) {
        QFont font("DejaVu Sans");
        font.setPointSizeF(points);
        font.setBold(bold);
        // Without shaping no ligatures are formed, so "fi" stays two letters
        // for anyone who copies or searches the text.
        font.setStyleStrategy(QFont::PreferNoShaping);
        painter_.setFont(font);
    }

    double lineHeightMm() const {
        return millimetres(QFontMetricsF(painter_.font(), &writer_).height());
    }

    // Text in a box from xMm, widthMm wide, one line high, at the cursor.
    void cell(double xMm, double widthMm, const QString& value,
              Qt::Alignment alignment = Qt::AlignLeft) {
        const QRectF box(units(xMm), units(cursorMm_), units(widthMm), units(lineHeightMm()));
        painter_.drawText(box, alignment | Qt::AlignVCenter, value);
    }

    // How high value is when wrapped to widthMm.
    double wrappedHeightMm(double widthMm, const QString& value) const {
        const QRectF box(0, 0, units(widthMm), units(heightMm()));
        return millimetres(painter_.boundingRect(box, Qt::TextWordWrap, value).height());
    }

    // Text wrapped into a column at the cursor; the cursor stays.
    void wrappedCell(double xMm, double widthMm, const QString& value) {
        const QRectF box(units(xMm), units(cursorMm_), units(widthMm),
                         units(wrappedHeightMm(widthMm, value)));
        painter_.drawText(box, Qt::TextWordWrap, value);
    }

    void line(const QString& value) {
        keepTogether(lineHeightMm());
        cell(0, widthMm(), value);
        skip(lineHeightMm());
    }

    // A paragraph wrapped to the page's width, kept on one page.
    void paragraph(const QString& value) {
        const double height = wrappedHeightMm(widthMm(), value);
        keepTogether(height);
        wrappedCell(0, widthMm(), value);
        skip(height);
    }

    void rule(double fromMm, double toMm, double widthMm = 0.2) {
        painter_.setPen(QPen(Qt::black, units(widthMm)));
        painter_.drawLine(QPointF(units(fromMm), units(cursorMm_)),
                          QPointF(units(toMm), units(cursorMm_)));
    }

    void picture(const QImage& image, double maxWidthMm, double maxHeightMm) {
        const QSizeF size = image.deviceIndependentSize().scaled(
            QSizeF(units(maxWidthMm), units(maxHeightMm)), Qt::KeepAspectRatio);
        const QRectF target(units((widthMm() - millimetres(size.width())) / 2), units(cursorMm_),
                            size.width(), size.height());
        painter_.drawImage(target, image);
        cursorMm_ += millimetres(size.height());
    }

    void newPage() {
        writeFooter();
        writer_.newPage();
        ++page_;
        cursorMm_ = 0;
    }

    // The last page's footer; every other page gets its own on newPage().
    void finish() { writeFooter(); }

private:
    void writeFooter() {
        const QFont font = painter_.font();
        const double saved = cursorMm_;
        setFont(7.5);
        cursorMm_ = heightMm() - lineHeightMm() - 1;
        rule(0, widthMm(), 0.1);
        skip(1);
        cell(0, widthMm(), footer_.of(page_), Qt::AlignHCenter);
        cursorMm_ = saved;
        painter_.setFont(font);
    }

    QPdfWriter& writer_;
    QPainter& painter_;
    Footer footer_;
    double cursorMm_ = 0;
    int page_ = 1;
};

void writeIssuer(PageWriter& page, const CertificateContent& content) {
    if (content.issuer.empty()) return;
    bool first = true;
    for (const std::string& line : content.issuer) {
        page.setFont(first ? 12 : BODY_POINT_SIZE, first);
        page.line(text(line));
        first = false;
    }
    page.skip(2);
    page.rule(0, page.widthMm(), 0.4);
    page.skip(5);
}

void writeHeading(PageWriter& page, const CertificateContent& content) {
    page.setFont(17, true);
    page.line(text(content.title));
    page.setFont(10);
    page.line("Re-calibration of a capacitive dew-point transmitter");
    page.skip(4);
}

// Caption and value side by side in a column starting at xMm; returns the
// height used, the value wrapped when long.
double writeFact(PageWriter& page, double xMm, double widthMm, const Fact& fact) {
    constexpr double CAPTION_MM = 36;
    page.setFont(BODY_POINT_SIZE, true);
    page.cell(xMm, CAPTION_MM, text(fact.first));
    page.setFont(BODY_POINT_SIZE);
    const QString value = text(fact.second);
    page.wrappedCell(xMm + CAPTION_MM, widthMm - CAPTION_MM, value);
    return page.wrappedHeightMm(widthMm - CAPTION_MM, value);
}

// The document's facts on the left, the transmitter's on the right.
void writeFacts(PageWriter& page, const CertificateContent& content) {
    const double gap = 6;
    const double columnWidth = (page.widthMm() - gap) / 2;
    const std::size_t count = std::max(content.facts.size(), content.transmitterFacts.size());
    for (std::size_t i = 0; i < count; ++i) {
        page.setFont(BODY_POINT_SIZE);
        page.keepTogether(page.lineHeightMm() * 2);
        double height = page.lineHeightMm();
        if (i < content.facts.size())
            height = std::max(height, writeFact(page, 0, columnWidth, content.facts[i]));
        if (i < content.transmitterFacts.size())
            height = std::max(height, writeFact(page, columnWidth + gap, columnWidth,
                                                content.transmitterFacts[i]));
        page.skip(height + 0.6);
    }
    page.skip(3);
}

void writeSection(PageWriter& page, const char* heading, const std::string& body) {
    if (body.empty()) return;
    page.setFont(BODY_POINT_SIZE);
    // A heading never stands alone at the foot of a page.
    page.keepTogether(page.lineHeightMm() * 3);
    page.setFont(10, true);
    page.line(heading);
    page.skip(0.5);
    page.setFont(BODY_POINT_SIZE);
    page.paragraph(text(body));
    page.skip(3);
}

// The table's three caption lines: the groups (spanning their columns), the
// quantities and the units.
void writeTableHeader(PageWriter& page, const std::vector<Column>& columns, double numberWidth) {
    page.setFont(TABLE_POINT_SIZE, true);
    double x = numberWidth;
    for (std::size_t i = 0; i < columns.size();) {
        double span = 0;
        std::size_t end = i;
        for (; end < columns.size() && std::string(columns[end].group) == columns[i].group; ++end)
            span += columns[end].widthMm;
        page.cell(x, span, columns[i].group, Qt::AlignHCenter);
        x += span;
        i = end;
    }
    page.skip(page.lineHeightMm());
    page.setFont(TABLE_POINT_SIZE);
    page.cell(0, numberWidth, "Point");
    x = numberWidth;
    for (const Column& column : columns) {
        page.cell(x, column.widthMm, column.caption, Qt::AlignRight);
        x += column.widthMm;
    }
    page.skip(page.lineHeightMm());
    x = numberWidth;
    for (const Column& column : columns) {
        page.cell(x, column.widthMm, column.unit, Qt::AlignRight);
        x += column.widthMm;
    }
    page.skip(page.lineHeightMm() + 0.8);
}

void writeTableRow(PageWriter& page, const std::vector<Column>& columns, double numberWidth,
                   int number, const CertificateRow& row) {
    page.cell(0, numberWidth, QString::number(number));
    double x = numberWidth;
    for (const Column& column : columns) {
        page.cell(x, column.widthMm, text(row.*column.value), Qt::AlignRight);
        x += column.widthMm;
    }
}

// Rows that do not fit continue on the next page under the captions again.
void writeTable(PageWriter& page, const CertificateContent& content) {
    const std::vector<Column> columns = tableColumns(content);
    const double numberWidth = 10;
    double tableWidth = numberWidth;
    for (const Column& column : columns) tableWidth += column.widthMm;

    page.setFont(TABLE_POINT_SIZE);
    const double rowHeight = page.lineHeightMm() * 1.2;
    page.keepTogether(page.lineHeightMm() * 4 + rowHeight * 2);
    writeTableHeader(page, columns, numberWidth);
    page.rule(0, tableWidth);
    page.skip(1);
    int number = 1;
    for (const CertificateRow& row : content.rows) {
        if (rowHeight > page.roomLeft()) {
            page.newPage();
            writeTableHeader(page, columns, numberWidth);
            page.rule(0, tableWidth);
            page.skip(1);
        }
        page.setFont(TABLE_POINT_SIZE);
        writeTableRow(page, columns, numberWidth, number++, row);
        page.skip(rowHeight);
    }
    page.rule(0, tableWidth);
    page.skip(3);
}

QString largestText(const char* caption, const std::optional<LargestDeviation>& largest) {
    if (!largest) return QString("%1: no value").arg(caption);
    if (largest->atReferenceDewPoint.empty())
        return QString("%1: %2 °C at every reference point").arg(caption, text(largest->deviation));
    return QString("%1: %2 °C, at the reference dew point %3 °C")
        .arg(caption, text(largest->deviation), text(largest->atReferenceDewPoint));
}

void writeLargestDeviations(PageWriter& page, const CertificateContent& content) {
    page.setFont(BODY_POINT_SIZE, true);
    page.line(largestText("Largest deviation as found", content.largestAsFound));
    if (content.showsAsLeft)
        page.line(largestText("Largest deviation as left", content.largestAsLeft));
    page.skip(1.5);
    page.setFont(8.5);
    QString note = "A deviation is the dew point the transmitter's calibration gives at the "
                   "reference capacitance minus the reference dew point. As found: the "
                   "calibration the transmitter held before the write.";
    if (content.showsAsLeft) note += " As left: the calibration written and verified.";
    if (content.measured)
        note = "A deviation is the dew point the transmitter's calibration gives at its mean "
               "capacitance over the plateau minus the reference's mean dew point over the same "
               "window; s is the reference's standard deviation there. As found: measured with "
               "the calibration the transmitter held before the run. As left: measured again "
               "with the calibration it holds after the run.";
    page.paragraph(note);
    page.skip(3);
}

void writeStatements(PageWriter& page, const CertificateContent& content) {
    page.setFont(BODY_POINT_SIZE);
    for (const std::string* statement :
         {&content.uncertaintyStatement, &content.conformityStatement}) {
        if (statement->empty()) continue;
        page.paragraph(text(*statement));
        page.skip(2);
    }
    if (!content.dueDate.empty()) {
        page.setFont(10, true);
        page.line(text(content.dueDate));
        page.skip(1.5);
    }
    if (!content.verificationCode.empty()) {
        page.setFont(BODY_POINT_SIZE);
        page.paragraph(text(content.verificationCode));
    }
    if (!content.chainHead.empty()) {
        page.setFont(BODY_POINT_SIZE);
        page.line(text(content.chainHead));
    }
    page.skip(4);
}

// "Calibrated by" with the operator, "Approved by" with a line to sign on.
void writeSignatures(PageWriter& page, const CertificateContent& content) {
    const double right = page.widthMm() / 2 + 6;
    page.setFont(BODY_POINT_SIZE);
    page.keepTogether(page.lineHeightMm() * 3 + 16);
    page.setFont(BODY_POINT_SIZE, true);
    page.cell(0, right - 6, "Calibrated by");
    page.cell(right, page.widthMm() - right, "Approved by");
    page.skip(page.lineHeightMm() + 1);
    page.setFont(BODY_POINT_SIZE);
    page.wrappedCell(0, right - 6, text(content.calibratedBy));
    page.skip(13);
    page.rule(right, page.widthMm());
    page.skip(0.8);
    page.setFont(7.5);
    page.cell(right, page.widthMm() - right, "Name, date, signature");
    page.skip(page.lineHeightMm() + 3);
}

void writePlot(PageWriter& page, const QImage& plot, const CertificateContent& content) {
    page.setFont(13, true);
    page.line("Calibrations");
    page.skip(3);
    page.setFont(BODY_POINT_SIZE);
    if (plot.isNull()) {
        page.line("The reference points span no range, so there is no plot.");
        page.skip(5);
        return;
    }
    QString legend = "Red: as found. ";
    if (content.showsAsLeft) legend += "Blue: as left. ";
    legend += "Circles: the reference points. Dew point across, capacitance up.";
    page.paragraph(legend);
    page.skip(3);
    page.picture(plot, page.widthMm(), std::min(PLOT_HEIGHT_MM, page.roomLeft()));
    page.skip(6);
}

void writeBudgetRow(PageWriter& page, const std::vector<double>& widths,
                    const std::vector<QString>& cells) {
    double x = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        page.cell(x, widths[i], cells[i], i == 0 ? Qt::AlignLeft : Qt::AlignRight);
        x += widths[i];
    }
    page.skip(page.lineHeightMm() * 1.2);
}

// The contributions behind U, each with how its standard uncertainty was
// obtained, and the working from them to U.
void writeBudget(PageWriter& page, const BudgetText& budget) {
    const std::vector<double> widths = {58, 34, 28, 20, 24};
    double tableWidth = 0;
    for (double width : widths) tableWidth += width;
    page.setFont(BODY_POINT_SIZE);
    page.keepTogether(page.lineHeightMm() * (budget.lines.size() + 9));
    page.setFont(11, true);
    page.line("Measurement uncertainty budget");
    page.skip(1);
    page.setFont(TABLE_POINT_SIZE, true);
    writeBudgetRow(page, widths,
                   {"Contribution", "Value [°C]", "Distribution", "Divisor", "u [°C]"});
    page.rule(0, tableWidth);
    page.skip(1);
    page.setFont(TABLE_POINT_SIZE);
    for (const BudgetLine& line : budget.lines)
        writeBudgetRow(page, widths,
                       {text(line.source), text(line.value), text(line.distribution),
                        text(line.divisor), text(line.standard)});
    page.rule(0, tableWidth);
    page.skip(2);
    page.setFont(BODY_POINT_SIZE);
    for (const std::string& line : {budget.combined, budget.expanded}) page.paragraph(text(line));
    page.skip(1.5);
    page.setFont(8.5);
    for (const std::string& line : budget.notContained) page.paragraph(text(line));
}

// Drawn before the first page, so that a plot that fails stops the
// certificate before anything of it is written.
QImage plotOrRefusal(const CertificateInput& input) {
    try {
        return certificatePlot(input, PLOT_SCALE);
    } catch (const std::exception& error) {
        throw CertificateError("Certificate of record " + input.record +
                               ": the plot cannot be drawn: " + error.what());
    }
}

QString documentName(const CertificateInput& input, const CertificateContent& content) {
    QString name = text(content.title);
    if (content.isCertificate && !input.certificateNumber.empty())
        name += " " + text(input.certificateNumber);
    else
        name += ", record " + text(input.record);
    return name + ", serial number " + text(input.serialNumber);
}

struct Rendered {
    QByteArray pdf;
    int pageCount = 0;
};

Rendered render(const CertificateInput& input, const CertificateContent& content,
                const QImage& plot, int pageCount) {
    Rendered rendered;
    QBuffer buffer(&rendered.pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(RESOLUTION);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(MARGIN_MM, MARGIN_MM, MARGIN_MM, MARGIN_MM),
                                     QPageLayout::Millimeter));
    writer.setTitle(documentName(input, content));
    writer.setCreator("Kaldra");
    QPainter painter(&writer);
    PageWriter page(writer, painter, Footer{documentName(input, content), pageCount});
    writeIssuer(page, content);
    writeHeading(page, content);
    writeFacts(page, content);
    writeSection(page, "Outcome", content.outcome);
    writeSection(page, "Method", content.method);
    writeSection(page, "Reference standard and traceability", content.traceability);
    writeSection(page, "Written despite doubts", content.tableDoubts);
    writeTable(page, content);
    writeLargestDeviations(page, content);
    writeStatements(page, content);
    writeSignatures(page, content);
    // The plot with its heading and legend stays whole; it shares a page
    // with what spilled over from the first when there is room.
    page.keepTogether(PLOT_HEIGHT_MM + 25);
    writePlot(page, plot, content);
    if (content.budget) writeBudget(page, *content.budget);
    page.finish();
    rendered.pageCount = page.page();
    painter.end();
    return rendered;
}

}  // namespace

// Laid out twice: the first pass counts the pages, the second states the
// count on every page.
QByteArray certificatePdf(const CertificateInput& input) {
    const CertificateContent content = certificateContent(input);
    const QImage plot = plotOrRefusal(input);
    const int pageCount = render(input, content, plot, 0).pageCount;
    return render(input, content, plot, pageCount).pdf;
}

void saveCertificate(const CertificateInput& input, const std::string& path) {
    const QByteArray pdf = certificatePdf(input);
    replaceFileContents(path, pdf.toStdString());
}

}  // namespace kaldra
