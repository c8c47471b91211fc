/*
 * Runs the login window for a single attempt: the button's click checks the typed laboratory and
 * password against the table, tells the recorder, and closes the form whatever the verdict.
 * loginGate wraps this in a modal call and passes the accepted number out.
 */
#include "app/login_form.h"

#include <QKeyEvent>

#include "login/login_table_file.h"
#include "platform/single_byte_text.h"
#include "ui_login_form.h"

namespace kaldra {

namespace {
constexpr int DESIGN_LEFT = 801;
constexpr int DESIGN_TOP = 514;
}  // namespace

TLoginForm::TLoginForm(std::optional<LoginCheckTable> table, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TLoginForm>()), table_(std::move(table)) {
    ui_->setupUi(this);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(17);
    setFont(font);
    QFont editFont(QStringLiteral("MS Sans Serif"));
    editFont.setPixelSize(17);
    ui_->idEdit->setFont(editFont);
    // Every password character shows as "*", whatever the style's default.
    ui_->passwordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    setFixedSize(size());
    move(DESIGN_LEFT, DESIGN_TOP);
    connect(ui_->LogInButton, &QPushButton::clicked, this, &TLoginForm::LogInButtonClick);
}

TLoginForm::~TLoginForm() = default;

void TLoginForm::LogInButtonClick() {
    // Both fields are single-byte text, as the login table's check values are.
    const std::string laboratory = singleByteBytesOrQuestionMark(ui_->idEdit->text());
    const std::optional<std::string> password = passwordBytes(ui_->passwordEdit->text());
    // Without a table, or when the password gives no bytes, no check is made and accepted_ stays
    // empty, which counts as a refusal.
    if (table_ && password) accepted_ = checkLogin(*table_, laboratory, *password);
    // Called before done, so the attempt has been reported by the time the window closes.
    if (recordAttempt_) recordAttempt_(laboratoryNumberFromText(laboratory), accepted_.has_value());
    done(accepted_ ? QDialog::Accepted : ModalAbort);
}

void TLoginForm::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        // QDialog would close on Escape and press the default button on Enter; accepting the event
        // here stops both.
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
               TLoginForm::AttemptRecorder recordAttempt) {
    TLoginForm form(std::move(table));
    form.setAttemptRecorder(std::move(recordAttempt));
    // Needs both the accepted result and a number, so the dereference below has a value.
    const bool accepted = form.exec() == QDialog::Accepted && form.acceptedLaboratory();
    if (accepted) laboratoryNumber = *form.acceptedLaboratory();
    return accepted;
}

}  // namespace kaldra
