#pragma once
// The login window: one attempt per program start.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "login/login_check.h"

namespace Ui {
class TLoginForm;
}

namespace kaldra {

class TLoginForm : public QDialog {
    Q_OBJECT

public:
    // Dialog result of a refused login.
    static constexpr int ModalAbort = 3;

    // table: nothing when the installation's table could not be read.
    explicit TLoginForm(std::optional<LoginCheckTable> table, QWidget* parent = nullptr);
    ~TLoginForm() override;

    std::optional<std::uint16_t> acceptedLaboratory() const { return accepted_; }

    // Told of every attempt: the laboratory number typed and whether it was
    // accepted. Never the password.
    using AttemptRecorder = std::function<void(std::uint16_t laboratory, bool accepted)>;
    void setAttemptRecorder(AttemptRecorder recorder) { recordAttempt_ = std::move(recorder); }
    Ui::TLoginForm& form() { return *ui_; }

public slots:
    void LogInButtonClick();

protected:
    // Neither Enter nor Escape does anything here: only the button decides.
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::TLoginForm> ui_;
    std::optional<LoginCheckTable> table_;
    std::optional<std::uint16_t> accepted_;
    AttemptRecorder recordAttempt_;
};

// Shows the login window modally; true with the accepted laboratory number
// stored in laboratoryNumber, false (number untouched) for any refusal.
bool loginGate(std::optional<LoginCheckTable> table, std::uint16_t& laboratoryNumber,
               TLoginForm::AttemptRecorder recordAttempt = {});

}  // namespace kaldra
