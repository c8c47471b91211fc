#pragma once
// A dialog service for tests: answers message boxes from a script and records
// what was shown.
//
// Each message is a real modal box, as in the program: it becomes the active
// window and takes the focus while it is up, and gives the window back when
// it closes. The script answers it once it has the focus, so what the window
// does with the focus around a box (a field that asks when it gets the focus)
// can be counted in tests.

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

#include "app/shared/dialog_service.h"

namespace kaldra::testing {

struct ShownMessage {
    QString text;
    QString caption;
    Buttons buttons;
};

class ScriptedDialogs : public DialogService {
public:
    // Answers given in order; when the script is empty, OK or Yes, or No
    // where No is the default (as Return answers).
    std::deque<Answer> answers;
    // Chosen file names in order; an empty name cancels the dialog.
    std::deque<QString> fileNames;
    std::vector<ShownMessage> shown;
    QString lastProposedName;
    // Answers to the calibration details in order, nothing for Cancel; when
    // the script is empty, OK with the fields as proposed.
    std::deque<std::optional<CalibrationParties>> parties;
    std::vector<CalibrationParties> proposedParties;
    // Called with each message as it is shown, before it is answered.
    std::function<void(const ShownMessage&)> onShown;

    Answer message(const QString& text, const QString& caption, Buttons buttons) override {
        shown.push_back({text, caption, buttons});
        if (onShown) onShown(shown.back());
        Answer answer = buttons == Buttons::YesNo            ? Answer::Yes
                        : buttons == Buttons::YesNoDefaultNo ? Answer::No
                                                             : Answer::Ok;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        showModalBox(text, caption);
        return answer;
    }
    std::optional<QString> openFileName(const QString&) override { return nextFileName(); }
    std::optional<QString> saveFileName(const QString& proposedName, const QString&,
                                        const QString&) override {
        lastProposedName = proposedName;
        return nextFileName();
    }

    std::optional<QString> folderName() override { return nextFileName(); }

    std::optional<CalibrationParties> calibrationParties(
        const CalibrationParties& proposed) override {
        proposedParties.push_back(proposed);
        std::optional<CalibrationParties> answer = proposed;
        if (!parties.empty()) {
            answer = parties.front();
            parties.pop_front();
        }
        showModalBox("Calibration details", "Calibration details");
        return answer;
    }

    QString lastText() const { return shown.empty() ? QString() : shown.back().text; }

private:
    // Closes the box once it is the active window, as an operator answers a
    // box they can see; a box the platform never activates closes after a
    // moment all the same.
    class AnswerWhenActive : public QObject {
    public:
        explicit AnswerWhenActive(QMessageBox& box) : QObject(&box), box_(box) {
            box.installEventFilter(this);
            QTimer::singleShot(UNSEEN_BOX_MS, this, [this] { box_.done(0); });
        }
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::WindowActivate)
                QTimer::singleShot(0, this, [this] { box_.done(0); });
            return false;
        }

    private:
        static constexpr int UNSEEN_BOX_MS = 1000;
        QMessageBox& box_;
    };

    static void showModalBox(const QString& text, const QString& caption) {
        if (!qApp) return;
        const QPointer<QWidget> previous = QApplication::activeWindow();
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, previous);
        box.setWindowModality(Qt::ApplicationModal);
        AnswerWhenActive answer(box);
        box.exec();
        // The window system gives the activation back to the window that
        // had it, later, as an event of its own.
        if (previous) previous->activateWindow();
    }

    std::optional<QString> nextFileName() {
        if (fileNames.empty()) return std::nullopt;
        const QString name = fileNames.front();
        fileNames.pop_front();
        if (name.isEmpty()) return std::nullopt;
        return name;
    }
};

}  // namespace kaldra::testing
