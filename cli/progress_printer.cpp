/*
 * Writes an exchange's texts and an in-place percentage to one stream. Drawing sets lineOpen_, and
 * each text, a reset and the destructor call endLine() first, so no text lands behind a
 * percentage.
 */
#include "cli/progress_printer.h"

#include <ostream>

namespace kaldra::cli {

namespace {
// The window's progress bar runs from 0 to 100 and stops at full.
constexpr int PROGRESS_FULL = 100;
}  // namespace

ProgressPrinter::ProgressPrinter(std::ostream& err, bool showProgress)
    : err_(err), showProgress_(showProgress) {}

ProgressPrinter::~ProgressPrinter() {
    endLine();
}

void ProgressPrinter::showLinkText(const std::string& text) {
    endLine();
    err_ << text << std::endl;
}

void ProgressPrinter::showStatusText(const std::string& text) {
    endLine();
    err_ << text << std::endl;
}

void ProgressPrinter::resetProgress() {
    endLine();
    position_ = 0;
}

void ProgressPrinter::stepProgress() {
    // A step at 100 returns before drawing, so the count stays there until resetProgress().
    if (position_ == PROGRESS_FULL) return;
    ++position_;
    drawProgress();
}

void ProgressPrinter::endLine() {
    if (!lineOpen_) return;
    err_ << std::endl;
    lineOpen_ = false;
}

void ProgressPrinter::drawProgress() {
    if (!showProgress_) return;
    err_ << "\r  " << position_ << " %" << std::flush;
    lineOpen_ = true;
}

}  // namespace kaldra::cli
