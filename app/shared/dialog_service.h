#pragma once
// Message boxes and file dialogs behind one small interface, so the window's
// handlers can be driven in tests by a scripted double.

#include <QString>
#include <exception>
#include <optional>

class QWidget;

namespace kaldra {

// SaveDiscardCancel asks what to do with unsaved changes; Cancel goes back.
// YesNoDefaultNo is Yes and No with No on Return: for a question whose
// careless answer must not go ahead.
// An error's message as a box shows it. Messages are UTF-8 throughout the
// program; texts from single-byte data (cells, the sensor ID) are turned into
// UTF-8 where the message is made, and the paths in them are the bytes of
// QFile::encodeName, which Qt 6 makes UTF-8 on Unix whatever the locale.
QString errorText(const std::exception& error);

enum class Buttons { Ok, OkCancel, YesNo, YesNoDefaultNo, RetryCancel, SaveDiscardCancel };
enum class Answer { Ok, Cancel, Yes, No, Retry, Save, Discard };

// For whom and by whom a calibration is done, as the operator gives it before
// a write; the certificate names them.
struct CalibrationParties {
    QString customer;
    QString order;
    QString operatorName;

    bool operator==(const CalibrationParties&) const = default;
};

class DialogService {
public:
    virtual ~DialogService() = default;
    // A modal message box without icon. Closing it counts as Cancel or No.
    virtual Answer message(const QString& text, const QString& caption, Buttons buttons) = 0;
    // Both dialogs start in the process's current working directory. The
    // save dialog asks before it replaces an existing file.
    virtual std::optional<QString> openFileName(const QString& filter) = 0;
    virtual std::optional<QString> saveFileName(const QString& proposedName, const QString& filter,
                                                const QString& defaultSuffix) = 0;
    // A folder to save several files into; nothing when the operator cancels.
    virtual std::optional<QString> folderName() { return std::nullopt; }
    // Asks customer, order and operator, the fields filled with `proposed`;
    // nothing when the operator cancels.
    virtual std::optional<CalibrationParties> calibrationParties(
        const CalibrationParties& proposed) = 0;
};

// The real dialogs.
class QtDialogService : public DialogService {
public:
    explicit QtDialogService(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    Answer message(const QString& text, const QString& caption, Buttons buttons) override;
    std::optional<QString> openFileName(const QString& filter) override;
    std::optional<QString> saveFileName(const QString& proposedName, const QString& filter,
                                        const QString& defaultSuffix) override;
    std::optional<QString> folderName() override;
    std::optional<CalibrationParties> calibrationParties(
        const CalibrationParties& proposed) override;

private:
    QWidget* parent_;
};

}  // namespace kaldra
