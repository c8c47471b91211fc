// The "Reference" group beside the design: the reference instrument's live
// dew point, the stability of the chamber and the capture of a plateau.
// Without a reference instrument in the settings none of it exists and
// Capture takes the live capacitance alone, as it always has.

#include <QCheckBox>
#include <QHBoxLayout>
#include <QScrollArea>

#include "app/main_window/main_window.h"
#include "app/reference/reference_panel.h"
#include "app/shared/dialog_service.h"
#include "reference/reference_settings.h"
#include "ui_main_window.h"
#include "workflow/exchange_runner.h"
#include "workflow/reference_session.h"

namespace kaldra {

namespace {

constexpr const char* REFERENCE_CAPTION = "Reference instrument";
// Wide enough for the trend chart's two axes and its legend.
constexpr int REFERENCE_PANEL_WIDTH = 460;
constexpr int REFERENCE_PANEL_SPACING = 6;

}  // namespace

void TForm1::setUpReference() {
    if (!services_.referenceDevice || !services_.referenceWorker) return;
    std::optional<ReferenceSettings> settings;
    StabilitySettings stability;
    try {
        settings = referenceSettingsFrom(services_.settingsFile);
        if (!settings) return;
        stability = stabilitySettingsFrom(services_.settingsFile);
    } catch (const ReferenceSettingsError& error) {
        services_.dialogs.message(
            QString::fromStdString(error.what()) +
                QStringLiteral("\rThe window works without the reference instrument."),
            REFERENCE_CAPTION, Buttons::Ok);
        return;
    }
    reference_ = new ReferenceSession(*settings, stability, *services_.referenceDevice,
                                      *services_.referenceWorker, services_.pauses, this);
    // Enough readings of the transmitter in each stability window.
    timer1_->setInterval(measurementIntervalMs(stability.minutes));
    referencePanel_ = new ReferencePanel(*reference_);
    // Beside the design area, which keeps its size and scrolls on a small screen.
    QWidget* design = takeCentralWidget();
    auto* beside = new QWidget(this);
    auto* layout = new QHBoxLayout(beside);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(REFERENCE_PANEL_SPACING);
    referencePanel_->setFixedWidth(REFERENCE_PANEL_WIDTH);
    layout->addWidget(design, 1);
    layout->addWidget(referencePanel_);
    setCentralWidget(beside);

    connect(reference_, &ReferenceSession::changed, referencePanel_, &ReferencePanel::refresh);
    connect(reference_, &ReferenceSession::plateauReached, this,
            [this] { guarded([this] { captureAutomatically(); }); });
    connect(&referencePanel_->automaticBox(), &QCheckBox::toggled, this,
            [this](bool on) { reference_->setAutomatic(on); });
    reference_->start();
}

int TForm1::referencePanelWidth() const {
    return referencePanel_ ? REFERENCE_PANEL_WIDTH + REFERENCE_PANEL_SPACING : 0;
}

// A capture takes the means over the stability window; one that has not
// settled is taken only when the operator says so.
bool TForm1::captureFromReference(int row, bool askWhenUnsettled) {
    const PlateauReading plateau = reference_->plateau();
    if (plateau.dewPoint.count == 0 || plateau.capacitance.count == 0) {
        services_.dialogs.message(NO_REFERENCE_READING_TEXT, CAPTURE_REFUSED_CAPTION, Buttons::Ok);
        return false;
    }
    const StabilityState& state = reference_->stability();
    if (!state.stable) {
        if (!askWhenUnsettled || !captureUnsettledAnyway(services_.dialogs, state)) return false;
    }
    editTable("Capture", [&] { putPlateau(table_, row, plateau); });
    reference_->captured(plateau.dewPoint.mean);
    return true;
}

// Each new stable plateau goes into the first empty row from the selected
// one down; the selection then moves below it. A full table ends automatic
// capture rather than overwrite what the operator typed.
void TForm1::captureAutomatically() {
    if (!reference_ || !reference_->automatic()) return;
    if (!state_.measuring || !liveReading_.isCurrent() || exchanges_->running()) return;
    std::optional<int> row;
    for (int candidate = table_.currentRow(); candidate <= CalibrationTable::LAST_DATA_ROW;
         ++candidate)
        if (table_.cellText(CalibrationTable::DEW_POINT_COLUMN, candidate).empty() &&
            table_.cellText(CalibrationTable::CAPACITANCE_COLUMN, candidate).empty()) {
            row = candidate;
            break;
        }
    if (!row) {
        referencePanel_->automaticBox().setChecked(false);
        reportExchange(QStringLiteral("Automatic capture ended: no empty row left"));
        return;
    }
    if (!captureFromReference(*row, false)) return;
    reportExchange(QStringLiteral("Captured a plateau into row %1").arg(*row));
    if (*row < CalibrationTable::LAST_DATA_ROW)
        ui_->StringGrid1->setCurrentCell(*row, ui_->StringGrid1->currentColumn());
}

}  // namespace kaldra
