/*
 * Drives the login window as an operator would: a test builds the form from a check table, types a
 * number and a password, calls LogInButtonClick and reads the result. Without a worker the verdict
 * is there when the click returns. With one, the attempt passes through throttle, check and
 * recorder on the worker, and the form closes later through the event loop, so that test has to
 * wait for it. Other tests cover the design, the keys and the tab order.
 */
#include "app/login/login_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <future>

#include "login/strong_password.h"
#include "ui_login_form.h"
#include "workflow/exchange_worker.h"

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
    // QDialog presses a default or auto-default button on Enter, so both must be off for
    // EnterAndEscapeDoNothing to hold.
    EXPECT_FALSE(form.form().LogInButton->isDefault());
    EXPECT_FALSE(form.form().LogInButton->autoDefault());
    EXPECT_EQ(form.form().passwordEdit->echoMode(), QLineEdit::Password);
}

struct ButtonCase {
    const char* laboratory;
    const char* password;
    int result;
    // The number cut to 16 bits, or empty after a refusal: 65543 is 65536 + 7 and so logs in
    // laboratory 7.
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
    for (const auto& [password, result] : {std::pair{"abc", int(QDialog::Accepted)},
                                           std::pair{"![}", int(TLoginForm::ModalAbort)}}) {
        TLoginForm form(table);
        form.form().idEdit->setText("7");
        form.form().passwordEdit->setText(password);
        form.LogInButtonClick();
        EXPECT_EQ(form.result(), result) << password;
    }
}

TEST(LoginForm, EveryAttemptIsToldWithoutThePassword) {
    // The recorder gets the number already cut to 16 bits and the verdict, for a refused attempt
    // as well as an accepted one.
    std::vector<std::pair<std::uint16_t, bool>> attempts;
    for (const char* password : {"wrong", "secret"}) {
        TLoginForm form(tableWithLab7());
        form.setAttemptRecorder([&](std::uint16_t laboratory, bool accepted) {
            attempts.emplace_back(laboratory, accepted);
        });
        form.form().idEdit->setText("65543");
        form.form().passwordEdit->setText(password);
        form.LogInButtonClick();
    }
    EXPECT_EQ(attempts, (std::vector<std::pair<std::uint16_t, bool>>{{7, false}, {7, true}}));
}

// On the worker the attempt first waits, telling why, then is checked (in
// its turn, so the throttle sees the verdict) and recorded; only then does the form give its verdict. Meanwhile the form
// stays open, takes no second attempt and cannot be closed. The test holds
// the worker at each step, so nothing depends on how long a step takes.
TEST(LoginForm, TheVerdictComesOnceTheAttemptIsRecorded) {
    ThreadExchangeWorker worker(QStringLiteral("Login records"));
    std::promise<void> endWait, endRecord;
    std::atomic<int> recorded = 0;
    TLoginForm form(tableWithLab7());
    form.setAttemptWorker(&worker);
    form.setAttemptThrottle([&](std::uint16_t laboratory, const auto& check, const auto& tell) {
        tell(QStringLiteral("Laboratory %1 waits.").arg(laboratory));
        // A promise gives its future once only: a second attempt that got this far would throw
        // here.
        endWait.get_future().wait();
        const bool accepted = check();
        EXPECT_FALSE(accepted) << "the throttle counts what the check gave";
        return accepted;
    });
    form.setAttemptRecorder([&](std::uint16_t, bool accepted) {
        endRecord.get_future().wait();
        EXPECT_FALSE(accepted);
        ++recorded;
    });
    int recordedAtVerdict = -1;
    // The count is copied when the form finishes; -1 would mean that it never did.
    QObject::connect(&form, &QDialog::finished, [&] { recordedAtVerdict = recorded; });
    form.show();
    form.form().idEdit->setText("7");
    form.form().passwordEdit->setText("wrong");

    form.LogInButtonClick();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return form.form().waitLabel->text() == "Laboratory 7 waits."; }));
    EXPECT_FALSE(form.form().LogInButton->isEnabled());
    // Both the second click and reject() must be ignored while the first attempt is still held on
    // the worker.
    form.LogInButtonClick();
    form.reject();
    EXPECT_TRUE(form.isVisible());

    endWait.set_value();
    // Lets the event loop run, so that a verdict sent too early could arrive and close the form.
    // The recorder is still held by endRecord, whatever the timing.
    QTest::qWait(1);
    EXPECT_TRUE(form.isVisible()) << "the verdict came before the attempt was recorded";
    endRecord.set_value();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }));
    EXPECT_EQ(form.result(), TLoginForm::ModalAbort);
    // 1 rather than 0: the recorder had counted the attempt before the form finished.
    EXPECT_EQ(recordedAtVerdict, 1);
}

// The details typed are those that open laboratory 7 elsewhere, so it is the absent table that
// refuses them.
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
    // Number and password are right, so an Enter that did log in would close the form and show up
    // below.
    QTest::keyClick(form.form().passwordEdit, Qt::Key_Return);
    QTest::keyClick(form.form().passwordEdit, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.acceptedLaboratory().has_value());
}

TEST(LoginForm, TabOrderRunsFromNumberToPasswordToButton) {
    TLoginForm form(tableWithLab7());
    form.show();
    // focusWidget() is null as long as no window of the program is active.
    QApplication::setActiveWindow(&form);
    form.form().idEdit->setFocus();
    QTest::keyClick(form.form().idEdit, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.form().passwordEdit);
    QTest::keyClick(form.form().passwordEdit, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.form().LogInButton);
}

}  // namespace
}  // namespace kaldra
