#include "report/certificate_document.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "calibration/errors.h"
#include "tests/report/certificate_input.h"

namespace kaldra {
namespace {

using namespace kaldra::testing;

class CertificateDocument : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "kaldra_report_tests";
        static char* argv[] = {name, nullptr};
        static QGuiApplication application(argc, argv);
    }

    // The PDF's text as pdftotext gives it, lines kept in their layout.
    std::string textOf(const CertificateInput& input) {
        const QString path = directory_.filePath("certificate.pdf");
        saveCertificate(input, path.toStdString());
        QProcess pdftotext;
        pdftotext.start("pdftotext", {"-layout", path, "-"});
        EXPECT_TRUE(pdftotext.waitForFinished(30000));
        EXPECT_EQ(pdftotext.exitCode(), 0) << pdftotext.readAllStandardError().toStdString();
        return pdftotext.readAllStandardOutput().toStdString();
    }

    QTemporaryDir directory_;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The table line of one reference point: its cells in order, separated by
// spaces only.
std::string rowLine(const std::string& text, const std::string& capacitance) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (contains(line, " " + capacitance + " ")) return line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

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
    for (const char* fact : {"Calibration Certificate", "Laboratory", "calib-bench-2",
                             "2026-12-15 09:41", "Orvix-7", "40123", "S-0042",
                             "Verification O.K.", "As found", "As left",
                             "Largest deviation as found: -2.0 °C, at the reference dew point -20.0",
                             "Largest deviation as left: 0.0 °C at every reference point"})
        EXPECT_TRUE(contains(text, fact)) << fact << "\n" << text;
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
    EXPECT_TRUE(contains(text, "no as-left values")) << text;
    EXPECT_FALSE(contains(text, "As left")) << text;
    EXPECT_FALSE(contains(text, "Largest deviation as left")) << text;
    const std::vector<std::string> expected = {"1", "-80.0", "236", "-78.5", "1.5"};
    EXPECT_EQ(wordsOf(rowLine(text, "236")), expected) << text;
}

TEST_F(CertificateDocument, AnUnwritableTargetRaisesFileErrorAndLeavesNoFile) {
    const QString path = directory_.filePath("missing/certificate.pdf");
    EXPECT_THROW(saveCertificate(verifiedWrite(), path.toStdString()), FileError);
    EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
}  // namespace kaldra
