#pragma once
// Shows an exchange's status texts and progress on standard error: each text
// on a line of its own, the progress as a percentage that updates in place
// when standard error is a terminal (nothing when it is a file or a pipe).

#include <iosfwd>
#include <string>

#include "transmitter/exchange_observer.h"

namespace kaldra::cli {

class ProgressPrinter : public ExchangeObserver {
public:
    ProgressPrinter(std::ostream& err, bool showProgress);
    ~ProgressPrinter() override;

    void showLinkText(const std::string& text) override;
    void showStatusText(const std::string& text) override;
    void resetProgress() override;
    void stepProgress() override;

    // Ends a progress line, so what follows starts on a line of its own.
    void endLine();

private:
    void drawProgress();

    std::ostream& err_;
    bool showProgress_;
    bool lineOpen_ = false;
    int position_ = 0;
};

}  // namespace kaldra::cli
