#pragma once
// A dialog service for tests: answers message boxes from a script and records
// what was shown.

#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

#include "app/dialog_service.h"

namespace kaldra::testing {

struct ShownMessage {
    QString text;
    QString caption;
    Buttons buttons;
};

class ScriptedDialogs : public DialogService {
public:
    // Answers given in order; when the script is empty, OK or Yes.
    std::deque<Answer> answers;
    // Chosen file names in order; an empty name cancels the dialog.
    std::deque<QString> fileNames;
    std::vector<ShownMessage> shown;
    QString lastProposedName;
    // Called with each message as it is shown, before it is answered.
    std::function<void(const ShownMessage&)> onShown;

    Answer message(const QString& text, const QString& caption, Buttons buttons) override {
        shown.push_back({text, caption, buttons});
        if (onShown) onShown(shown.back());
        if (answers.empty()) return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<QString> openFileName(const QString&) override { return nextFileName(); }
    std::optional<QString> saveFileName(const QString& proposedName, const QString&,
                                        const QString&) override {
        lastProposedName = proposedName;
        return nextFileName();
    }

    QString lastText() const { return shown.empty() ? QString() : shown.back().text; }

private:
    std::optional<QString> nextFileName() {
        if (fileNames.empty()) return std::nullopt;
        const QString name = fileNames.front();
        fileNames.pop_front();
        if (name.isEmpty()) return std::nullopt;
        return name;
    }
};

}  // namespace kaldra::testing
