#pragma once
// The customer, order and operator of the last write, kept in the settings
// file so the next write offers them again: a laboratory calibrates a
// customer's transmitters one after another under the same order.
//
//   [Calibration]  Customer=, Order=, Operator=   (UTF-8)

#include <QString>

#include "app/shared/dialog_service.h"

namespace kaldra {

// Empty fields when the file or the values are missing or cannot be read.
CalibrationParties rememberedParties(const QString& settingsFile);

// Throws naming the file when it cannot be written.
void rememberParties(const QString& settingsFile, const CalibrationParties& parties);

}  // namespace kaldra
