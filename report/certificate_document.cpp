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
constexpr int PLOT_SCALE = 3;  // device pixels per graph pixel in the embedded picture

constexpr const char* TITLE = "Calibration Certificate";

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// One table column: its caption, how wide it is, and which row text it shows.
struct Column {
    const char* group;
    const char* caption;
    double widthMm;
    std::string CertificateRow::*value;
};

std::vector<Column> tableColumns(bool showsAsLeft) {
    std::vector<Column> columns = {
        {"Reference", "Dew point [°C]", 26, &CertificateRow::referenceDewPoint},
        {"", "Capacitance [pF]", 32, &CertificateRow::capacitance},
        {"As found", "Dew point [°C]", 26, &CertificateRow::asFoundDewPoint},
        {"", "Deviation [°C]", 26, &CertificateRow::asFoundDeviation},
    };
    if (showsAsLeft) {
        columns.push_back({"As left", "Dew point [°C]", 26, &CertificateRow::asLeftDewPoint});
        columns.push_back({"", "Deviation [°C]", 26, &CertificateRow::asLeftDeviation});
    }
    return columns;
}

// Draws onto the pages in millimetres from the top-left corner of the
// printable area, moving a cursor down the page.
class PageWriter {
public:
    PageWriter(QPdfWriter& writer, QPainter& painter)
        : writer_(writer), painter_(painter) {}

    double units(double mm) const { return mm / MM_PER_INCH * RESOLUTION; }
    double widthMm() const {
        return writer_.pageLayout().paintRect(QPageLayout::Millimeter).width();
    }
    double heightMm() const {
        return writer_.pageLayout().paintRect(QPageLayout::Millimeter).height();
    }
    double cursor() const { return cursorMm_; }
    void skip(double mm) { cursorMm_ += mm; }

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
        return QFontMetricsF(painter_.font(), &writer_).height() / RESOLUTION * MM_PER_INCH;
    }

    // Text in a box from xMm, widthMm wide, one line high, at the cursor.
    void cell(double xMm, double widthMm, const QString& value,
              Qt::Alignment alignment = Qt::AlignLeft) {
        const QRectF box(units(xMm), units(cursorMm_), units(widthMm), units(lineHeightMm()));
        painter_.drawText(box, alignment | Qt::AlignVCenter, value);
    }

    void line(const QString& value) {
        cell(0, widthMm(), value);
        skip(lineHeightMm());
    }

    // A paragraph wrapped to the page's width.
    void paragraph(const QString& value) {
        const QRectF width(0, units(cursorMm_), units(widthMm()), units(heightMm()));
        const QRectF used = painter_.boundingRect(width, Qt::TextWordWrap, value);
        painter_.drawText(used, Qt::TextWordWrap, value);
        cursorMm_ += used.height() / RESOLUTION * MM_PER_INCH;
    }

    void rule(double fromMm, double toMm) {
        painter_.setPen(QPen(Qt::black, units(0.2)));
        painter_.drawLine(QPointF(units(fromMm), units(cursorMm_)),
                          QPointF(units(toMm), units(cursorMm_)));
    }

    void picture(const QImage& image, double maxWidthMm, double maxHeightMm) {
        const QSizeF size = image.deviceIndependentSize().scaled(
            QSizeF(units(maxWidthMm), units(maxHeightMm)), Qt::KeepAspectRatio);
        const QRectF target(units((widthMm() - size.width() / units(1)) / 2), units(cursorMm_),
                            size.width(), size.height());
        painter_.drawImage(target, image);
        cursorMm_ += size.height() / units(1);
    }

    void footer(const QString& value) {
        const double saved = cursorMm_;
        setFont(7.5);
        cursorMm_ = heightMm() - lineHeightMm();
        cell(0, widthMm(), value, Qt::AlignHCenter);
        cursorMm_ = saved;
    }

    void newPage() {
        writer_.newPage();
        cursorMm_ = 0;
    }

private:
    QPdfWriter& writer_;
    QPainter& painter_;
    double cursorMm_ = 0;
};

void writeHeading(PageWriter& page) {
    page.setFont(17, true);
    page.line(TITLE);
    page.setFont(10);
    page.line("Re-calibration of a capacitive dew-point transmitter");
    page.skip(5);
}

void writeFacts(PageWriter& page, const CertificateContent& content) {
    page.setFont(10);
    for (const auto& [caption, value] : content.facts) {
        page.setFont(10, true);
        page.cell(0, 40, text(caption));
        page.setFont(10);
        page.cell(42, page.widthMm() - 42, text(value));
        page.skip(page.lineHeightMm() * 1.15);
    }
    page.skip(3);
    page.setFont(10, false);
    page.paragraph(text(content.outcome));
    page.skip(5);
}

void writeTable(PageWriter& page, const CertificateContent& content) {
    const std::vector<Column> columns = tableColumns(content.showsAsLeft);
    const double numberWidth = 10;
    double tableWidth = numberWidth;
    for (const Column& column : columns) tableWidth += column.widthMm;

    page.setFont(9, true);
    double x = numberWidth;
    for (const Column& column : columns) {
        page.cell(x, column.widthMm, column.group, Qt::AlignRight);
        x += column.widthMm;
    }
    page.skip(page.lineHeightMm());
    page.setFont(8.5);
    page.cell(0, numberWidth, "Point");
    x = numberWidth;
    for (const Column& column : columns) {
        page.cell(x, column.widthMm, column.caption, Qt::AlignRight);
        x += column.widthMm;
    }
    page.skip(page.lineHeightMm() + 1);
    page.rule(0, tableWidth);
    page.skip(1);

    page.setFont(9);
    int number = 1;
    for (const CertificateRow& row : content.rows) {
        page.cell(0, numberWidth, QString::number(number++));
        x = numberWidth;
        for (const Column& column : columns) {
            page.cell(x, column.widthMm, text(row.*column.value), Qt::AlignRight);
            x += column.widthMm;
        }
        page.skip(page.lineHeightMm() * 1.2);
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
    page.setFont(10, true);
    page.line(largestText("Largest deviation as found", content.largestAsFound));
    if (content.showsAsLeft)
        page.line(largestText("Largest deviation as left", content.largestAsLeft));
    page.skip(2);
    page.setFont(8.5);
    QString note = "A deviation is the dew point the transmitter's calibration gives at the "
                   "reference capacitance minus the reference dew point. As found: the "
                   "calibration the transmitter held before the write.";
    if (content.showsAsLeft) note += " As left: the calibration written and verified.";
    page.paragraph(note);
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

void writePlotPage(PageWriter& page, const QImage& plot, const CertificateContent& content) {
    page.setFont(13, true);
    page.line("Calibrations");
    page.skip(3);
    page.setFont(9);
    if (plot.isNull()) {
        page.line("The reference points span no range, so there is no plot.");
        return;
    }
    QString legend = "Red: as found. ";
    if (content.showsAsLeft) legend += "Blue: as left. ";
    legend += "Circles: the reference points. Dew point across, capacitance up.";
    page.paragraph(legend);
    page.skip(3);
    page.picture(plot, page.widthMm(), page.heightMm() - page.cursor() - 10);
}

}  // namespace

QByteArray certificatePdf(const CertificateInput& input) {
    const CertificateContent content = certificateContent(input);
    const QImage plot = plotOrRefusal(input);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(RESOLUTION);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(MARGIN_MM, MARGIN_MM, MARGIN_MM, MARGIN_MM),
                                     QPageLayout::Millimeter));
    writer.setTitle(QString("%1 %2").arg(TITLE, text(input.serialNumber)));
    writer.setCreator("Kaldra");
    {
        QPainter painter(&writer);
        PageWriter page(writer, painter);
        const QString footer = QString("%1, serial number %2, page %3 of 2")
                                   .arg(TITLE, text(input.serialNumber));
        writeHeading(page);
        writeFacts(page, content);
        writeTable(page, content);
        writeLargestDeviations(page, content);
        page.footer(footer.arg(1));
        page.newPage();
        writePlotPage(page, plot, content);
        page.footer(footer.arg(2));
    }
    return bytes;
}

void saveCertificate(const CertificateInput& input, const std::string& path) {
    const QByteArray pdf = certificatePdf(input);
    replaceFileContents(path, pdf.toStdString());
}

}  // namespace kaldra
