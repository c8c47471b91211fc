#pragma once
// What one press of "Calibration Data" or "Model Simulation" plots, as the
// window holds it at that moment. Qt-free, so the computation can be tested
// without a window.

#include <string>

#include "calibration/calibration_table.h"
#include "transmitter/calibration_image.h"

namespace kaldra {

enum class PlotSource {
    CalibrationData = 0,  // the table's complete rows
    ModelSimulation = 1,  // the model sampled from simulationImage
};

// The texts of the four range edits: capacitance in pF, dew point in degrees C.
// The defaults are the edits' texts when the window opens.
struct RangeTexts {
    std::string capacitanceMin = "0";      // Edit6
    std::string capacitanceMax = "80000";  // Edit7
    std::string dewPointMin = "-100";      // Edit8
    std::string dewPointMax = "30";        // Edit9
};

struct PlotRequest {
    PlotSource source = PlotSource::CalibrationData;
    const CalibrationTable& table;
    const CalibrationImage& simulationImage;
    bool autoscaling = false;  // CheckBox2: the range comes from the table, not the edits
    RangeTexts rangeTexts{};
};

}  // namespace kaldra
