#include "app/qt/trash_view.h"

#include <QLabel>
#include <QTableWidget>
#include <cstddef>

#include "app/qt/vault_session.h"
#include "app/qt/vault_widgets.h"
#include "app/vault_edits.h"

namespace vorlask::app {

TrashView::TrashView(VaultSession& session, QWidget* parent) : QWidget(parent), session_(session) {
  const RowsPage page = rows_page(this, vault_design::kTrashHeadline, vault_design::kTrashColumns,
                                  vault_design::kTrashColumnShares, [this] { restore_selected(); });
  table_ = page.table;
  line_ = page.line;
  add_button(page.buttons, vault_design::kRestore, [this] { restore_selected(); });
  add_button(page.buttons, vault_design::kPurge, [this] { purge_selected(); });
  add_button(page.buttons, vault_design::kEmptyTrash, [this] { empty(); });
  add_button(page.buttons, vault_design::kBack, [this] {
    clear();
    emit closed();
  });
  // Entries deleted or restored elsewhere show at once, as on the list.
  // Queued: reading the vault may take in a refresh that changes it again.
  connect(
      &session_, &VaultSession::entries_changed, this,
      [this] {
        if (isVisible()) {
          const int row = selected_row(table_);
          show_rows(row >= 0 && static_cast<std::size_t>(row) < rows_.size()
                        ? rows_[static_cast<std::size_t>(row)].id
                        : std::string());
        }
      },
      Qt::QueuedConnection);
}

void TrashView::open() {
  note_.clear();
  show_rows({});
  table_->setFocus();
}

void TrashView::clear() {
  table_->setRowCount(0);
  rows_.clear();
  note_.clear();
  line_->clear();
}

void TrashView::show_rows(const std::string& id) {
  table_->setRowCount(0);
  rows_ = vault_views::trashed(session_.document(), local_time_text);
  int selected = rows_.empty() ? -1 : 0;
  for (const vault_views::Trashed& row : rows_) {
    if (row.id == id) {
      selected = table_->rowCount();
    }
    add_row(table_, {text_of(row.title), text_of(row.username), text_of(row.removed)});
  }
  if (selected >= 0) {
    table_->selectRow(selected);
  }
  line_->setText(text_of(vault_design::trash_line(note_, rows_.size())));
}

const vault_views::Trashed* TrashView::chosen() {
  const int row = selected_row(table_);
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) {
    line_->setText(QString::fromLatin1(vault_design::kSelectTrashedFirst));
    return nullptr;
  }
  return &rows_[static_cast<std::size_t>(row)];
}

void TrashView::restore_selected() {
  const vault_views::Trashed* row = chosen();
  if (row == nullptr) {
    return;
  }
  const std::string id = row->id;
  // Checked against the vault as change() reads it again: another program
  // may have restored the entry, or taken its title, since it was shown.
  vault_edits::TrashOutcome outcome;
  if (!session_.change("Restore", vault_edits::undelete_edit(id, outcome))) {
    show_rows(id);
    return;
  }
  if (!outcome.problem.empty()) {
    note_ = outcome.problem;
    session_.refresh();
    show_rows(id);
    return;
  }
  clear();
  emit restored(id, text_of(vault_design::undeleted(outcome.title)));
}

void TrashView::purge_selected() {
  const vault_views::Trashed* row = chosen();
  if (row == nullptr) {
    return;
  }
  const std::string id = row->id;
  if (ask(this, QMessageBox::Warning, QString::fromLatin1(vault_design::kPurge.text),
          text_of(vault_design::purge_question(row->title)), QMessageBox::Yes | QMessageBox::No,
          QMessageBox::No) != QMessageBox::Yes ||
      !session_.unlocked()) {
    return;
  }
  vault_edits::TrashOutcome outcome;
  if (session_.change("Delete for good", vault_edits::purge_edit(id, outcome))) {
    note_ = outcome.problem.empty() ? vault_design::purged(outcome.title) : outcome.problem;
  }
  show_rows({});
}

void TrashView::empty() {
  if (rows_.empty()) {
    return;  // the line says so
  }
  if (ask(this, QMessageBox::Warning, QString::fromLatin1(vault_design::kEmptyTrash.text),
          text_of(vault_design::empty_trash_question(rows_.size())),
          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes ||
      !session_.unlocked()) {
    return;
  }
  std::size_t count = 0;
  if (session_.change("Empty trash", vault_edits::empty_trash_edit(count))) {
    note_ = vault_design::emptied(count);
  }
  show_rows({});
}

}  // namespace vorlask::app
