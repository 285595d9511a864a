#include "app/qt/entry_table.h"

#include <algorithm>
#include <numeric>

namespace vorlask::app {
namespace {

QString shown(const storage::SecretText& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void EntryTable::show_entries(const storage::Entries* entries) {
  beginResetModel();
  entries_ = entries;
  cells_.clear();
  keys_.clear();
  if (entries_ != nullptr) {
    cells_.reserve(entries_->size());
    keys_.reserve(entries_->size());
    for (const storage::Entry& entry : *entries_) {
      auto& cells = cells_.emplace_back(std::array<QString, kColumns>{
          shown(entry.title), shown(entry.username), shown(entry.url)});
      auto& keys = keys_.emplace_back();
      for (int column = 0; column < kColumns; ++column) {
        keys[column] = cells[column].toCaseFolded();
      }
    }
  }
  order_entries();
  narrow();
  endResetModel();
}

void EntryTable::set_filter(const std::string& filter) {
  if (filter == filter_) {
    return;
  }
  beginResetModel();
  filter_ = filter;
  narrow();
  endResetModel();
}

void EntryTable::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= kColumns) {
    return;
  }
  emit layoutAboutToBeChanged();
  sort_column_ = column;
  sort_order_ = order;
  order_entries();
  narrow();
  emit layoutChanged();
}

void EntryTable::order_entries() {
  order_.resize(cells_.size());
  std::iota(order_.begin(), order_.end(), 0);
  // Ties (the same user name, say) keep the vault's own order, by title.
  std::stable_sort(order_.begin(), order_.end(), [this](int a, int b) {
    const QString& left = keys_[a][sort_column_];
    const QString& right = keys_[b][sort_column_];
    return sort_order_ == Qt::AscendingOrder ? left < right : right < left;
  });
}

void EntryTable::narrow() {
  rows_.clear();
  if (entries_ == nullptr) {
    return;
  }
  if (filter_.empty()) {
    rows_ = order_;
    return;
  }
  std::vector<char> shown(entries_->size(), 0);
  for (const std::size_t position : storage::matching(*entries_, filter_)) {
    shown[position] = 1;
  }
  std::copy_if(order_.begin(), order_.end(), std::back_inserter(rows_),
               [&shown](int entry) { return shown[entry] != 0; });
}

const storage::Entry* EntryTable::entry_at(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) {
    return nullptr;
  }
  return &(*entries_)[rows_[row]];
}

int EntryTable::row_of(const std::string& id) const {
  for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
    if ((*entries_)[rows_[row]].id == id) {
      return row;
    }
  }
  return -1;
}

int EntryTable::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int EntryTable::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant EntryTable::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()) ||
      (role != Qt::DisplayRole && role != Qt::ToolTipRole)) {
    return {};
  }
  return cells_[rows_[index.row()]][index.column()];
}

QVariant EntryTable::headerData(int section, Qt::Orientation orientation, int role) const {
  static const std::array<const char*, kColumns> kHeaders = {"Title", "User name", "URL"};
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= kColumns) {
    return {};
  }
  return QString::fromLatin1(kHeaders[section]);
}

}  // namespace vorlask::app
