// The parts of the Win32 vault window, which its source files share:
// vault_window.cpp (the window, its keys and commands, the password forms),
// vault_layout.cpp (the controls of each page and their places),
// vault_list.cpp (the list, its one-time code and the health report),
// vault_trash.cpp (the trash) and vault_editor.cpp (the entry editor).
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/vault_design.h"
#include "app/vault_views.h"
#include "app/win32/controls.h"
#include "app/win32/vault_session.h"
#include "app/win32/vault_window.h"
#include "app/win32/win32_desktop.h"
#include "session/actions.h"
#include "session/draft.h"
#include "session/session.h"
#include "storage/entries.h"
#include "storage/health.h"

namespace vorlask::app {

struct Unhook {
  void operator()(HHOOK hook) const noexcept { UnhookWindowsHookEx(hook); }
};

struct DestroyAccelerators {
  void operator()(HACCEL table) const noexcept { DestroyAcceleratorTable(table); }
};

class VaultWindow::Parts {
 public:
  explicit Parts(HWND owner);
  ~Parts();
  Parts(const Parts&) = delete;
  Parts& operator=(const Parts&) = delete;

  void present();
  bool translate(MSG& message);

 private:
  using Accelerators = std::unique_ptr<std::remove_pointer_t<HACCEL>, DestroyAccelerators>;
  using Brush = win32_controls::Brush;
  using Font = win32_controls::Font;

  // The commands: buttons send them when pressed, and the keys of the
  // accelerator table when typed. The other controls' ids follow them.
  enum Command : WORD {
    kSubmit = 100,  // the shown password form's button
    kCancelCommand,
    kEnter,
    kFindCommand,
    kAddCommand,
    kEditCommand,
    kDeleteCommand,
    kCopyUsernameCommand,
    kCopyPasswordCommand,
    kCopyCodeCommand,
    kLockCommand,
    kChangePasswordCommand,
    kHealthCommand,
    kOpenFindingCommand,
    kTrashCommand,
    kEmptyTrashCommand,
    kImportCommand,
    kExportCommand,
    kShowCommand,
    kGenerateCommand,
    kRestoreCommand,
    kCopyEarlierCommand,
    kSaveCommand,
    kFirstControl,
  };

  // A password of the edit controls is drawn as these.
  static constexpr wchar_t kHiddenCharacter = 0x25CF;

  // The window's own timer, which shows the one-time code anew each second;
  // the session's timers have ids below it.
  static constexpr UINT_PTR kCodeTimer = 10;

  // Room in the window, at 96 dots per inch.
  static constexpr int kMargin = 10;
  static constexpr int kGap = 6;
  static constexpr int kFieldPadding = 8;
  static constexpr int kButtonPaddingX = 12;
  static constexpr int kButtonPaddingY = 5;
  static constexpr int kNotesLines = 4;
  // Room beside a cell's or a header's text in a list-view control.
  static constexpr int kColumnPadding = 16;

  enum class Page { create, unlock, list, editor, new_password, health, trash };

  // A form for a new master password, typed twice: making the vault, and
  // changing its master password.
  struct PasswordForm {
    const vault_design::PasswordForm* texts;
    // The current master password's field comes first, where the form has one.
    HWND headline, current_caption, current, first_caption, first, second_caption, second, note,
        message, submit, cancel;
  };
  struct UnlockForm {
    HWND headline, caption, master, file, message, submit;
  };
  struct List {
    HWND filter_caption, filter, table, code, message;
    std::vector<HWND> actions;
  };
  struct Editor {
    HWND headline, title_caption, title, username_caption, username, password_caption, password,
        show, generate, url_caption, url, otp_caption, otp, notes_caption, notes, versions_caption,
        versions, restore, copy, message, save, cancel;
  };
  // A page of rows to choose from: a headline over a table, a line under the
  // table for what the page says, and a row of buttons at the bottom right.
  struct RowsPage {
    HWND headline, table, line;
    std::vector<HWND> buttons;
    std::span<const char* const> columns;
    std::span<const int> shares;
  };

  static LRESULT CALLBACK procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

  // Whether `message` is the user's, in this window or a box or dialog it
  // owns.
  bool is_input_here(const MSG& message);
  static LRESULT CALLBACK input_hook(int code, WPARAM removed, LPARAM message);

  // The keys of every page; each command does what its page makes of it.
  static Accelerators make_accelerators();
  void make_window(HWND owner);
  HWND control(const wchar_t* kind, const char* text, DWORD style, int id = 0);
  HWND caption(const char* text) { return control(L"STATIC", text, SS_LEFT | SS_CENTERIMAGE); }
  HWND field(DWORD style = 0) {
    return control(L"EDIT", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | style, next_id_++);
  }
  HWND button(const char* text, WORD command) {
    return control(L"BUTTON", text, WS_TABSTOP | BS_OWNERDRAW, command);
  }
  HWND message_line() { return control(L"STATIC", "", SS_LEFT | SS_NOPREFIX); }
  HWND list_view(DWORD style);
  PasswordForm make_password_form(const vault_design::PasswordForm& texts);
  void make_unlock_form();
  void make_list();
  void make_editor();
  // A page of rows under `title`, the table's columns headed `columns`
  // sharing its width by `shares`, with a button for each action and its
  // command.
  RowsPage make_rows_page(
      const char* title, std::span<const char* const> columns, std::span<const int> shares,
      std::initializer_list<std::pair<const vault_design::Action*, Command>> actions);

  // The page's controls, in their order.
  std::vector<HWND> controls_of(Page page) const;
  // The rows of the health report or of the trash.
  const RowsPage& rows_of(Page page) const { return page == Page::health ? health_ : trash_; }
  // Empties the health report or the trash: nothing of the vault stays there.
  void clear_rows(Page page);
  void show_page(Page page);
  void layout();
  int line_height() const;
  Size button_size(HWND button) const;
  // Places the buttons `buttons` in a row ending at the right edge `right`,
  // at `y`; returns the row's height.
  int place_row(const std::vector<HWND>& buttons, int right, int y) const;
  void place_password_form(const PasswordForm& form, int width);
  void place_unlock_form(int width);
  void place_list(int width, int height);
  void place_editor(int width, int height);
  void place_rows_page(const RowsPage& page, int width, int height);
  int place_fields(const std::vector<std::pair<HWND, HWND>>& rows, int y, int width) const;
  // Shares the width of `table`, whose columns are headed `columns`, as
  // vault_design::column_widths() does by `shares`: each column at least as
  // wide as its header, one of share 0 as its widest cell too.
  void fit_columns(HWND table, std::span<const char* const> columns,
                   std::span<const int> shares) const;
  // The characters of the list's font that fit the width of the list's
  // column `column`.
  std::size_t characters_in_column(int column) const;
  void place_beside_owner();

  void command(WORD id);
  void enter();
  // Whether the control with the keyboard keeps `message`'s key for itself
  // instead of it running a command.
  bool keeps_key(const MSG& message) const;
  void notify(NMHDR& header);
  static void say(HWND line, std::string_view text) { win32_controls::set_text(line, text); }

  void show_locked_form();
  void submit_new_password(PasswordForm& form);
  void submit_unlock();
  void clear_password_form(const PasswordForm& form);

  // What the session tells (Win32VaultSession::Callbacks).
  void state_changed(session::State state);
  void opened(const std::string& note, std::optional<session::Draft> draft);
  void locked(session::LockReason reason);
  void entries_changed();
  void done(std::uint64_t ticket, const session::Request& request, session::Outcome& outcome,
            const std::exception_ptr& error);
  void finished(std::string_view what, const std::exception_ptr& error);
  void waiting(const char* what, const std::filesystem::path& lock);
  std::optional<session::Draft> draft() const;
  // The message line of `page`.
  HWND message_of(Page page) const;
  // Whether the editor's typing that is not saved may go: true when there
  // is none, else what the user answers (Yes discards, No goes back).
  bool may_discard();

  // The list.
  void show_list(const std::string& select_id = {});
  void rebind();
  void select(const std::string& id);
  // The row showing the entry `id`, or -1; the first row, or -1 when none.
  int row_of(const std::string& id) const;
  int first_row() const { return rows_.empty() ? -1 : 0; }
  // The id of the entry on `row`, or "" for none.
  std::string id_at(int row) const;
  // Selects `row` alone (none for -1) and takes its entry as the selected one.
  void show_row(int row);
  const storage::Entry* selected() const;
  void edit_selected();
  void delete_selected();
  void deleted(const session::Outcome& outcome);
  void copy_field(storage::SecretText storage::Version::*field);
  // Shows the selected entry's one-time code, if it has one.
  void show_code();
  void copy_code();
  void copied_code(session::Outcome& outcome);
  void import_csv();
  void export_csv();
  void sort_by(int column);

  // The editor.
  void open_editor(const storage::Entry* entry);
  // Opens the editor on the typing that a lock kept.
  void open_draft(const session::Draft& draft);
  void set_editor_texts(const storage::Version& texts);
  storage::Version editor_texts() const;
  void clear_editor();
  void close_editor(const std::string& id, const std::string& note);
  void check_still_current();
  bool typed_unsaved() const;
  // The editor's fields of an entry's texts.
  std::array<HWND, 6> editor_fields() const {
    return {editor_.title, editor_.username, editor_.password,
            editor_.url,   editor_.otp,      editor_.notes};
  }
  void show_history(const storage::Entry& entry);
  std::size_t chosen_version();
  void save_entry();
  void saved(const session::Outcome& outcome);
  void restore_version();
  void restored(const session::Restore& request, const session::Outcome& outcome);
  void generated(session::Outcome& outcome);
  void copy_earlier_password();
  void show_password(bool shown);

  // The health report.
  void show_health();
  void fill_health(const storage::health::Report& report);
  void open_finding();

  // The trash.
  void show_trash();
  // Shows the trash again, the entry `id` selected where it is shown, else
  // the first row; the line under it says trash_note_ and what the trash
  // holds.
  void fill_trash(const std::string& id);
  // The id of the entry on the trash's selected row, or "" for none.
  std::string trashed_id() const;
  // The row selected, or null after saying that none is.
  const vault_views::Trashed* chosen_trashed();
  void restore_trashed();
  void undeleted(const session::Outcome& outcome);
  void purge_trashed();
  void empty_trash();
  void trash_changed(const session::Outcome& outcome, const std::string& note);

  HWND owner_;
  HWND handle_ = nullptr;
  int dpi_ = USER_DEFAULT_SCREEN_DPI;
  Font font_;
  Brush background_;
  Win32Desktop desktop_;
  Accelerators accelerators_;
  std::unique_ptr<Win32VaultSession> session_;
  int next_id_ = kFirstControl;
  Page page_ = Page::unlock;
  bool busy_ = false;  // the vault key is derived or a change is under way
  HWND focus_before_busy_ = nullptr;
  // The line that says what the session waits for, while it says it.
  HWND waiting_line_ = nullptr;
  std::string waiting_said_;
  // The requests whose outcomes are still wanted: a newer one, or leaving
  // the page, drops the older.
  std::uint64_t check_ticket_ = 0;
  std::uint64_t code_ticket_ = 0;
  std::uint64_t generate_ticket_ = 0;
  POINT last_pointer_{-1, -1};
  // Counts input for the idle lock; the one vault window of the program.
  static Parts* hooked_;
  std::unique_ptr<std::remove_pointer_t<HHOOK>, Unhook> input_hook_;

  PasswordForm create_form_{};
  PasswordForm new_password_form_{};
  UnlockForm unlock_form_{};
  List list_{};
  Editor editor_{};
  RowsPage health_{};
  std::vector<std::string> finding_ids_;  // each health row's entry
  RowsPage trash_{};
  std::vector<vault_views::Trashed> trashed_;  // the trash's rows
  std::string trash_note_;                     // what the trash page did last
  std::vector<HWND> headlines_;
  std::vector<HWND> messages_;

  // The list's rows: positions in the session's entries, filtered and sorted.
  std::vector<std::size_t> rows_;
  std::string filter_;
  int sort_column_ = 0;
  bool ascending_ = true;
  std::string selected_id_;
  bool rebinding_ = false;

  // The entry in the editor, as it was shown (its id "" for a new one).
  storage::Entry edited_;
  bool password_shown_ = false;
  bool own_change_ = false;
};

}  // namespace vorlask::app
