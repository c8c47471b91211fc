/*
 * Feeds a table view with records read page by page as the view asks for more. setFilter starts
 * over, fetchMore asks the source for the page after the last record held, and takePage adds the
 * answer and decides whether another page can follow. records_ and listed_ grow together, so a row
 * number means the same record in both.
 */
#include "app/history/history_list_model.h"

namespace kaldra {

HistoryListModel::HistoryListModel(HistorySource& source, TypeNamer typeName, QObject* parent)
    : QAbstractTableModel(parent), source_(source), typeName_(std::move(typeName)) {}

HistoryFilter HistoryListModel::firstPageOf(HistoryFilter filter) {
    filter.olderThan.reset();
    filter.limit = PAGE_ROWS;
    return filter;
}

void HistoryListModel::setFilter(const HistoryFilter& filter,
                                 std::optional<std::vector<ListedRecord>> firstPage) {
    beginResetModel();
    filter_ = filter;
    listed_.clear();
    records_.clear();
    // Answers to requests made under an earlier filter carry the old number and are dropped in
    // fetchMore.
    ++generation_;
    fetching_ = false;
    exhausted_ = false;
    endResetModel();
    if (firstPage)
        takePage(std::move(*firstPage));
    else
        fetchMore();
}

std::optional<int> HistoryListModel::rowOf(std::int64_t id) const {
    for (std::size_t row = 0; row < records_.size(); ++row)
        if (records_[row].id == id) return static_cast<int>(row);
    return std::nullopt;
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int HistoryListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(historyColumns().size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    return historyRow(records_[static_cast<std::size_t>(index.row())], typeName_)
        .value(index.column());
}

QVariant HistoryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    return historyColumns().value(section);
}

bool HistoryListModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !exhausted_ && !fetching_;
}

// The next page: the records older than the last one listed.
void HistoryListModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    HistoryFilter page = firstPageOf(filter_);
    // The place is marked by an id, not a row count, so records added in the meantime do not shift
    // the next page.
    if (!records_.empty()) page.olderThan = records_.back().id;
    fetching_ = true;
    const int generation = generation_;
    source_.list(
        page,
        [this, generation](std::vector<ListedRecord> listed, std::exception_ptr error) {
            if (generation != generation_) return;
            fetching_ = false;
            if (error) {
                // Stops the view from repeating the failed read; the next setFilter clears it.
                exhausted_ = true;
                emit failed(error);
                return;
            }
            takePage(std::move(listed));
        },
        this);
}

void HistoryListModel::takePage(std::vector<ListedRecord> page) {
    fetching_ = false;
    // A page shorter than PAGE_ROWS is the last. When the records fill their pages exactly, one
    // more read returns an empty page and ends the fetching.
    exhausted_ = static_cast<std::int64_t>(page.size()) < PAGE_ROWS;
    if (!page.empty()) {
        const int first = rowCount();
        // Both ends are inclusive: 40 records after 100 rows become rows 100 to 139.
        beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
        for (ListedRecord& each : page) {
            records_.push_back(each.record);
            listed_.push_back(std::move(each));
        }
        endInsertRows();
    }
    emit pageArrived();
}

}  // namespace kaldra
