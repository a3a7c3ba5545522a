#pragma once
// The lookups of the history as the window's list shows them, newest first: read from the store a
// screenful at a time as the list is scrolled, so that a long history opens as fast as a short one.

#include <QAbstractTableModel>
#include <string>
#include <vector>

#include "history/history_store.h"

namespace pelmora::ui {

class HistoryModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // A shared history has one more column, the computer that made each lookup: kDesk.
  enum Column { kTime, kRegistration, kCode, kOutcome, kPages, kColumnCount, kDesk = kColumnCount };
  // Lookups read from the store at a time.
  static constexpr int kBatch = 100;

  HistoryModel(HistoryStore& store, QObject* parent);

  // Shows the lookups that hold `words` (all with none), from the newest.
  void SetSearch(const QString& words);

  const HistoryLookup& Lookup(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  void RemoveRow(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  HistoryStore& store_;
  std::string words_;  // Windows-1252
  std::vector<HistoryLookup> rows_;
  bool more_ = true;
};

// A lookup's time as the window shows it, in local time: 2026-12-16 14:02.
QString LookupTime(const HistoryLookup& lookup);

}  // namespace pelmora::ui
