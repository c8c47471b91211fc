#pragma once
// The "History" window: the calibration records, newest first, for the linked
// transmitter or for all, of one kind or all, within a date range or not (the
// store filters them, and the list fetches them a page at a time as it is
// scrolled; the record acted on is read whole when needed); from a selected record
// its table can be loaded into the grid, its certificate saved, its calibration restored to the
// linked transmitter; the list can be exported as CSV. It also shows when the selected record's
// transmitter is due for calibration, and lists the transmitters due soon
// and the login attempts the store keeps.

#include <QDate>
#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "records/calibration_record.h"
#include "records/records_store.h"
#include "report/certificate_issue.h"
#include "report/history_table.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableView;

namespace kaldra {

class DialogService;
class HistoryListModel;
class HistorySource;

// What the window does for the dialog.
struct HistoryActions {
    // Loads the record's table into the grid, asking first when the table
    // holds unsaved data.
    std::function<void(const CalibrationRecord&)> loadTable;
    // Writes the record's as-found calibration back to the linked transmitter
    // after the operator confirms; empty while no transmitter is linked. False
    // when no restore began; when one did, the window shows the dialog again
    // once it is over, with the records read afresh (refresh).
    std::function<bool(const CalibrationRecord&)> restore;
    // Issues the record's certificate (a verified write) or report (any other
    // write) with the store, away from the user-interface thread; `then` gets
    // the file here, or nothing when issuing failed (the window has said why).
    using IssuedThen = std::function<void(std::optional<IssuedCertificate>)>;
    std::function<void(const CalibrationRecord&, IssuedThen then)> issue;
    TypeNamer typeName;
    // The day due dates are counted from.
    QDate today;
};

// A transmitter is listed as due soon this many days ahead, overdue ones too.
inline constexpr int DUE_SOON_DAYS = 30;

class THistoryDialog : public QDialog {
    Q_OBJECT

public:
    // linkedSerial: the linked transmitter's serial number, nothing when none
    // is linked (then only "All transmitters" can be chosen).
    // firstPage: the first page of firstFilter(linkedSerial), when it was read
    // beforehand; otherwise the dialog asks `source` for it.
    THistoryDialog(std::shared_ptr<HistorySource> source, DialogService& dialogs,
                   HistoryActions actions, std::optional<std::int32_t> linkedSerial,
                   QWidget* parent = nullptr,
                   std::optional<std::vector<ListedRecord>> firstPage = std::nullopt);
    ~THistoryDialog() override;

    // The first page the dialog lists when it opens.
    static HistoryFilter firstFilter(std::optional<std::int32_t> linkedSerial);
    // A bar above the list when the records do not hold together (the hash
    // chain or the triggers); none for an empty fault.
    // A warning bar above the list when the last full check of the records
    // found damage; none when it found nothing or none was made.
    void showLastCheck(const std::optional<KeptCheck>& check);
    QLabel* faultBar() const { return faultBar_; }
    // The transmitters' due dates, soonest first, read with the records; or,
    // when they could not be worked out, why (`unavailable`).
    void setDueTransmitters(std::vector<DueTransmitter> due, const QString& unavailable = {});

    QTableView* list() const { return list_; }
    HistoryListModel* listModel() const { return model_; }
    QRadioButton* thisTransmitterButton() const { return thisTransmitter_; }
    QRadioButton* allTransmittersButton() const { return allTransmitters_; }
    // Which kind: all, reads, writes or restores.
    QComboBox* kindChoice() const { return kind_; }
    // Only records from one day to another (local days, both included).
    QCheckBox* datesCheck() const { return dates_; }
    QDateEdit* fromDate() const { return from_; }
    QDateEdit* toDate() const { return to_; }
    QPushButton* loadTableButton() const { return loadTable_; }
    QPushButton* certificateButton() const { return certificate_; }
    QPushButton* restoreButton() const { return restore_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* dueSoonButton() const { return dueSoon_; }
    QPushButton* loginAttemptsButton() const { return loginAttempts_; }
    // The station's login attempts while their list is open.
    QDialog* loginAttemptsDialog() const { return loginAttemptsDialog_; }
    // When the selected record's transmitter is due for calibration.
    QLabel* dueLabel() const { return dueLabel_; }
    // What the last save did.
    QLabel* noticeLabel() const { return notice_; }
    // The list of transmitters due soon while it is open.
    QDialog* dueSoonDialog() const { return dueSoonDialog_; }

    // The records listed so far, in the list's order, without their images
    // and table.
    const std::vector<CalibrationRecord>& records() const;
    // Selects the listed record with that id; false when it is not listed.
    bool selectRecord(std::int64_t id);
    // The filter the controls set.
    HistoryFilter filter() const;

public slots:
    // Lists the records again for the chosen filter, keeping the selected
    // record selected when it is still listed.
    void refresh();
    void loadTableClick();
    void certificateClick();
    void restoreClick();
    void exportClick();
    void dueSoonClick();
    void loginAttemptsClick();

private:
    void buildWidgets();
    void buildFilter();
    void pageArrived();
    void updateButtons();
    void showDueDate();
    void saveIssued(const IssuedCertificate& issued);
    const ListedRecord* selectedListed() const;
    const CalibrationRecord* selectedRecord() const;
    // Reads the selected record whole, then hands it to `action`.
    void withSelectedRecord(const std::function<void(const CalibrationRecord&)>& action);
    void guarded(const std::function<void()>& action);

    std::shared_ptr<HistorySource> source_;
    DialogService& dialogs_;
    HistoryActions actions_;
    std::optional<std::int32_t> linkedSerial_;
    HistoryListModel* model_ = nullptr;
    // The record to select again once the list has it.
    std::optional<std::int64_t> keepSelected_;
    std::vector<DueTransmitter> due_;
    QString dueUnavailable_;
    bool issuing_ = false;

    QRadioButton* thisTransmitter_ = nullptr;
    QRadioButton* allTransmitters_ = nullptr;
    QComboBox* kind_ = nullptr;
    QCheckBox* dates_ = nullptr;
    QDateEdit* from_ = nullptr;
    QDateEdit* to_ = nullptr;
    QTableView* list_ = nullptr;
    QLabel* faultBar_ = nullptr;
    QPushButton* loadTable_ = nullptr;
    QPushButton* certificate_ = nullptr;
    QPushButton* restore_ = nullptr;
    QPushButton* export_ = nullptr;
    QLabel* dueLabel_ = nullptr;
    QPushButton* dueSoon_ = nullptr;
    QPushButton* loginAttempts_ = nullptr;
    QLabel* notice_ = nullptr;
    QPointer<QDialog> dueSoonDialog_;
    QPointer<QDialog> loginAttemptsDialog_;
};

}  // namespace kaldra
