// The vault window's list of entries, the selected entry's one-time code,
// and the health report.
#include <windows.h>

#include <commdlg.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/vault_views.h"
#include "app/win32/vault_window_parts.h"
#include "common/win32.h"
#include "session/actions.h"
#include "session/timeouts.h"
#include "storage/durable_files.h"
#include "storage/health.h"
#include "storage/text_fold.h"
#include "storage/vault.h"

namespace vorlask::app {
namespace {

// A file name the user picks for `title`: one to read (`save` false) or a
// new one to write. Empty when the user cancelled.
std::filesystem::path pick_file(HWND owner, const char* title, bool save) {
  // The buffer starts zeroed, so the dialog opens with no name proposed. A dialog that fails, for
  // instance because the path doesn't fit in these 4096 characters, returns FALSE and looks the
  // same to the callers as a cancel: an empty path.
  std::array<wchar_t, 4096> name{};
  const std::wstring caption = widen(title);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  // The filter is a list of pairs, a label and its pattern, ended by an empty string. The
  // literal's own terminator after the last written \0 makes that end, so each literal must keep
  // its trailing \0.
  dialog.lpstrFilter =
      save ? L"CSV files (*.csv)\0*.csv\0" : L"CSV files (*.csv)\0*.csv\0All files (*)\0*.*\0";
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrTitle = caption.c_str();
  dialog.lpstrDefExt = L"csv";
  // No overwrite prompt is asked for when saving, as export_csv() has a new file written and
  // leaves one that exists alone. When opening, the file must exist, so import_csv() doesn't get a
  // name that was merely typed.
  dialog.Flags = OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | (save ? 0 : OFN_FILEMUSTEXIST);
  const BOOL picked = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  return picked ? std::filesystem::path(name.data()) : std::filesystem::path();
}

}  // namespace

// Brings the list back with `select_id` selected, or the first row when that id is empty or
// filtered out. The rows are rebuilt before the selection, because select() looks the id up in
// rows_. Setting the timer again under the same id replaces the running one, so repeated calls
// don't add timers.
void VaultWindow::Parts::show_list(const std::string& select_id) {
  if (!session_->unlocked()) {
    return;  // locked meanwhile, while a box waited for the user
  }
  show_page(Page::list);
  rebind();
  select(select_id);
  show_code();
  SetTimer(handle_, kCodeTimer, 1000, nullptr);
}

// Rebuilds rows_, the indexes into entries() that pass the filter, in the order of the sorted
// column. It has to run after each change of the entries, the filter or the sorting, since the old
// indexes may then point at other entries or past the end.
void VaultWindow::Parts::rebind() {
  const storage::Entries& entries = session_->entries();
  rows_ = storage::matching(entries, filter_);
  // Ties (the same user name, say) keep the vault's own order, by title.
  static constexpr std::array<storage::SecretText storage::Version::*, 3> kSorted = {
      &storage::Version::title, &storage::Version::username, &storage::Version::url};
  const auto field = kSorted[static_cast<std::size_t>(sort_column_)];
  // Both directions compare strictly, so equal fields count as ties and stay in vault order even
  // when descending. Reversing an ascending result instead would turn the ties around as well.
  std::stable_sort(rows_.begin(), rows_.end(), [&](std::size_t a, std::size_t b) {
    const int order = storage::text_fold::compare(entries[a].*field, entries[b].*field);
    return ascending_ ? order < 0 : order > 0;
  });
  const std::string id = selected_id_;
  // While rebinding_ is set, notify() ignores the table's selection changes, which would otherwise
  // overwrite selected_id_ halfway through. The earlier value is put back rather than false, so a
  // nested call doesn't lift its caller's guard.
  const bool was_rebinding = std::exchange(rebinding_, true);
  // The table is told only how many rows there are; it asks for their texts through
  // LVN_GETDISPINFOW in notify(). The repaint makes it ask again even when the count is unchanged,
  // as after sorting.
  SendMessageW(list_.table, LVM_SETITEMCOUNT, rows_.size(), 0);
  InvalidateRect(list_.table, nullptr, TRUE);
  rebinding_ = was_rebinding;
  // The same entry again, where it is shown. When it is gone, no other entry
  // takes its place, so that nobody copies another entry's secret by
  // mistake; with none selected before, the first row is.
  show_row(id.empty() ? first_row() : row_of(id));
}

// Unlike rebind(), this falls back to the first row when `id` isn't shown, so an empty id is the
// way to ask for the first row.
void VaultWindow::Parts::select(const std::string& id) {
  const int row = row_of(id);
  show_row(row >= 0 ? row : first_row());
}

// Finds the table row that shows `id`, or -1. The indexes in rows_ are used unchecked, so rows_
// must have been rebuilt for the present entries.
int VaultWindow::Parts::row_of(const std::string& id) const {
  const storage::Entries& entries = session_->entries();
  for (std::size_t at = 0; at < rows_.size(); ++at) {
    if (entries[rows_[at]].id == id) {
      return static_cast<int>(at);
    }
  }
  return -1;
}

// The reverse of row_of(), with an empty string for no row. The row is tested for being negative
// before its cast value is used, as -1 would become a huge index. The index taken from rows_ is
// checked too, in case the entries shrank before rebind() ran.
std::string VaultWindow::Parts::id_at(int row) const {
  const storage::Entries& entries = session_->entries();
  const auto at = static_cast<std::size_t>(row);
  return row >= 0 && at < rows_.size() && rows_[at] < entries.size() ? entries[rows_[at]].id
                                                                     : std::string();
}

// Sets the table's selection and selected_id_ together; a row of -1 leaves both without an entry.
// The id is stored here because notify() skips the change while rebinding_ is set.
void VaultWindow::Parts::show_row(int row) {
  const bool was_rebinding = std::exchange(rebinding_, true);
  win32_controls::select_row(list_.table, row);
  rebinding_ = was_rebinding;
  selected_id_ = id_at(row);
}

// Looks the entry up by id on each call instead of keeping a pointer, which a change of the
// entries could leave dangling. Null when nothing is selected or the entry is gone.
const storage::Entry* VaultWindow::Parts::selected() const {
  if (selected_id_.empty()) {
    return nullptr;
  }
  return storage::find_id(session_->entries(), selected_id_);
}

void VaultWindow::Parts::sort_by(int column) {
  if (column < 0 || column >= static_cast<int>(std::size(vault_design::kColumns))) {
    return;
  }
  // The same column again turns the order around, another one starts ascending: from column 0
  // ascending, a click on 0 gives descending, and a click on 1 then gives ascending. The old
  // sort_column_ is needed here, so it is replaced afterwards.
  ascending_ = column == sort_column_ ? !ascending_ : true;
  sort_column_ = column;
  HWND header = reinterpret_cast<HWND>(SendMessageW(list_.table, LVM_GETHEADER, 0, 0));
  for (int index = 0; index < static_cast<int>(std::size(vault_design::kColumns)); ++index) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    // The format is read first and written back with just the arrow bits changed, so the header
    // keeps its alignment and other format bits.
    SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (index == column) {
      item.fmt |= ascending_ ? HDF_SORTUP : HDF_SORTDOWN;
    }
    SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  }
  rebind();
}

void VaultWindow::Parts::edit_selected() {
  if (const storage::Entry* entry = selected()) {
    say(list_.message, {});
    open_editor(entry);
  } else {
    say(list_.message, vault_design::kSelectFirst);
  }
}

void VaultWindow::Parts::delete_selected() {
  const storage::Entry* entry = selected();
  if (entry == nullptr) {
    say(list_.message, vault_design::kSelectFirst);
    return;
  }
  // The id is copied because the message box runs a message loop, during which the entries can
  // change and leave `entry` dangling. The session may also lock meanwhile, hence the second check
  // after the answer.
  const std::string id = entry->id;
  if (MessageBoxW(handle_, widen(vault_design::delete_question(entry->title)).c_str(),
                  widen(vault_design::kDeleteTitle).c_str(),
                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES ||
      !session_->unlocked()) {
    return;
  }
  // Checked against the vault as it reads it again: deleted elsewhere
  // meanwhile is said so.
  session_->vault().submit(session::Remove{id});
}

void VaultWindow::Parts::deleted(const session::Outcome& outcome) {
  say(list_.message,
      outcome.problem.empty() ? vault_design::deleted(outcome.title) : outcome.problem);
  // An empty id selects the first row. This happens after a refusal too, where the entry may still
  // be in the list.
  select({});
}

// Shows the selected entry's code, once a second by the timer and at once when the selection
// changes. On other pages, or with nothing selected, the line stays empty, which wipes a code
// shown before.
void VaultWindow::Parts::show_code() {
  std::string line;
  const storage::Entry* entry = page_ == Page::list ? selected() : nullptr;
  if (entry != nullptr && !session_->guarded("Show the one-time code", [&] {
        line = vault_views::code_line(*entry, storage::now_seconds());
      })) {
    // The timer stays off until show_list() sets it again.
    KillTimer(handle_, kCodeTimer);  // told once, not each second
    return;
  }
  // Set only when it changes: a static control flickers when it is set.
  if (win32_controls::text_of(list_.code) != line) {
    say(list_.code, line);
  }
}

void VaultWindow::Parts::copy_code() {
  const storage::Entry* entry = selected();
  if (entry == nullptr) {
    say(list_.message, vault_design::kSelectFirst);
    return;
  }
  if (entry->otp.empty()) {
    say(list_.message, vault_design::kNoCode);
    return;
  }
  // done() compares this ticket with the answer's, so of several requests only the latest one
  // reaches the clipboard.
  code_ticket_ = session_->vault().submit(session::Code{entry->id});
}

void VaultWindow::Parts::copied_code(session::Outcome& outcome) {
  // The answer comes later than the request, so the entry is looked up by the id it carries, not
  // by the present selection. If the entry is gone, nothing is copied or said.
  const storage::Entry* entry = storage::find_id(session_->entries(), outcome.id);
  if (entry != nullptr && session_->copy(outcome.secret.text())) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(session::clipboard_lifetime()).count();
    say(list_.message, vault_design::copied_code(entry->title, seconds));
  }
}

void VaultWindow::Parts::show_health() {
  say(list_.message, {});
  show_page(Page::health);
  // fill_health() appends to the table and to finding_ids_, so both must be empty before the
  // report arrives.
  clear_rows(Page::health);
  // Over many entries the report takes a while: it is made off the window's
  // thread, and fills the page when it is done.
  check_ticket_ = session_->vault().submit(session::Check{});
  SetFocus(health_.table);
}

void VaultWindow::Parts::fill_health(const storage::health::Report& report) {
  int row = 0;
  for (const vault_views::Finding& finding :
       vault_views::findings(report, win32_controls::local_time)) {
    const std::array<std::string, 3> cells = {finding.problem, finding.title, finding.detail};
    win32_controls::add_row(health_.table, row++, cells);
    // Kept in step with the table: finding_ids_[n] belongs to row n, and open_finding() relies on
    // it.
    finding_ids_.push_back(finding.id);
  }
  say(health_.line, vault_views::summary(report));
  win32_controls::select_row(health_.table, finding_ids_.empty() ? -1 : 0);
}

void VaultWindow::Parts::open_finding() {
  const int row = win32_controls::selected_row(health_.table);
  if (row < 0 || static_cast<std::size_t>(row) >= finding_ids_.size()) {
    say(health_.line, vault_design::kSelectFindingFirst);
    return;
  }
  // The entry is looked up before clear_rows() empties finding_ids_, where its id is kept.
  const storage::Entry* entry =
      storage::find_id(session_->entries(), finding_ids_[static_cast<std::size_t>(row)]);
  clear_rows(Page::health);
  if (entry == nullptr) {
    show_list();  // deleted meanwhile
    return;
  }
  open_editor(entry);
}

void VaultWindow::Parts::copy_field(storage::SecretText storage::Version::*field) {
  const storage::Entry* entry = selected();
  if (entry == nullptr) {
    say(list_.message, vault_design::kSelectFirst);
    return;
  }
  if (session_->copy(entry->*field)) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(session::clipboard_lifetime()).count();
    say(list_.message,
        vault_design::copied_field(field == &storage::Version::password, entry->title, seconds));
  }
}

void VaultWindow::Parts::import_csv() {
  const std::filesystem::path path = pick_file(handle_, vault_design::kImportTitle, false);
  // The dialog runs its own message loop, so the session may have locked while it was open.
  if (path.empty() || !session_->unlocked()) {
    return;
  }
  storage::Secret text;
  if (!session_->guarded("Import CSV", [&] {
        text.text() =
            storage::files::read_whole(path, storage::kMaxVaultFileSize, "VaultWindow::import_csv");
      })) {
    return;
  }
  session_->vault().submit(session::Import{std::move(text), win32::to_utf8(path.wstring())});
}

void VaultWindow::Parts::export_csv() {
  if (MessageBoxW(handle_, widen(vault_design::kExportWarning).c_str(),
                  widen(vault_design::kExportTitle).c_str(),
                  MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDOK ||
      !session_->unlocked()) {
    return;
  }
  const std::filesystem::path chosen = pick_file(handle_, vault_design::kExportTitle, true);
  if (chosen.empty() || !session_->unlocked()) {
    return;
  }
  // Written as a new file: one that is there already stays as it is, and
  // the failure says so.
  session_->vault().submit(session::Export{vault_design::export_path(chosen)});
}

}  // namespace vorlask::app
