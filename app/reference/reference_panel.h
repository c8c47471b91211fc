#pragma once
// The "Reference" group: the reference instrument's port, its live dew
// point, whether the chamber has settled, the Automatic capture box and the
// trend chart. It shows a ReferenceSession; it decides nothing.

#include <QGroupBox>

class QCheckBox;
class QLabel;

namespace kaldra {

class DialogService;
class ReferenceSession;
class TrendChart;
struct StabilityState;

// What Capture tells or asks of a plateau, in the main window and the
// station alike.
inline constexpr const char* NO_REFERENCE_READING_TEXT =
    "There is no reading of the reference instrument to capture.\rWait until it answers.";
// Asks whether readings that have not settled are captured all the same.
bool captureUnsettledAnyway(DialogService& dialogs, const StabilityState& state);

class ReferencePanel : public QGroupBox {
public:
    ReferencePanel(ReferenceSession& session, QWidget* parent = nullptr);

    QCheckBox& automaticBox() { return *automatic_; }
    const QLabel& dewPointLabel() const { return *dewPoint_; }
    const QLabel& stabilityLabel() const { return *stability_; }
    const QLabel& faultLabel() const { return *fault_; }
    const TrendChart& chart() const { return *chart_; }

    // Shows what the session holds now.
    void refresh();

private:
    ReferenceSession& session_;
    QLabel* port_;
    QLabel* dewPoint_;
    QLabel* stability_;
    QLabel* fault_;
    QCheckBox* automatic_;
    TrendChart* chart_;
};

}  // namespace kaldra
