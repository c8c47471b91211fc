// The "Graph" group and the picture Image1.

#include <QPixmap>

#include "app/main_window/main_window.h"
#include "graph/calibration_graph.h"
#include "ui_main_window.h"

namespace kaldra {

// Draws the calibration data or the model simulation into Image1. The plot buttons gather the
// table, simulation image and axis settings into one request for graph_, whose pictures come back
// through the listener set here, so this must run before any handler uses graph_. Range edits only
// raise state_.graphRescale, which the next plot passes on.
void TForm1::initGraph() {
    graph_ = std::make_unique<CalibrationGraph>(ui_->Image1->size());
    graph_->setPictureListener([this](const QImage& picture) {
        if (picture.isNull())
            ui_->Image1->clear();
        else
            ui_->Image1->setPixmap(QPixmap::fromImage(picture));
    });
}

// Only source 0 selects the calibration data; any other value, such as the 1 from Button5Click,
// selects the simulation. The range texts are passed unparsed, even while autoscaling hides their
// fields.
void TForm1::plotGraph(int source) {
    const PlotRequest request{
        .source = source == 0 ? PlotSource::CalibrationData : PlotSource::ModelSimulation,
        .table = table_,
        .simulationImage = simulationImage_,
        .autoscaling = ui_->CheckBox2->isChecked(),
        .rangeTexts = {.capacitanceMin = ui_->Edit6->text().toStdString(),
                       .capacitanceMax = ui_->Edit7->text().toStdString(),
                       .dewPointMin = ui_->Edit8->text().toStdString(),
                       .dewPointMax = ui_->Edit9->text().toStdString()},
    };
    graph_->plotGraph(request, state_.graphRescale, ui_->ColorBox1->currentData().value<QColor>());
}

void TForm1::Button1Click() {
    plotGraph(0);
}

void TForm1::Button5Click() {
    // When the model cannot be built, no plot is requested.
    if (buildCalibrationModel(1)) plotGraph(1);
}

void TForm1::Button2Click() {
    graph_->emptyPicture();
}

void TForm1::CheckBox2Click() {
    // Hiding the fields keeps their text, so typed limits reappear when autoscaling is switched
    // off.
    const bool manualRange = !ui_->CheckBox2->isChecked();
    for (QWidget* control :
         {static_cast<QWidget*>(ui_->Label9), static_cast<QWidget*>(ui_->Label10),
          static_cast<QWidget*>(ui_->Label11), static_cast<QWidget*>(ui_->Label12),
          static_cast<QWidget*>(ui_->Edit6), static_cast<QWidget*>(ui_->Edit7),
          static_cast<QWidget*>(ui_->Edit8), static_cast<QWidget*>(ui_->Edit9)})
        control->setVisible(manualRange);
    state_.graphRescale = true;
}

void TForm1::Edit6Change() {
    state_.graphRescale = true;
}
void TForm1::Edit7Change() {
    state_.graphRescale = true;
}
void TForm1::Edit8Change() {
    state_.graphRescale = true;
}
void TForm1::Edit9Change() {
    state_.graphRescale = true;
}

}  // namespace kaldra
