#pragma once
// The login attempts the records store keeps (from every station and program
// sharing it), newest first: when, where, which laboratory, and whether the
// password was accepted. What kaldra-cli logins lists.

#include <QDialog>
#include <vector>

#include "records/calibration_record.h"

class QTableWidget;

namespace kaldra {

class TLoginAttemptsDialog : public QDialog {
    Q_OBJECT

public:
    explicit TLoginAttemptsDialog(const std::vector<RecordedLoginAttempt>& attempts,
                                  QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }

private:
    QTableWidget* table_ = nullptr;
};

}  // namespace kaldra
