// The vault window's entry editor: an entry's texts, a new quick password,
// and its earlier versions, one of which can be restored or copied.
#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "app/win32/vault_window_parts.h"
#include "common/secret.h"
#include "session/edits.h"
#include "session/timeouts.h"

namespace vorlask::app {

void VaultWindow::Parts::open_editor(const storage::Entry* entry) {
  clear_editor();
  show_page(Page::editor);
  if (entry != nullptr) {
    edited_ = *entry;
    set_editor_texts(*entry);
    show_history(*entry);
  }
  // What the user changes from here on is not saved: a restore would replace it.
  for (HWND field : editor_fields()) {
    SendMessageW(field, EM_SETMODIFY, FALSE, 0);
  }
  SetFocus(editor_.title);
}

void VaultWindow::Parts::open_draft(const session::Draft& draft) {
  open_editor(nullptr);
  edited_ = draft.seen;
  // The earlier versions are the entry's as the vault holds it, while it is
  // still what the typing began from; else the line says it changed.
  const storage::Entry* current = storage::find_id(session_->entries(), draft.seen.id);
  if (current != nullptr && session::same_version(*current, draft.seen)) {
    edited_.history = current->history;
    show_history(edited_);
  }
  set_editor_texts(draft.texts);
  // Typed, not saved: as it was when the vault locked.
  for (HWND field : editor_fields()) {
    SendMessageW(field, EM_SETMODIFY, TRUE, 0);
  }
  say(editor_.message, vault_design::kDraftKept);
  check_still_current();
}

void VaultWindow::Parts::set_editor_texts(const storage::Version& texts) {
  win32_controls::set_text(editor_.title, texts.title);
  win32_controls::set_text(editor_.username, texts.username);
  win32_controls::set_text(editor_.password, texts.password);
  win32_controls::set_text(editor_.url, texts.url);
  win32_controls::set_text(editor_.otp, texts.otp);
  // The notes' lines end as a Windows edit control shows them.
  storage::SecretText notes;
  for (const char c : texts.notes) {
    if (c == '\n') {
      notes += '\r';
    }
    notes += c;
  }
  win32_controls::set_text(editor_.notes, notes);
  wipe_inline(notes);
}

storage::Version VaultWindow::Parts::editor_texts() const {
  storage::Version texts;
  texts.title = win32_controls::secret_of(editor_.title).text();
  texts.username = win32_controls::secret_of(editor_.username).text();
  texts.password = win32_controls::secret_of(editor_.password).text();
  texts.url = win32_controls::secret_of(editor_.url).text();
  texts.otp = win32_controls::secret_of(editor_.otp).text();
  // Notes keep their lines as the other systems write them.
  const Secret notes = win32_controls::secret_of(editor_.notes);
  for (const char c : notes.text()) {
    if (c != '\r') {
      texts.notes += c;
    }
  }
  return texts;
}

// Empties the page and hides the password again. open_editor() starts with it, so nothing of the
// entry shown before is left when the new one is null.
void VaultWindow::Parts::clear_editor() {
  edited_ = storage::Entry();
  SendMessageW(editor_.versions, LVM_DELETEALLITEMS, 0, 0);
  for (HWND field : editor_fields()) {
    SetWindowTextW(field, L"");
  }
  show_password(false);
  say(editor_.message, {});
}

// Doesn't clear the fields: save_entry() does that first. The note is said after show_list(), and
// an empty one leaves the list's message line alone.
void VaultWindow::Parts::close_editor(const std::string& id, const std::string& note) {
  show_list(id);
  if (!note.empty()) {
    say(list_.message, note);
  }
  SetFocus(id.empty() ? list_.filter : list_.table);
}

// A password character of 0 makes an edit control show its text plainly.
void VaultWindow::Parts::show_password(bool shown) {
  password_shown_ = shown;
  for (HWND secret : {editor_.password, editor_.otp}) {
    SendMessageW(secret, EM_SETPASSWORDCHAR, shown ? 0 : kHiddenCharacter, 0);
    InvalidateRect(secret, nullptr, TRUE);
  }
  InvalidateRect(editor_.show, nullptr, TRUE);
}

void VaultWindow::Parts::check_still_current() {
  if (own_change_ || edited_.id.empty() || page_ != Page::editor) {
    return;
  }
  const storage::Entry* current = storage::find_id(session_->entries(), edited_.id);
  if (current == nullptr || session::same_version(*current, edited_)) {
    return;
  }
  // Beside what the line says already (a restore refused, say), once.
  const std::string shown = win32_controls::text_of(editor_.message);
  if (shown.find(vault_design::kEditedElsewhere) == std::string::npos) {
    say(editor_.message, shown.empty() ? std::string(vault_design::kEditedElsewhere)
                                       : shown + ' ' + vault_design::kEditedElsewhere);
  }
}

// The flag records that a field was edited, not that its text differs: a letter typed and deleted
// again still counts.
bool VaultWindow::Parts::typed_unsaved() const {
  const std::array<HWND, 6> fields = editor_fields();
  return std::any_of(fields.begin(), fields.end(),
                     [](HWND field) { return SendMessageW(field, EM_GETMODIFY, 0, 0) != 0; });
}

void VaultWindow::Parts::show_history(const storage::Entry& entry) {
  SendMessageW(editor_.versions, LVM_DELETEALLITEMS, 0, 0);
  int row = 0;
  for (const session::PastVersion& version : session::past_versions(entry)) {
    win32_controls::add_row(editor_.versions, row++,
                            {std::to_string(version.number),
                             win32_controls::local_time(version.modified), version.differs});
  }
  fit_columns(editor_.versions, vault_design::kVersionColumns, vault_design::kVersionColumnShares);
}

// Counts from 1, so that 0 can mean that no version is chosen, which the user has then been told.
// Row 2 gives 3, and the callers read edited_.history[2].
std::size_t VaultWindow::Parts::chosen_version() {
  const int row = win32_controls::selected_row(editor_.versions);
  if (row < 0 || static_cast<std::size_t>(row) >= edited_.history.size()) {
    say(editor_.message, vault_design::kSelectVersionFirst);
    return 0;
  }
  return static_cast<std::size_t>(row) + 1;
}

void VaultWindow::Parts::save_entry() {
  if (!session_->unlocked()) {
    return;
  }
  storage::Version texts = editor_texts();
  const std::string problem = session::entry_problem(session_->entries(), edited_.id, texts);
  if (!problem.empty()) {
    say(editor_.message, problem);
    SetFocus(editor_.title);
    return;
  }
  // Saved to the vault as it reads it again: what another program saved
  // meanwhile joins the history (storage::update()), and the user is told.
  own_change_ = true;
  session_->vault().submit(session::Save{edited_, std::move(texts)});
}

void VaultWindow::Parts::saved(const session::Outcome& outcome) {
  if (!outcome.problem.empty()) {
    say(editor_.message, outcome.problem);
    SetFocus(editor_.title);
    return;
  }
  const std::string note = outcome.changed_elsewhere && outcome.changed
                               ? vault_design::saved_over_elsewhere(outcome.title)
                               : std::string();
  clear_editor();
  close_editor(outcome.id, note);
}

void VaultWindow::Parts::generated(session::Outcome& outcome) {
  win32_controls::set_text(editor_.password, outcome.secret.text());
  SendMessageW(editor_.password, EM_SETMODIFY, TRUE, 0);  // as if typed: not saved yet
}

void VaultWindow::Parts::restore_version() {
  if (!session_->unlocked()) {
    return;
  }
  const std::size_t number = chosen_version();
  if (number == 0) {
    return;
  }
  if (typed_unsaved()) {
    say(editor_.message, vault_design::kSaveFirst);
    return;
  }
  // Checked against the vault as it reads it again: another program may
  // have changed the entry since it was shown.
  own_change_ = true;
  session_->vault().submit(session::Restore{edited_, number});
}

void VaultWindow::Parts::restored(const session::Restore& request,
                                  const session::Outcome& outcome) {
  if (!outcome.problem.empty()) {
    say(editor_.message, outcome.problem);
    return;
  }
  const std::string saved =
      win32_controls::local_time(request.seen.history[request.number - 1].modified);
  const storage::Entry* entry = storage::find_id(session_->entries(), request.seen.id);
  if (entry == nullptr) {
    return;  // removed elsewhere since
  }
  open_editor(entry);
  SetFocus(editor_.versions);
  say(editor_.message, vault_design::restored(request.number, saved, outcome.changed));
}

void VaultWindow::Parts::copy_earlier_password() {
  const std::size_t number = chosen_version();
  if (number == 0) {
    return;
  }
  if (session_->copy(edited_.history[number - 1].password)) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(session::clipboard_lifetime()).count();
    say(editor_.message, vault_design::copied_earlier(number, edited_.title, seconds));
  }
}

}  // namespace vorlask::app
