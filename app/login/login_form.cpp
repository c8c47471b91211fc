#include "app/login/login_form.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <memory>

#include "app/shared/window_arrangement.h"
#include "login/login_table_file.h"
#include "platform/single_byte_text.h"
#include "ui_login_form.h"
#include "workflow/exchange_worker.h"

namespace kaldra {

TLoginForm::TLoginForm(std::optional<LoginCheckTable> table, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TLoginForm>()),
      table_(std::move(table)),
      inlineWorker_(std::make_unique<InlineExchangeWorker>()),
      worker_(inlineWorker_.get()) {
    ui_->setupUi(this);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(17);
    setFont(font);
    QFont editFont(QStringLiteral("MS Sans Serif"));
    editFont.setPixelSize(17);
    ui_->idEdit->setFont(editFont);
    QFont noticeFont(font);
    noticeFont.setPixelSize(12);
    ui_->waitLabel->setFont(noticeFont);
    // Every password character shows as "*", whatever the style's default.
    ui_->passwordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    setFixedSize(size());
    // Centred, so that it is whole on any screen (its design place, 801 and
    // 514, would leave its foot under a 768-pixel screen's task bar).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(centredIn(size(), screen->availableGeometry()));
    connect(ui_->LogInButton, &QPushButton::clicked, this, &TLoginForm::LogInButtonClick);
}

// The attempt on the worker uses the form.
TLoginForm::~TLoginForm() {
    worker_->finish();
}

void TLoginForm::LogInButtonClick() {
    if (attemptUnderWay_) return;
    // Both fields are single-byte text, as the login table's check values are.
    const std::string laboratory = singleByteBytesOrQuestionMark(ui_->idEdit->text());
    const std::optional<std::string> password = passwordBytes(ui_->passwordEdit->text());
    setAttemptUnderWay(true);
    auto verdict = std::make_shared<std::optional<std::uint16_t>>();
    worker_->run(
        [this, laboratory, password, verdict] { *verdict = attempt(laboratory, password); },
        [this, verdict](std::exception_ptr) {
            setAttemptUnderWay(false);
            accepted_ = *verdict;
            done(accepted_ ? QDialog::Accepted : ModalAbort);
        },
        this);
}

// On the worker: the wait and the check in the laboratory's turn, then the
// record, so that the verdict is only given for an attempt that is recorded.
std::optional<std::uint16_t> TLoginForm::attempt(const std::string& laboratory,
                                                 const std::optional<std::string>& password) {
    const std::uint16_t number = laboratoryNumberFromText(laboratory);
    std::optional<std::uint16_t> accepted;
    const auto check = [&] {
        if (table_ && password) accepted = checkLogin(*table_, laboratory, *password);
        return accepted.has_value();
    };
    if (throttle_)
        throttle_(number, check, [this](const QString& notice) { showNotice(notice); });
    else
        check();
    if (recordAttempt_) recordAttempt_(number, accepted.has_value());
    return accepted;
}

void TLoginForm::showNotice(const QString& notice) {
    QMetaObject::invokeMethod(
        this, [this, notice] { ui_->waitLabel->setText(notice); }, Qt::AutoConnection);
}

void TLoginForm::setAttemptUnderWay(bool underWay) {
    attemptUnderWay_ = underWay;
    ui_->idEdit->setEnabled(!underWay);
    ui_->passwordEdit->setEnabled(!underWay);
    ui_->LogInButton->setEnabled(!underWay);
}

void TLoginForm::reject() {
    if (!attemptUnderWay_) QDialog::reject();
}

void TLoginForm::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

bool loginGate(std::optional<LoginCheckTable> table, std::uint16_t& laboratoryNumber,
               LoginAttempts attempts) {
    TLoginForm form(std::move(table));
    if (attempts.worker) form.setAttemptWorker(attempts.worker);
    form.setAttemptThrottle(std::move(attempts.throttle));
    form.setAttemptRecorder(std::move(attempts.record));
    const bool accepted = form.exec() == QDialog::Accepted && form.acceptedLaboratory();
    if (accepted) laboratoryNumber = *form.acceptedLaboratory();
    return accepted;
}

}  // namespace kaldra
