// The vault window's trash: the entries deleted, the most recently deleted
// first; the one selected can be restored or deleted for good, and the whole
// trash emptied.
#include <windows.h>

#include <commctrl.h>

#include <array>
#include <cstddef>
#include <string>

#include "app/vault_views.h"
#include "app/win32/vault_window_parts.h"

namespace vorlask::app {

void VaultWindow::Parts::show_trash() {
  say(list_.message, {});
  show_page(Page::trash);
  // Cleared before fill_trash(), which writes the note into the line, so a message from an earlier
  // visit doesn't return.
  trash_note_.clear();
  fill_trash({});
  SetFocus(trash_.table);
}

// Rebuilds the table and trashed_ together, so that row n of one is item n of the other. The row
// with `id` is selected, otherwise the first, or none (-1) in an empty trash. `id` must not refer
// into trashed_, which is replaced before the comparison; trashed_id() returns a copy for that
// reason.
void VaultWindow::Parts::fill_trash(const std::string& id) {
  SendMessageW(trash_.table, LVM_DELETEALLITEMS, 0, 0);
  trashed_ = vault_views::trashed(session_->document(), win32_controls::local_time);
  int row = 0;
  int selected = trashed_.empty() ? -1 : 0;
  for (const vault_views::Trashed& entry : trashed_) {
    if (entry.id == id) {
      selected = row;
    }
    win32_controls::add_row(trash_.table, row++, {entry.title, entry.username, entry.removed});
  }
  fit_columns(trash_.table, trash_.columns, trash_.shares);
  win32_controls::select_row(trash_.table, selected);
  say(trash_.line, vault_design::trash_line(trash_note_, trashed_.size()));
}

std::string VaultWindow::Parts::trashed_id() const {
  const int row = win32_controls::selected_row(trash_.table);
  return row >= 0 && static_cast<std::size_t>(row) < trashed_.size()
             ? trashed_[static_cast<std::size_t>(row)].id
             : std::string();
}

// The selected item, or null after saying that one must be selected. The pointer leads into
// trashed_ and is good only until fill_trash() or clear_rows() changes it.
const vault_views::Trashed* VaultWindow::Parts::chosen_trashed() {
  const int row = win32_controls::selected_row(trash_.table);
  if (row < 0 || static_cast<std::size_t>(row) >= trashed_.size()) {
    say(trash_.line, vault_design::kSelectTrashedFirst);
    return nullptr;
  }
  return &trashed_[static_cast<std::size_t>(row)];
}

void VaultWindow::Parts::restore_trashed() {
  const vault_views::Trashed* row = chosen_trashed();
  if (row == nullptr) {
    return;
  }
  // Checked against the vault as it reads it again: another program may
  // have restored the entry, or taken its title, since it was shown.
  session_->vault().submit(session::Undelete{row->id});
}

// On success the window goes to the list with the restored entry selected, or the first row if the
// filter hides it. On a problem the trash stays and its line says why.
void VaultWindow::Parts::undeleted(const session::Outcome& outcome) {
  if (!outcome.problem.empty()) {
    trash_changed(outcome, {});
    return;
  }
  clear_rows(Page::trash);
  show_list(outcome.id);
  say(list_.message, vault_design::undeleted(outcome.title));
  SetFocus(list_.table);
}

void VaultWindow::Parts::trash_changed(const session::Outcome& outcome, const std::string& note) {
  // Kept in a member because fill_trash() writes the line anew each time, also when
  // entries_changed() calls it; the note would otherwise be lost.
  trash_note_ = outcome.problem.empty() ? note : outcome.problem;
  if (page_ == Page::trash) {
    fill_trash(outcome.id);
  }
}

void VaultWindow::Parts::purge_trashed() {
  const vault_views::Trashed* row = chosen_trashed();
  if (row == nullptr) {
    return;
  }
  // Copied before the box: its message loop can let a change refill trashed_, after which `row`
  // would dangle.
  const std::string id = row->id;
  if (MessageBoxW(handle_, widen(vault_design::purge_question(row->title)).c_str(),
                  widen(vault_design::kPurge.text).c_str(),
                  MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES ||
      !session_->unlocked()) {
    return;
  }
  session_->vault().submit(session::Purge{id});
}

void VaultWindow::Parts::empty_trash() {
  if (trashed_.empty()) {
    return;  // the line says so
  }
  // The count asked about is that of the rows shown; the request itself names no entries.
  if (MessageBoxW(handle_, widen(vault_design::empty_trash_question(trashed_.size())).c_str(),
                  widen(vault_design::kEmptyTrash.text).c_str(),
                  MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES ||
      !session_->unlocked()) {
    return;
  }
  session_->vault().submit(session::EmptyTrash{});
}

}  // namespace vorlask::app
