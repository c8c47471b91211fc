/*
 * Saves certificates as real PDF files, turns them back into text with the pdftotext program and
 * checks what a reader would find on the page. Table rows go from textOf() through rowLine() to
 * wordsOf() and are compared cell by cell; running sentences are searched in flattened() text, and
 * page footers by way of pagesOf(). Other tests leave the PDF out and ask the plot code directly
 * which labels it keeps and where they lie. Everything that draws or measures text needs the
 * QGuiApplication that the fixture creates, and the PDF tests need pdftotext on the search path.
 */
#include "report/certificate_document.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "calibration/errors.h"
#include "graph/plot_renderer.h"
#include "report/certificate_plot.h"
#include "tests/report/certificate_input.h"

namespace kaldra {
namespace {

using namespace kaldra::testing;

// Fixture for whatever needs Qt's fonts. GoogleTest makes a new object for every test, so each
// test has its own temporary directory.
class CertificateDocument : public ::testing::Test {
protected:
    // Qt allows one application object per process and keeps referring to argc and argv, so all of
    // them are static. The derived CertificatePlot suite runs this function again; a static local
    // is initialised once, so the second call changes nothing.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "kaldra_report_tests";
        static char* argv[] = {name, nullptr};
        static QGuiApplication application(argc, argv);
    }

    // The PDF's text as pdftotext gives it, lines kept in their layout.
    std::string textOf(const CertificateInput& input) {
        // The name is the same on every call, so a test that calls this in a loop replaces the
        // earlier PDF. The text is returned before that happens.
        const QString path = directory_.filePath("certificate.pdf");
        saveCertificate(input, path.toStdString());
        QProcess pdftotext;
        // "-layout" keeps the cells of a table row on one line, which rowLine() depends on, and
        // the final "-" sends the text to standard output.
        pdftotext.start("pdftotext", {"-layout", path, "-"});
        // The exit code and the output are complete only once the process has ended. The wait also
        // returns false if pdftotext could not be started, so a missing program fails the test
        // here.
        EXPECT_TRUE(pdftotext.waitForFinished(30000));
        EXPECT_EQ(pdftotext.exitCode(), 0) << pdftotext.readAllStandardError().toStdString();
        return pdftotext.readAllStandardOutput().toStdString();
    }

    // Removes itself with its contents when the fixture object is destroyed, so the PDFs do not
    // outlive their test.
    QTemporaryDir directory_;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The table line of one reference point: its cells in order, separated by
// spaces only.
std::string rowLine(const std::string& text, const std::string& capacitance) {
    // Finds a row by its capacitance, with a space required on both sides so that "236" does not
    // match inside "12360". The first matching line wins. When there is none the result is empty,
    // which wordsOf() turns into no cells, and the comparison with the expected cells fails.
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // On a last line without a newline, end is npos and the count becomes huge; substr() then
        // cuts it at the end of the text.
        const std::string line = text.substr(start, end - start);
        if (contains(line, " " + capacitance + " ")) return line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// The text with every run of white space made one space, so that a sentence
// wrapped across lines is found whole.
std::string flattened(const std::string& text) {
    // Spaces, newlines and form feeds count as white space, so a sentence that runs over a page
    // break is joined too. White space at the start is dropped, and a run at the end leaves one
    // space: " a \n b " becomes "a b ".
    std::string flat;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\f';
        if (space && (flat.empty() || flat.back() == ' ')) continue;
        flat.push_back(space ? ' ' : c);
    }
    return flat;
}

// pdftotext ends every page with a form feed.
std::vector<std::string> pagesOf(const std::string& text) {
    // A page is what stands before a form feed, so "one\ftwo\f" gives two pages, and anything
    // after the last form feed is not counted as a third.
    std::vector<std::string> pages;
    std::size_t start = 0;
    for (std::size_t end = text.find('\f'); end != std::string::npos;
         start = end + 1, end = text.find('\f', start))
        pages.push_back(text.substr(start, end - start));
    return pages;
}

// Every page says which of how many it is, and what it belongs to.
void expectPagesCounted(const std::string& text, const std::string& document) {
    // The total is taken from the pages found in the PDF, so the printed "of N" is checked against
    // the real length. A page is flattened first because the layout may put more than one space
    // between the parts of its footer.
    const std::vector<std::string> pages = pagesOf(text);
    const std::string count = std::to_string(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i)
        EXPECT_TRUE(contains(flattened(pages[i]),
                             document + " — Page " + std::to_string(i + 1) + " of " + count))
            << "page " << i + 1 << "\n"
            << pages[i];
}

// Splits at runs of spaces without producing empty words: "  1   -80.0 236" gives "1", "-80.0" and
// "236". A cell must not contain a space itself, or it would count as two.
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::size_t start = line.find_first_not_of(' ');
    while (start != std::string::npos) {
        const std::size_t end = line.find(' ', start);
        words.push_back(line.substr(start, end - start));
        start = end == std::string::npos ? end : line.find_first_not_of(' ', end);
    }
    return words;
}

TEST_F(CertificateDocument, AVerifiedWritesCertificateStatesWhoWhatAndEveryDeviation) {
    const std::string text = textOf(verifiedWrite());
    for (const char* fact :
         {"Calibration Certificate", "laboratory 7", "calib-bench-2", "2026-12-15 09:41", "Orvix-7",
          "40123", "S-0042", "Verification O.K.", "As found", "As left",
          "Largest deviation as found: -2.0 °C, at the reference dew point -20.0",
          "Largest deviation as left: 0.0 °C at every reference point"})
        EXPECT_TRUE(contains(text, fact)) << fact << "\n" << text;
    // The whole row is compared, so an extra column fails as surely as a missing one. This input
    // has no conditions, hence seven cells without verdicts or U. The sixth is the as-left dew
    // point, equal to the reference.
    for (std::size_t i = 0; i < REFERENCE_POINTS.size(); ++i) {
        SCOPED_TRACE(REFERENCE_POINTS[i].capacitance);
        const std::vector<std::string> expected = {
            std::to_string(i + 1),  REFERENCE_POINTS[i].dewPoint, REFERENCE_POINTS[i].capacitance,
            AS_FOUND_DEW_POINTS[i], AS_FOUND_DEVIATIONS[i],       REFERENCE_POINTS[i].dewPoint,
            "0.0"};
        EXPECT_EQ(wordsOf(rowLine(text, REFERENCE_POINTS[i].capacitance)), expected) << text;
    }
}

TEST_F(CertificateDocument, AFailedWritesCertificateSaysSoAndHasNoAsLeftColumn) {
    CertificateInput input = verifiedWrite();
    input.outcome = WriteOutcome::ImageMismatch;
    const std::string text = textOf(input);
    EXPECT_TRUE(contains(text, "FAILED")) << text;
    // The sentence may be wrapped in the PDF, so it is searched in the flattened text.
    EXPECT_TRUE(contains(flattened(text), "no as-left values")) << text;
    // The search is case-sensitive: "As left" is the column heading, while the outcome sentence
    // says "as-left" and does not count as a match.
    EXPECT_FALSE(contains(text, "As left")) << text;
    EXPECT_FALSE(contains(text, "Largest deviation as left")) << text;
    // Five cells instead of seven: number, reference dew point, capacitance, and the dew point and
    // deviation as found.
    const std::vector<std::string> expected = {"1", "-80.0", "236", "-78.5", "1.5"};
    EXPECT_EQ(wordsOf(rowLine(text, "236")), expected) << text;
}

TEST_F(CertificateDocument, AnIssuedCertificateStatesWhatALaboratorySigns) {
    const std::string text = textOf(issuedCertificate());
    // Captions and values stand in columns with wide gaps between them. Flattening brings
    // "Customer" and "Acme Dew GmbH" one space apart, so a caption can be checked together with
    // its own value.
    const std::string flat = flattened(text);
    for (const char* part : {"Kalibrierlabor Nord",
                             "Hafenstraße 12",
                             "24103 Kiel",
                             "Accreditation D-K-12345-01-00",
                             "Calibration Certificate",
                             "Certificate number KN-2026-000001",
                             "Date of calibration 2026-12-15",
                             "Date of issue 2026-12-16",
                             "Customer Acme Dew GmbH",
                             "Order PO-88213",
                             "Calibrated by Jana Petersen, laboratory 7",
                             "serial REF-4471, calibration certificate C-123, due 2027-05-01",
                             "coverage factor k = 2",
                             "tolerance ±0.5 °C dew point; decision rule: guarded",
                             "Calibration due: 2027-12-15",
                             "Verification code: 7KQ2-M9XD-4HTA",
                             "Records at issue: 1234 · chain 3F9A-1C2B-7D0E-55AA",
                             "Approved by",
                             "Name, date, signature",
                             "Conformity",
                             "U (k = 2)"})
        EXPECT_TRUE(contains(flat, part)) << part << "\n" << text;
    for (std::size_t i = 0; i < REFERENCE_POINTS.size(); ++i) {
        SCOPED_TRACE(REFERENCE_POINTS[i].capacitance);
        // With tolerance 0.5 and U = 0.24, even the smaller as-found deviation of 1.5 fails under
        // the guarded rule, as 1.5 - 0.24 = 1.26 is beyond 0.5. As left, 0 + 0.24 is within it and
        // passes.
        const std::vector<std::string> expected = {std::to_string(i + 1),
                                                   REFERENCE_POINTS[i].dewPoint,
                                                   REFERENCE_POINTS[i].capacitance,
                                                   AS_FOUND_DEW_POINTS[i],
                                                   AS_FOUND_DEVIATIONS[i],
                                                   "Fail",
                                                   REFERENCE_POINTS[i].dewPoint,
                                                   "0.0",
                                                   "Pass",
                                                   "0.24"};
        EXPECT_EQ(wordsOf(rowLine(text, REFERENCE_POINTS[i].capacitance)), expected) << text;
    }
    expectPagesCounted(text, "Calibration Certificate KN-2026-000001, serial number 40123");
    // The budget comes last, after the plot.
    const std::string lastPage = flattened(pagesOf(text).back());
    EXPECT_TRUE(contains(lastPage, "Measurement uncertainty budget")) << lastPage;
    EXPECT_TRUE(contains(lastPage, "stated as 0.24 °C")) << lastPage;
}

TEST_F(CertificateDocument, AWriteThatDidNotVerifyIsReportedNeverCertified) {
    // The second value is an empty optional, a write that was interrupted. Both elements are
    // spelled out as optionals because the braced list needs a single type.
    for (const std::optional<WriteOutcome> outcome :
         {std::optional(WriteOutcome::ImageMismatch), std::optional<WriteOutcome>()}) {
        SCOPED_TRACE(verificationText(outcome));
        CertificateInput input = issuedCertificate();
        input.outcome = outcome;
        const std::string text = textOf(input);
        EXPECT_TRUE(contains(text, "Calibration report")) << text;
        for (const char* absent :
             {"Calibration Certificate", "KN-2026-000001", "Calibration due", "As left"})
            EXPECT_FALSE(contains(text, absent)) << absent << "\n" << text;
        // The as-found verdict and U remain, since they rest on the conditions and on the
        // calibration read before the write. Only the as-left cells are gone.
        const std::vector<std::string> expected = {"1",   "-80.0", "236", "-78.5",
                                                   "1.5", "Fail",  "0.24"};
        EXPECT_EQ(wordsOf(rowLine(text, "236")), expected) << text;
        // A report has no certificate number to show, so its footer identifies it by the record
        // number instead.
        expectPagesCounted(text, "Calibration report, record 17, serial number 40123");
    }
}

TEST_F(CertificateDocument, AnOlderRecordWithoutConditionsClaimsNoUncertaintyOrConformity) {
    const std::string text = textOf(verifiedWrite());
    EXPECT_TRUE(
        contains(flattened(text), "No reference standard was recorded with this calibration"))
        << text;
    // The phrases come from different parts of the page: the table's headings, the conformity
    // statement and the budget. Leaving out one of them would not be enough.
    for (const char* absent :
         {"Conformity", "U (k = 2)", "decision rule", "Measurement uncertainty budget"})
        EXPECT_FALSE(contains(text, absent)) << absent << "\n" << text;
}

// A full table of twenty points under a long address runs onto a further
// page; every row arrives whole and in order, and every page is counted.
TEST_F(CertificateDocument, ALongCertificateFlowsOntoFurtherPages) {
    CertificateInput input = issuedCertificate();
    input.issuer.address =
        "Abteilung Feuchte\nGebäude 7, Raum 112\nHafenstraße 12\n24103 Kiel\nGermany";
    input.referencePoints.clear();
    // The points run from -95.0 at 12062 to 19.0 at 44362, both rising. The ".0" is appended to
    // give the dew points the one decimal that the certificate prints.
    for (int i = 0; i < 20; ++i)
        input.referencePoints.push_back(
            {std::to_string(-95 + 6 * i) + ".0", std::to_string(12062 + 1700 * i)});
    // The calibration is built from the same points, so its deviation is 0.0 at all of them and
    // the rows pass on both sides.
    input.asFound = imageOf(input.referencePoints);
    input.asLeft = input.asFound;
    const std::string text = textOf(input);
    std::size_t previous = 0;
    for (std::size_t i = 0; i < input.referencePoints.size(); ++i) {
        const ReferencePoint& point = input.referencePoints[i];
        SCOPED_TRACE(point.capacitance);
        const std::string line = rowLine(text, point.capacitance);
        const std::vector<std::string> expected = {std::to_string(i + 1),
                                                   point.dewPoint,
                                                   point.capacitance,
                                                   point.dewPoint,
                                                   "0.0",
                                                   "Pass",
                                                   point.dewPoint,
                                                   "0.0",
                                                   "Pass",
                                                   "0.24"};
        EXPECT_EQ(wordsOf(line), expected) << text;
        // Positions must strictly increase from row to row, which proves the order across page
        // breaks. Starting at 0 is enough for the first row, as the header comes before it.
        EXPECT_GT(text.find(line), previous);
        previous = text.find(line);
    }
    EXPECT_GE(pagesOf(text).size(), 3u);
    expectPagesCounted(text, "Calibration Certificate KN-2026-000001, serial number 40123");
}

TEST_F(CertificateDocument, AnUnwritableTargetRaisesFileErrorAndLeavesNoFile) {
    // The directory "missing" is never created, so the file cannot be opened for writing.
    const QString path = directory_.filePath("missing/certificate.pdf");
    EXPECT_THROW(saveCertificate(verifiedWrite(), path.toStdString()), FileError);
    EXPECT_FALSE(QFile::exists(path));
}

// The plot's labels need the application's fonts, as the document does.
class CertificatePlot : public CertificateDocument {};

// Reference points spanning these ranges, three of them.
CertificateInput spanning(float dewLow, float dewHigh, int picofaradsLow, int picofaradsHigh) {
    // The middle point is halfway on both axes: -95 to 19 and 12062 to 45000 give -38 at 28531.
    // Only the reference points change; the calibration images stay those of verifiedWrite().
    CertificateInput input = verifiedWrite();
    input.referencePoints = {
        {std::to_string(dewLow), std::to_string(picofaradsLow)},
        {std::to_string((dewLow + dewHigh) / 2),
         std::to_string((picofaradsLow + picofaradsHigh) / 2)},
        {std::to_string(dewHigh), std::to_string(picofaradsHigh)},
    };
    return input;
}

TEST_F(CertificatePlot, NoTwoLabelsOverlapWhateverTheRange) {
    struct Case {
        const char* name;
        CertificateInput input;
    };
    const Case cases[] = {
        {"the test table", verifiedWrite()},
        {"wide capacitances", spanning(-95, 19, 12062, 45000)},
        {"every dew-point line", spanning(-128, 28, 100, 99000)},
        {"capacitance at the foot", spanning(-99, 19, 9990, 30000)},
        {"a narrow range", spanning(-41, -39, 3800, 3900)},
        // A damaged table can hold dew points far beyond any transmitter's:
        // the grid's lines then stand closer than their labels are wide.
        {"a dew-point range far too wide", spanning(-400, 300, 12062, 45000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<QRect> rects = certificatePlotLabelRects(c.input);
        EXPECT_GE(rects.size(), 4u);  // the titles and some grid labels stay
        // Starting j at i + 1 compares each pair once and never a rectangle with itself, which
        // would count as an overlap.
        for (std::size_t i = 0; i < rects.size(); ++i)
            for (std::size_t j = i + 1; j < rects.size(); ++j)
                EXPECT_FALSE(rects[i].intersects(rects[j])) << i << " and " << j;
    }
}

// Two rules decide a collision: the title beats a grid label wherever it stands in the list, and
// between grid labels the earlier one stays.
TEST_F(CertificatePlot, ACrowdedLabelGivesWayToTheTitleAndToTheLabelBeforeIt) {
    const QImage picture(100, 100, QImage::Format_RGB32);
    QFont font;
    font.setPointSize(LABEL_POINT_SIZE);
    // The metrics are made for the picture, as the size of a label in pixels depends on the
    // resolution of the device it is drawn on.
    const QFontMetrics metrics(font, &picture);
    PlotScene scene;
    // "40" at (0, 0) collides with the title at (2, 2) and goes, though it comes first. "18" at
    // (4, 52) lies on "20" at (0, 50) and goes as the later of the two. "10" is 30 pixels further
    // down, clear of both.
    scene.operations = {
        Label{{0, 0}, "40", GRID_GREY},  // under the title, listed after it
        Label{{0, 50}, "20", GRID_GREY}, Label{{4, 52}, "18", GRID_GREY},  // on top of 20
        Label{{0, 80}, "10", GRID_GREY}, Label{{2, 2}, CAPACITANCE_TITLE, TITLE_BLACK},
    };
    std::vector<std::string> kept;
    // std::get throws if an operation is not a Label, which cannot happen here because the scene
    // holds nothing else. The kept labels must come back in their original order, with the title
    // still last.
    for (const PlotOperation& operation : withoutCrowdedLabels(scene, metrics).operations)
        kept.push_back(std::get<Label>(operation).text);
    EXPECT_EQ(kept, (std::vector<std::string>{"20", "10", CAPACITANCE_TITLE}));
}

}  // namespace
}  // namespace kaldra
