// The unlocked vault's entries as a table of title, user name and URL, sorted
// by a column and narrowed by a filter text.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <string>
#include <vector>

#include "storage/entries.h"

namespace vorlask::app {

class EntryTable : public QAbstractTableModel {
 public:
  static constexpr int kColumns = 3;  // title, user name, URL

  using QAbstractTableModel::QAbstractTableModel;

  // Shows `entries` (null: none), narrowed by the filter and sorted as
  // before. The table keeps what it shows of them, and reads them only
  // during this call and set_filter().
  void show_entries(const storage::Entries* entries);

  // Narrows the rows to the entries of `entries` (those last shown) that
  // storage::matching() finds for `filter`; "" shows every entry.
  void set_filter(const storage::Entries* entries, const std::string& filter);

  // The id of the entry shown in `row`, or "".
  std::string id_at(int row) const;

  // The row showing the entry whose id is `id`, or -1.
  int row_of(const std::string& id) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  // Rebuilds the sorted order of every entry, then the rows shown.
  void order_entries();
  // Marks the entries of `entries` that the filter finds.
  void mark_found(const storage::Entries* entries);
  void narrow();

  std::vector<std::string> ids_;                      // per entry
  std::vector<char> matched_;                         // per entry: whether the filter finds it
  std::vector<std::array<QString, kColumns>> cells_;  // per entry, as shown
  std::vector<std::array<QString, kColumns>> keys_;   // per entry, case-folded for sorting
  std::vector<int> order_;                            // every entry, sorted
  std::vector<int> rows_;                             // the entries shown, sorted
  std::string filter_;
  int sort_column_ = 0;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
};

}  // namespace vorlask::app
