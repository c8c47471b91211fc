#pragma once
// The History window's list: the records a filter holds, newest first,
// fetched from the store a page at a time as the list is scrolled, so a
// store of years opens as fast as one of a day. Filtering is the store's.

#include <QAbstractTableModel>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "app/history/history_source.h"
#include "report/history_table.h"

namespace kaldra {

class HistoryListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // Records fetched at a time: a few screens of the list.
    static constexpr std::int64_t PAGE_ROWS = 200;

    HistoryListModel(HistorySource& source, TypeNamer typeName, QObject* parent = nullptr);

    // Lists the records of `filter` afresh, starting with `firstPage` when
    // given (read beforehand with firstPageOf(filter)), else fetching it.
    void setFilter(const HistoryFilter& filter,
                   std::optional<std::vector<ListedRecord>> firstPage = std::nullopt);
    const HistoryFilter& filter() const { return filter_; }
    // The filter of the first page.
    static HistoryFilter firstPageOf(HistoryFilter filter);

    // The records listed so far, without their images and table.
    const std::vector<CalibrationRecord>& records() const { return records_; }
    const ListedRecord& listed(int row) const { return listed_[static_cast<std::size_t>(row)]; }
    std::optional<int> rowOf(std::int64_t id) const;
    // Whether a page is on its way.
    bool fetching() const { return fetching_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent = {}) const override;
    void fetchMore(const QModelIndex& parent = {}) override;

signals:
    // A page arrived (possibly empty).
    void pageArrived();
    // Reading a page failed.
    void failed(std::exception_ptr error);

private:
    void takePage(std::vector<ListedRecord> page);

    HistorySource& source_;
    TypeNamer typeName_;
    HistoryFilter filter_;
    std::vector<ListedRecord> listed_;
    std::vector<CalibrationRecord> records_;
    bool fetching_ = false;
    bool exhausted_ = true;
    // Pages asked for an earlier filter are dropped when they arrive.
    int generation_ = 0;
};

}  // namespace kaldra
