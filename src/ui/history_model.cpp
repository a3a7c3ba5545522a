/*
 * Feeds the history list to a Qt view one batch at a time. SetSearch empties the rows and loads
 * the first batch; after that the view asks canFetchMore and calls fetchMore as it scrolls, and
 * each call goes on from the last row held. Cells are answered from the rows in memory, without a
 * read from the store.
 */
#include "ui/history_model.h"

#include <QDateTime>

#include "ui/text.h"

namespace pelmora::ui {

HistoryModel::HistoryModel(HistoryStore& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store) {}

QString LookupTime(const HistoryLookup& lookup) {
  return QDateTime::fromSecsSinceEpoch(lookup.time).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void HistoryModel::SetSearch(const QString& words) {
  beginResetModel();
  words_ = ToCp1252(words);
  rows_.clear();
  more_ = true;
  endResetModel();
  fetchMore({});
}

// Changes the list alone, not the store, so the caller deletes the lookup there as well. `row`
// must be a loaded row.
void HistoryModel::RemoveRow(int row) {
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

// Cells of a table have no children, so a valid parent gives 0.
int HistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // kDesk equals kColumnCount, so the extra column takes index 5, right after the five fixed ones.
  return store_.Shared() ? kColumnCount + 1 : kColumnCount;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const HistoryLookup& lookup = Lookup(index.row());
  if (role == Qt::TextAlignmentRole && index.column() == kPages) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kTime:
      return LookupTime(lookup);
    case kRegistration:
      return ToQString(lookup.registration);
    case kCode:
      return ToQString(lookup.code);
    case kOutcome:
      return ToQString(lookup.outcome);
    case kPages:
      return lookup.page_count;
    case kDesk:
      return lookup.desk.empty() ? QStringLiteral("den här datorn") : ToQString(lookup.desk);
    default:
      return {};
  }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kTime:
      return QStringLiteral("Tid");
    case kRegistration:
      return QStringLiteral("Regnr");
    case kCode:
      return QStringLiteral("Kod");
    case kOutcome:
      return QStringLiteral("Utfall");
    case kPages:
      return QStringLiteral("Sidor");
    case kDesk:
      return QStringLiteral("Dator");
    default:
      return {};
  }
}

bool HistoryModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && more_;
}

void HistoryModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  // Paging goes by the id of the last row, not by a count, so a removed row does not shift the
  // next batch. With no rows, 0 starts the reading.
  const LookupId before = rows_.empty() ? 0 : rows_.back().id;
  std::vector<HistoryLookup> batch =
      words_.empty() ? store_.List(before, kBatch) : store_.Search(words_, before, kBatch);
  // A full batch may have more behind it: 250 lookups come as 100, 100 and 50, which ends the
  // reading, while 200 take a third, empty read. That empty batch must return before
  // beginInsertRows, whose last row would otherwise lie before its first.
  more_ = static_cast<int>(batch.size()) == kBatch;
  if (batch.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(batch.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(batch.begin()),
               std::make_move_iterator(batch.end()));
  endInsertRows();
}

}  // namespace pelmora::ui
