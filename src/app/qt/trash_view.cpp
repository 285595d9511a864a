/*
 * Lists the deleted entries and lets the user restore or purge the selected one, or empty the
 * trash. show_rows() is what fills the table: it reads the session's document anew, keeps rows_ in
 * the order of the table's rows and writes the line from note_. The actions submit a request to
 * the session and act on its outcome in the callback, setting note_ before they call show_rows().
 * A successful restore instead clears the page and emits restored.
 */
#include "app/qt/trash_view.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <cstddef>

#include "app/qt/vault_session.h"
#include "app/qt/vault_widgets.h"
#include "session/actions.h"

namespace vorlask::app {

TrashView::TrashView(VaultSession& session, QWidget* parent) : QWidget(parent), session_(session) {
  const RowsPage page = rows_page(this, vault_design::kTrashHeadline, vault_design::kTrashColumns,
                                  vault_design::kTrashColumnShares, [this] { restore_selected(); });
  table_ = page.table;
  line_ = page.line;
  for (QPushButton* change :
       {add_button(page.buttons, vault_design::kRestore, [this] { restore_selected(); }),
        add_button(page.buttons, vault_design::kPurge, [this] { purge_selected(); }),
        add_button(page.buttons, vault_design::kEmptyTrash, [this] { empty(); })}) {
    session_.hold_while_busy(change);
  }
  add_button(page.buttons, vault_design::kBack, [this] {
    clear();
    emit closed();
  });
  // Entries deleted or restored elsewhere show at once, as on the list.
  connect(
      &session_, &VaultSession::entries_shown, this,
      [this] {
        if (isVisible()) {
          const int row = selected_row(table_);
          // Keeps the same entry selected across the rebuild, by id because its row may change.
          // The conditional yields a copy of the id, which show_rows() needs: it replaces rows_
          // while it still has to compare against that id.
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
      // Read before add_row(), the row count is the index this entry is about to get: with two
      // rows already added, a match on the third entry selects row 2.
      selected = table_->rowCount();
    }
    add_row(table_, {text_of(row.title), text_of(row.username), text_of(row.removed)});
  }
  if (selected >= 0) {
    table_->selectRow(selected);
  }
  line_->setText(text_of(vault_design::trash_line(note_, rows_.size())));
}

// The pointer leads into rows_, so it holds only until show_rows() or clear() next changes that
// vector.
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
  // Checked against the vault as it is read again: another program may have
  // restored the entry, or taken its title, since it was shown.
  session_.submit(session::Undelete{row->id}, [this](session::Outcome& outcome) {
    if (!outcome.problem.empty()) {
      note_ = outcome.problem;
      // A refused restore leaves the entry selected if it is still in the trash; otherwise the
      // first row is.
      show_rows(outcome.id);
      return;
    }
    clear();
    emit restored(outcome.id, text_of(vault_design::undeleted(outcome.title)));
  });
}

void TrashView::purge_selected() {
  const vault_views::Trashed* row = chosen();
  if (row == nullptr) {
    return;
  }
  // Copied before the question is asked: entries_shown may arrive while the box is open and
  // rebuild rows_, which would leave `row` dangling.
  const std::string id = row->id;
  if (ask(this, QMessageBox::Warning, QString::fromLatin1(vault_design::kPurge.text),
          text_of(vault_design::purge_question(row->title)), QMessageBox::Yes | QMessageBox::No,
          QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  session_.submit(session::Purge{id}, [this](session::Outcome& outcome) {
    note_ = outcome.problem.empty() ? vault_design::purged(outcome.title) : outcome.problem;
    show_rows({});
  });
}

void TrashView::empty() {
  if (rows_.empty()) {
    return;  // the line says so
  }
  if (ask(this, QMessageBox::Warning, QString::fromLatin1(vault_design::kEmptyTrash.text),
          text_of(vault_design::empty_trash_question(rows_.size())),
          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  session_.submit(session::EmptyTrash{}, [this](session::Outcome& outcome) {
    note_ = vault_design::emptied(outcome.count);
    show_rows({});
  });
}

}  // namespace vorlask::app
