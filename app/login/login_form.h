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

class ExchangeWorker;

class TLoginForm : public QDialog {
    Q_OBJECT

public:
    // Dialog result of a refused login.
    static constexpr int ModalAbort = 3;

    // table: nothing when the installation's table could not be read.
    explicit TLoginForm(std::optional<LoginCheckTable> table, QWidget* parent = nullptr);
    // Waits for an attempt under way.
    ~TLoginForm() override;

    std::optional<std::uint16_t> acceptedLaboratory() const { return accepted_; }

    // Told of every attempt: the laboratory number typed and whether it was
    // accepted. Never the password. The verdict is given once this returns.
    using AttemptRecorder = std::function<void(std::uint16_t laboratory, bool accepted)>;
    void setAttemptRecorder(AttemptRecorder recorder) { recordAttempt_ = std::move(recorder); }
    // Runs each attempt's password check (`check`, true: accepted) in the
    // laboratory's turn, and may make the attempt wait first; what it tells
    // (from any thread) is shown in the form meanwhile. Returns what `check`
    // gave.
    using AttemptThrottle = std::function<bool(std::uint16_t laboratory,
                                               const std::function<bool()>& check,
                                               const std::function<void(const QString&)>& tell)>;
    void setAttemptThrottle(AttemptThrottle throttle) { throttle_ = std::move(throttle); }
    // Where an attempt waits, is checked and is recorded, so the window stays
    // alive meanwhile; it outlives the form. Without one, all of it runs in
    // the click.
    void setAttemptWorker(ExchangeWorker* worker) { worker_ = worker; }
    Ui::TLoginForm& form() { return *ui_; }

public slots:
    void LogInButtonClick();
    // Closing the form refuses the login, but not while an attempt is under
    // way: its verdict comes once it is recorded.
    void reject() override;

protected:
    // Neither Enter nor Escape does anything here: only the button decides.
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::optional<std::uint16_t> attempt(const std::string& laboratory,
                                         const std::optional<std::string>& password);
    void showNotice(const QString& notice);
    void setAttemptUnderWay(bool underWay);

    std::unique_ptr<Ui::TLoginForm> ui_;
    std::optional<LoginCheckTable> table_;
    std::optional<std::uint16_t> accepted_;
    AttemptRecorder recordAttempt_;
    AttemptThrottle throttle_;
    std::unique_ptr<ExchangeWorker> inlineWorker_;
    ExchangeWorker* worker_;
    bool attemptUnderWay_ = false;
};

// What the login gate does around each attempt.
struct LoginAttempts {
    ExchangeWorker* worker = nullptr;
    TLoginForm::AttemptThrottle throttle;
    TLoginForm::AttemptRecorder record;
};

// Shows the login window modally; true with the accepted laboratory number
// stored in laboratoryNumber, false (number untouched) for any refusal.
bool loginGate(std::optional<LoginCheckTable> table, std::uint16_t& laboratoryNumber,
               LoginAttempts attempts = {});

}  // namespace kaldra
