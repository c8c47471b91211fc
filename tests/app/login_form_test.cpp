#include "app/login_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include "login/strong_password.h"
#include "ui_login_form.h"

namespace kaldra {
namespace {

LoginCheckTable tableWithLab7() {
    LoginCheckTable table;
    table.setCheckValue(7, passwordSum("secret"));
    return table;
}

TEST(LoginForm, LooksAsDesigned) {
    TLoginForm form(tableWithLab7());
    EXPECT_EQ(form.windowTitle(), "LogIn");
    EXPECT_EQ(form.form().LogInButton->text(), "Log In");
    EXPECT_FALSE(form.form().LogInButton->isDefault());
    EXPECT_FALSE(form.form().LogInButton->autoDefault());
    EXPECT_EQ(form.form().passwordEdit->echoMode(), QLineEdit::Password);
}

struct ButtonCase {
    const char* laboratory;
    const char* password;
    int result;
    std::optional<std::uint16_t> accepted;
};

TEST(LoginForm, ButtonClosesWithOkOrAbort) {
    const ButtonCase cases[] = {
        {"7", "secret", QDialog::Accepted, 7},
        {"7", "wrong", TLoginForm::ModalAbort, std::nullopt},
        {"65543", "secret", QDialog::Accepted, 7},
    };
    for (const ButtonCase& c : cases) {
        TLoginForm form(tableWithLab7());
        form.form().idEdit->setText(c.laboratory);
        form.form().passwordEdit->setText(c.password);
        form.LogInButtonClick();
        EXPECT_EQ(form.result(), c.result) << c.laboratory << " " << c.password;
        EXPECT_EQ(form.acceptedLaboratory(), c.accepted);
    }
}

// The window checks a strong entry with the same function as kaldra-cli:
// "![}" has the check value of "abc" but does not open its strong entry.
TEST(LoginForm, StrongEntryOpensOnlyWithItsPassword) {
    LoginCheckTable table;
    table.setEntry(7, LoginEntry::strong(strongEntryOf("abc")));
    for (const auto& [password, result] :
         {std::pair{"abc", int(QDialog::Accepted)}, std::pair{"![}", int(TLoginForm::ModalAbort)}}) {
        TLoginForm form(table);
        form.form().idEdit->setText("7");
        form.form().passwordEdit->setText(password);
        form.LogInButtonClick();
        EXPECT_EQ(form.result(), result) << password;
    }
}

TEST(LoginForm, WithoutCheckTableEveryLoginIsRefused) {
    TLoginForm form(std::nullopt);
    form.form().idEdit->setText("7");
    form.form().passwordEdit->setText("secret");
    form.LogInButtonClick();
    EXPECT_EQ(form.result(), TLoginForm::ModalAbort);
}

TEST(LoginForm, EnterAndEscapeDoNothing) {
    TLoginForm form(tableWithLab7());
    form.show();
    form.form().idEdit->setText("7");
    form.form().passwordEdit->setText("secret");
    QTest::keyClick(form.form().passwordEdit, Qt::Key_Return);
    QTest::keyClick(form.form().passwordEdit, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.acceptedLaboratory().has_value());
}

TEST(LoginForm, TabOrderRunsFromNumberToPasswordToButton) {
    TLoginForm form(tableWithLab7());
    form.show();
    QApplication::setActiveWindow(&form);
    form.form().idEdit->setFocus();
    QTest::keyClick(form.form().idEdit, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.form().passwordEdit);
    QTest::keyClick(form.form().passwordEdit, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.form().LogInButton);
}

}  // namespace
}  // namespace kaldra
