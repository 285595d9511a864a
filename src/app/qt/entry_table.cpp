/*
 * Serves the entries to a Qt view as rows of text, sorted and filtered. ids_, cells_, keys_ and
 * matched_ follow the vault's order, order_ holds positions in them by sort order, and rows_ keeps
 * those of order_ that match, so view row r is entry rows_[r]. Whatever changes the matches or the
 * order must call narrow() last, between Qt's paired signals.
 */
#include "app/qt/entry_table.h"

#include <algorithm>
#include <numeric>

#include "app/vault_views.h"

namespace vorlask::app {
namespace {

QString shown(const storage::SecretText& text) {
  const storage::SecretText escaped = vault_views::list_text(text);
  return QString::fromUtf8(escaped.data(), static_cast<qsizetype>(escaped.size()));
}

}  // namespace

void EntryTable::show_entries(const storage::Entries* entries) {
  beginResetModel();
  ids_.clear();
  cells_.clear();
  keys_.clear();
  if (entries != nullptr) {
    ids_.reserve(entries->size());
    cells_.reserve(entries->size());
    keys_.reserve(entries->size());
    for (const storage::Entry& entry : *entries) {
      ids_.push_back(entry.id);
      auto& cells = cells_.emplace_back(std::array<QString, kColumns>{
          shown(entry.title), shown(entry.username), shown(entry.url)});
      auto& keys = keys_.emplace_back();
      // Folded once here, so that sorting ignores case without folding again at each comparison.
      for (int column = 0; column < kColumns; ++column) {
        keys[column] = cells[column].toCaseFolded();
      }
    }
  }
  mark_found(entries);
  order_entries();
  narrow();
  endResetModel();
}

// An unchanged filter returns early because a model reset makes views drop their state. `entries`
// must be those last passed to show_entries(), as matches are kept by position.
void EntryTable::set_filter(const storage::Entries* entries, const std::string& filter) {
  if (filter == filter_) {
    return;
  }
  beginResetModel();
  filter_ = filter;
  mark_found(entries);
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
    // Descending swaps the operands and does not negate the result: equal keys must compare false
    // both ways for stable_sort.
    return sort_order_ == Qt::AscendingOrder ? left < right : right < left;
  });
}

void EntryTable::mark_found(const storage::Entries* entries) {
  matched_.assign(ids_.size(), 0);
  // Positions from matching() index matched_, so a list of another size can't be used.
  if (entries == nullptr || entries->size() != ids_.size()) {
    return;  // none shown
  }
  if (filter_.empty()) {
    matched_.assign(ids_.size(), 1);
    return;
  }
  for (const std::size_t position : storage::matching(*entries, filter_)) {
    matched_[position] = 1;
  }
}

// With order_ {2, 0, 1} and matched_ {1, 0, 1}, rows_ becomes {2, 0}.
void EntryTable::narrow() {
  rows_.clear();
  std::copy_if(order_.begin(), order_.end(), std::back_inserter(rows_),
               [this](int entry) { return matched_[entry] != 0; });
}

std::string EntryTable::id_at(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) {
    return {};
  }
  return ids_[rows_[row]];
}

int EntryTable::row_of(const std::string& id) const {
  for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
    if (ids_[rows_[row]] == id) {
      return row;
    }
  }
  return -1;
}

int EntryTable::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invalid root index has rows.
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
