/*
 * Runs the vault window: it makes the controls of every page, turns messages and keys into
 * commands, and shows what the session answers. Messages go from procedure() to handle(), which
 * offers them to the session first and then passes them to command() or notify(). Work is
 * submitted to the session and comes back through callbacks, chiefly done(), finished(), opened()
 * and locked(). page_ decides which controls show and what a command means, and busy_ holds
 * commands back while the session works. The controls must exist before the session starts, and
 * the session must end before the window goes.
 */
#include "app/win32/vault_window.h"

#include <algorithm>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/vault_views.h"
#include "app/win32/vault_window_parts.h"
#include "common/error.h"
#include "common/secret_win32.h"
#include "common/win32.h"
#include "session/edits.h"
#include "storage/errors.h"

namespace vorlask::app {
namespace {

constexpr wchar_t kClassName[] = L"VorlaskVault";
constexpr const char* kWhere = "app::VaultWindow";

// Builds one entry of the key table. Delete and Escape work without modifiers; any other key is a
// letter with Ctrl, and with Shift if asked. A letter 'C' with shift set becomes Ctrl+Shift+C.
// FVIRTKEY is needed in each case, as the key is a virtual-key code and not a character.
ACCEL accelerator(const vault_design::Keys& keys, WORD command) {
  ACCEL entry{};
  entry.cmd = command;
  entry.fVirt = FVIRTKEY;
  switch (keys.alone) {
    case vault_design::Keys::Alone::del:
      entry.key = VK_DELETE;
      break;
    case vault_design::Keys::Alone::escape:
      entry.key = VK_ESCAPE;
      break;
    case vault_design::Keys::Alone::none:
      entry.fVirt |= FCONTROL | (keys.shift ? FSHIFT : 0);
      entry.key = static_cast<WORD>(keys.letter);
      break;
  }
  return entry;
}

}  // namespace

// The keys of every page; each command does what its page makes of it.
VaultWindow::Parts::Accelerators VaultWindow::Parts::make_accelerators() {
  std::vector<ACCEL> table = {
      accelerator(vault_design::kFind, kFindCommand),
      accelerator(vault_design::kAdd.keys, kAddCommand),
      accelerator(vault_design::kEdit.keys, kEditCommand),
      accelerator(vault_design::kDelete.keys, kDeleteCommand),
      accelerator(vault_design::kCopyUsername.keys, kCopyUsernameCommand),
      accelerator(vault_design::kCopyPassword.keys, kCopyPasswordCommand),
      accelerator(vault_design::kCopyCode.keys, kCopyCodeCommand),
      accelerator(vault_design::kLock.keys, kLockCommand),
      accelerator(vault_design::kChangePassword.keys, kChangePasswordCommand),
      accelerator(vault_design::kHealth.keys, kHealthCommand),
      accelerator(vault_design::kTrash.keys, kTrashCommand),
      accelerator(vault_design::kImport.keys, kImportCommand),
      accelerator(vault_design::kExport.keys, kExportCommand),
      accelerator(vault_design::kRestore.keys, kRestoreCommand),
      accelerator(vault_design::kSave.keys, kSaveCommand),
      accelerator(vault_design::kCancel.keys, kCancelCommand),
      ACCEL{FVIRTKEY, VK_RETURN, kEnter},
  };
  // Windows makes its own copy of the table, so the vector may go when the function returns.
  Accelerators made(CreateAcceleratorTableW(table.data(), static_cast<int>(table.size())));
  if (!made) {
    throw PlatformError(kWhere,
                        "CreateAcceleratorTableW failed: " + win32::system_message(GetLastError()));
  }
  return made;
}

VaultWindow::VaultWindow(HWND owner) : parts_(std::make_unique<Parts>(owner)) {}
// Defaulted here, where Parts is a complete type, as the unique_ptr needs that to delete it.
VaultWindow::~VaultWindow() = default;
void VaultWindow::present() { parts_->present(); }
bool VaultWindow::translate(MSG& message) { return parts_->translate(message); }

// Makes the window, then the input hook, then the session. Messages arrive while the window is
// still being made, which is why handle() tests session_ before using it.
VaultWindow::Parts::Parts(HWND owner) : owner_(owner), accelerators_(make_accelerators()) {
  try {
    // A constructor that throws doesn't get its destructor run, so the window is destroyed here.
    // handle_ may already be set when a later step fails, such as making a form.
    make_window(owner);
  } catch (...) {
    // The window must not outlive the parts its messages go to.
    if (handle_ != nullptr) {
      DestroyWindow(handle_);
    }
    throw;
  }
  // Boxes and file dialogs run message loops of their own: a hook on this
  // thread's messages sees the input there too.
  hooked_ = this;
  input_hook_.reset(SetWindowsHookExW(WH_GETMESSAGE, input_hook, nullptr, GetCurrentThreadId()));
  session_ = std::make_unique<Win32VaultSession>(
      handle_, desktop_,
      Win32VaultSession::Callbacks{
          [this](session::State state) { state_changed(state); },
          [this](const std::string& note, std::optional<session::Draft> draft) {
            opened(note, std::move(draft));
          },
          [this](session::LockReason reason) { locked(reason); }, [this] { entries_changed(); },
          [this](std::uint64_t ticket, const session::Request& request, session::Outcome& outcome,
                 const std::exception_ptr& error) { done(ticket, request, outcome, error); },
          [this](const char* what, const std::exception_ptr& error) { finished(what, error); },
          [this](const char* what, const std::filesystem::path& lock) { waiting(what, lock); },
          [this](const std::string& note) { say(list_.message, note); }, [this] { return draft(); },
          [this] {
            // Only these two pages depend on whether a vault file exists, and show_locked_form()
            // chooses between them again. Other pages are left as they are.
            if (page_ == Page::create || page_ == Page::unlock) {
              session_->guarded("Read the vault", [this] { show_locked_form(); });
            }
          }});
}

VaultWindow::Parts* VaultWindow::Parts::hooked_ = nullptr;

VaultWindow::Parts::~Parts() {
  // The hook goes first, since its procedure uses hooked_ and the session. The session follows
  // while the window still exists, because it stops timers on it and posts messages to it.
  input_hook_.reset();
  hooked_ = nullptr;
  // The session waits for its threads before the window's parts go.
  session_.reset();
  // Windows destroys an owned window together with its owner, so the handle may already be dead
  // here.
  if (handle_ != nullptr && IsWindow(handle_)) {
    DestroyWindow(handle_);
  }
}

// Registers the class, creates the window at a size fitted to the screen's resolution, and builds
// the controls of all pages, hidden. Each failure that matters is thrown, and the constructor
// cleans up.
void VaultWindow::Parts::make_window(HWND owner) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  background_.reset(CreateSolidBrush(win32_controls::colour_ref(kBackground)));
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = procedure;
  type.hInstance = instance;
  type.hIcon = reinterpret_cast<HICON>(GetClassLongPtrW(owner, GCLP_HICON));
  type.hIconSm = reinterpret_cast<HICON>(GetClassLongPtrW(owner, GCLP_HICONSM));
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = background_.get();
  type.lpszClassName = kClassName;
  // The class stays registered for the process after a window is gone, so finding it there is no
  // failure.
  if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw PlatformError(kWhere,
                        "RegisterClassExW failed: " + win32::system_message(GetLastError()));
  }
  INITCOMMONCONTROLSEX common{sizeof common, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&common);

  dpi_ = win32_controls::screen_dpi();
  font_ = win32_controls::courier(vault_design::kFontPoints, dpi_, kWhere);
  constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
  RECT outer{0, 0, win32_controls::scaled(vault_design::kWidth, dpi_),
             win32_controls::scaled(vault_design::kHeight, dpi_)};
  // Grows the wanted client area by borders and caption. The left and top edges become negative,
  // so the window's size is taken as differences: -8 to 608 makes 616 wide.
  AdjustWindowRectEx(&outer, kStyle, FALSE, WS_EX_CONTROLPARENT);
  // `this` travels in the creation data to procedure(), which sets handle_ at the first message
  // that carries it, before this call returns.
  handle_ = CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, widen(vault_design::kTitle).c_str(),
                            kStyle, CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
                            outer.bottom - outer.top, owner, nullptr, instance, this);
  if (handle_ == nullptr) {
    throw PlatformError(kWhere, "CreateWindowExW failed: " + win32::system_message(GetLastError()));
  }
  desktop_.set_owner(handle_);
  desktop_.set_password_font(font_.get());

  // The Tab key follows the order in which the controls are made, so moving these calls or those
  // inside them changes it.
  create_form_ = make_password_form(vault_design::kCreateForm);
  make_unlock_form();
  make_list();
  make_editor();
  new_password_form_ = make_password_form(vault_design::kNewPasswordForm);
  health_ = make_rows_page(
      vault_design::kHealthHeadline, vault_design::kHealthColumns,
      vault_design::kHealthColumnShares,
      {{&vault_design::kOpenFinding, kOpenFindingCommand}, {&vault_design::kBack, kCancelCommand}});
  // Restore, Delete for good and Back take the commands of the same keys.
  trash_ = make_rows_page(vault_design::kTrashHeadline, vault_design::kTrashColumns,
                          vault_design::kTrashColumnShares,
                          {{&vault_design::kRestore, kRestoreCommand},
                           {&vault_design::kPurge, kDeleteCommand},
                           {&vault_design::kEmptyTrash, kEmptyTrashCommand},
                           {&vault_design::kBack, kCancelCommand}});
  // show_page() hides just the page it leaves, so all pages have to start hidden.
  for (const Page page : {Page::create, Page::unlock, Page::list, Page::editor, Page::new_password,
                          Page::health, Page::trash}) {
    for (HWND control : controls_of(page)) {
      ShowWindow(control, SW_HIDE);
    }
  }
}

HWND VaultWindow::Parts::control(const wchar_t* kind, const char* text, DWORD style, int id) {
  return win32_controls::add_control(handle_, font_.get(), kind, widen(text), style, id, kWhere);
}

// Makes a table that allows one selected row, which the code that asks for the selected row relies
// on, and keeps that row marked while the focus is elsewhere. Each table takes the next free id.
HWND VaultWindow::Parts::list_view(DWORD style) {
  HWND list = control(
      WC_LISTVIEWW, "",
      WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | style, next_id_++);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  // The rows on the window's black, as its texts are.
  SendMessageW(list, LVM_SETBKCOLOR, 0,
               static_cast<LPARAM>(win32_controls::colour_ref(kBackground)));
  SendMessageW(list, LVM_SETTEXTBKCOLOR, 0,
               static_cast<LPARAM>(win32_controls::colour_ref(kBackground)));
  SendMessageW(list, LVM_SETTEXTCOLOR, 0,
               static_cast<LPARAM>(win32_controls::colour_ref(vault_design::kText)));
  return list;
}

// Lists the controls of a page. show_page() hides and shows by this list and state_changed()
// enables by it, so a control missing here would stay on screen across pages and stay usable
// during work.
std::vector<HWND> VaultWindow::Parts::controls_of(Page page) const {
  const auto form_controls = [](const PasswordForm& f) {
    std::vector<HWND> all = {f.headline};
    // Not every password form asks for the current password or has a cancel button; those handles
    // are null there and must stay out of the list.
    if (f.current != nullptr) {
      all.insert(all.end(), {f.current_caption, f.current});
    }
    all.insert(all.end(),
               {f.first_caption, f.first, f.second_caption, f.second, f.note, f.message, f.submit});
    if (f.cancel != nullptr) {
      all.push_back(f.cancel);
    }
    return all;
  };
  switch (page) {
    case Page::create:
      return form_controls(create_form_);
    case Page::new_password:
      return form_controls(new_password_form_);
    case Page::unlock:
      return {unlock_form_.headline, unlock_form_.caption, unlock_form_.master,
              unlock_form_.file,     unlock_form_.message, unlock_form_.submit};
    case Page::list: {
      std::vector<HWND> all = {list_.filter_caption, list_.filter, list_.table, list_.code,
                               list_.message};
      all.insert(all.end(), list_.actions.begin(), list_.actions.end());
      return all;
    }
    case Page::editor: {
      const Editor& e = editor_;
      return {e.headline, e.title_caption,
              e.title,    e.username_caption,
              e.username, e.password_caption,
              e.password, e.show,
              e.generate, e.url_caption,
              e.url,      e.otp_caption,
              e.otp,      e.notes_caption,
              e.notes,    e.versions_caption,
              e.versions, e.restore,
              e.copy,     e.message,
              e.save,     e.cancel};
    }
    case Page::health:
    case Page::trash: {
      const RowsPage& rows = rows_of(page);
      std::vector<HWND> all = {rows.headline, rows.table, rows.line};
      all.insert(all.end(), rows.buttons.begin(), rows.buttons.end());
      return all;
    }
  }
  return {};
}

// Empties the table, its line and the ids behind the rows in one go, so that no row is left
// pointing at a missing id. It is meant for the health and trash pages: anything but health is
// treated as the trash.
void VaultWindow::Parts::clear_rows(Page page) {
  SendMessageW(rows_of(page).table, LVM_DELETEALLITEMS, 0, 0);
  say(rows_of(page).line, {});
  if (page == Page::health) {
    finding_ids_.clear();
  } else {
    trashed_.clear();
  }
}

void VaultWindow::Parts::show_page(Page page) {
  // The old page's controls are found through page_, so they are hidden before it changes. The new
  // page is laid out before it shows, which spares the user seeing it move.
  for (HWND control : controls_of(page_)) {
    ShowWindow(control, SW_HIDE);
  }
  page_ = page;
  layout();
  for (HWND control : controls_of(page_)) {
    ShowWindow(control, SW_SHOW);
  }
  // state_changed() reaches only the page showing at the time, so a page that was shown earlier
  // may still have its controls disabled or enabled from then. This brings them up to date.
  state_changed(session_->started() ? session_->vault().state() : session::State::locked);
}

// Disables the page's controls while the session works and enables them again afterwards. It is
// called for the session's changes and by show_page(), so it must bear being called twice with the
// same state.
void VaultWindow::Parts::state_changed(session::State state) {
  const bool was_busy =
      std::exchange(busy_, state == session::State::busy || state == session::State::unlocking);
  // Noted only on the way into busy. When one busy state follows another, the control is already
  // disabled and the focus may be gone, and the noted one would be overwritten with null.
  if (busy_ && !was_busy) {
    focus_before_busy_ = GetFocus();
  }
  // The window goes on answering and drawing; what would start another
  // change waits. The list's filter and rows still answer.
  for (HWND control : controls_of(page_)) {
    if (control != list_.filter && control != list_.table) {
      EnableWindow(control, busy_ ? FALSE : TRUE);
    }
  }
  SetCursor(LoadCursorW(nullptr, busy_ ? IDC_APPSTARTING : IDC_ARROW));
  // A disabled control loses the keyboard, and without one the window gets
  // no keys of its accelerators: it goes back where it was.
  if (!busy_ && was_busy && GetFocus() == nullptr && focus_before_busy_ != nullptr &&
      IsWindowVisible(focus_before_busy_)) {
    SetFocus(focus_before_busy_);
  }
}

// The control in which a page says things: a message line of its own, or the line under the table
// for health and trash.
HWND VaultWindow::Parts::message_of(Page page) const {
  switch (page) {
    case Page::create:
      return create_form_.message;
    case Page::new_password:
      return new_password_form_.message;
    case Page::unlock:
      return unlock_form_.message;
    case Page::list:
      return list_.message;
    case Page::editor:
      return editor_.message;
    case Page::health:
    case Page::trash:
      break;
  }
  return rows_of(page).line;
}

// Says on the present page that work waits for a lock; a null `what` ends it. The line and its
// text are remembered because the page may have changed by then, and because a newer message in
// the same line must not be wiped.
void VaultWindow::Parts::waiting(const char* what, const std::filesystem::path& lock) {
  if (what == nullptr) {
    // Said no longer, unless the page says something else by now.
    if (waiting_line_ != nullptr && win32_controls::text_of(waiting_line_) == waiting_said_) {
      say(waiting_line_, {});
    }
    waiting_line_ = nullptr;
    return;
  }
  waiting_line_ = message_of(page_);
  waiting_said_ = vault_design::waiting(what, lock);
  say(waiting_line_, waiting_said_);
}

// True when nothing typed would be lost or the user agrees to lose it. No is the default button,
// so a stray Enter keeps the text.
bool VaultWindow::Parts::may_discard() {
  if (page_ != Page::editor || !typed_unsaved()) {
    return true;
  }
  return MessageBoxW(handle_, widen(vault_design::kDiscardQuestion).c_str(),
                     widen(vault_design::kDiscardTitle).c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Hands the session the unsaved text of the editor, or nothing when there is none. opened() can
// get it back and reopen the editor with it.
std::optional<session::Draft> VaultWindow::Parts::draft() const {
  if (page_ != Page::editor || !typed_unsaved()) {
    return std::nullopt;
  }
  session::Draft kept{edited_, editor_texts()};
  // The draft goes without the entry's earlier versions, so their secrets aren't kept along with
  // it.
  kept.seen.history.clear();
  return kept;
}

LRESULT CALLBACK VaultWindow::Parts::procedure(HWND handle, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* parts = static_cast<Parts*>(creation->lpCreateParams);
    // Set already here because messages handled during creation use handle_, before
    // CreateWindowExW has returned it.
    parts->handle_ = handle;
    SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(parts));
  }
  auto* parts = reinterpret_cast<Parts*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
  // Some messages arrive before WM_NCCREATE, when no parts are attached yet; they get the default
  // handling.
  if (parts == nullptr) {
    return DefWindowProcW(handle, message, wparam, lparam);
  }
  return parts->handle(message, wparam, lparam);
}

LRESULT VaultWindow::Parts::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  // The session takes its task message and its timers first. Its return value tells whether the
  // message is dealt with, so kCodeTimer falls through to the case below.
  if (session_ && session_->handle(message, wparam)) {
    return 0;
  }
  switch (message) {
    case WM_CTLCOLORSTATIC: {
      auto* dc = reinterpret_cast<HDC>(wparam);
      const auto control = reinterpret_cast<HWND>(lparam);
      Colour colour = vault_design::kText;
      // Colours go by membership in headlines_ and messages_, so a new label shows as plain text
      // unless it is put into one of them.
      if (std::find(headlines_.begin(), headlines_.end(), control) != headlines_.end()) {
        colour = vault_design::kHeadline;
      } else if (std::find(messages_.begin(), messages_.end(), control) != messages_.end()) {
        colour = vault_design::kMessage;
      }
      SetTextColor(dc, win32_controls::colour_ref(colour));
      SetBkColor(dc, win32_controls::colour_ref(kBackground));
      // Windows paints the control's background with the returned brush and doesn't free it, so
      // background_ must live as long as the window.
      return reinterpret_cast<LRESULT>(background_.get());
    }
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      win32_controls::draw_button(item, background_.get(), font_.get(), vault_design::kButtonText,
                                  item.hwndItem == editor_.show && password_shown_);
      return TRUE;
    }
    case WM_COMMAND:
      if (HIWORD(wparam) == EN_CHANGE && reinterpret_cast<HWND>(lparam) == list_.filter) {
        filter_ = win32_controls::text_of(list_.filter);
        // rebind() empties selected_id_ when the filter hides the selected entry, so the id is
        // copied first. select() then finds it again or takes the first match, so typing in the
        // filter leaves a row selected whenever there is one.
        const std::string id = selected_id_;
        rebind();
        select(id);
        return 0;
      }
      if (HIWORD(wparam) == BN_CLICKED || HIWORD(wparam) == 1) {  // a button, or a key
        // Keys are held back in translate() as well; this also stops a click that was queued
        // before the buttons were disabled.
        if (!busy_) {
          command(LOWORD(wparam));
        }
        return 0;
      }
      break;
    case WM_NOTIFY:
      notify(*reinterpret_cast<NMHDR*>(lparam));
      return 0;
    case WM_SETCURSOR:
      if (busy_) {
        SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
        return TRUE;
      }
      break;
    case WM_TIMER:
      if (wparam == kCodeTimer) {
        show_code();
        return 0;
      }
      break;
    case WM_SIZE:
      layout();
      return 0;
    case WM_CLOSE:
      // Closing hides the window and locks the vault, but doesn't destroy the window: returning 0
      // keeps the default handling away. present() shows it again.
      if (!may_discard()) {
        return 0;
      }
      // Work under way ends first, and what it found is dropped.
      if (session_->started()) {
        session_->vault().lock();
      }
      ShowWindow(handle_, SW_HIDE);
      return 0;
    case WM_DESTROY:
      // The clipboard's secret goes while the window that owns it is there.
      if (session_ && session_->started()) {
        session_->vault().forget_clipboard();
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(handle_, message, wparam, lparam);
}

void VaultWindow::Parts::present() {
  // An open vault stays on its page, and a session at work isn't disturbed; otherwise the form is
  // chosen afresh, as the file may have come or gone while the window was hidden.
  if (!session_->unlocked() && !busy_) {
    session_->guarded("Password Storage & Management", [this] { show_locked_form(); });
  }
  // A window already on screen is left where the user put it.
  if (!IsWindowVisible(handle_)) {
    place_beside_owner();
  }
  ShowWindow(handle_, SW_SHOW);
  SetForegroundWindow(handle_);
}

// Whether a message shows that the user is active in this window, so that input_hook() may tell
// the session. Other messages, such as timers and repaints, don't count, or the idle time would
// never run out.
bool VaultWindow::Parts::is_input_here(const MSG& message) {
  switch (message.message) {
    case WM_MOUSEMOVE: {
      // A move the pointer didn't make (a window shown under it) is no input.
      POINT at{static_cast<short>(LOWORD(message.lParam)),
               static_cast<short>(HIWORD(message.lParam))};
      ClientToScreen(message.hwnd, &at);
      if (at.x == last_pointer_.x && at.y == last_pointer_.y) {
        return false;
      }
      last_pointer_ = at;
      break;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_NCLBUTTONDOWN:
      break;
    default:
      return false;
  }
  // In the window, or in a box or file dialog it opened.
  HWND top = GetAncestor(message.hwnd, GA_ROOT);
  return top == handle_ || (top != nullptr && GetWindow(top, GW_OWNER) == handle_);
}

LRESULT CALLBACK VaultWindow::Parts::input_hook(int code, WPARAM removed, LPARAM message) {
  // A message can be peeked at several times before it is taken, so it counts only when it is
  // removed from the queue.
  if (code == HC_ACTION && removed == PM_REMOVE && hooked_ != nullptr && hooked_->session_ &&
      hooked_->is_input_here(*reinterpret_cast<const MSG*>(message))) {
    if (hooked_->session_->started()) {
      hooked_->session_->vault().touch();
    }
  }
  // Passed on in every case, so that other hooks on the thread see the message too.
  return CallNextHookEx(nullptr, code, removed, message);
}

// Returns true when the message has been used up and must not be dispatched. The accelerators come
// before IsDialogMessageW, which would otherwise take Enter and Escape for itself.
bool VaultWindow::Parts::translate(MSG& message) {
  if (message.hwnd != handle_ && !IsChild(handle_, message.hwnd)) {
    return false;
  }
  if (message.message == WM_KEYDOWN && !busy_ && !keeps_key(message) &&
      TranslateAcceleratorW(handle_, accelerators_.get(), &message) != 0) {
    return true;
  }
  return IsDialogMessageW(handle_, &message) != 0;
}

// Whether a key belongs to the text field with the focus instead of the accelerators. Without
// this, Delete in the filter would ask to delete an entry instead of a character.
bool VaultWindow::Parts::keeps_key(const MSG& message) const {
  HWND focus = GetFocus();
  if (!win32_controls::has_class(focus, L"Edit")) {
    return false;
  }
  const bool control = GetKeyState(VK_CONTROL) < 0;
  switch (message.wParam) {
    case VK_DELETE:
      return true;
    case VK_RETURN:
      // Enter makes a new line in the notes; in the other fields it goes to enter().
      return focus == editor_.notes;
    case 'C': {
      if (!control) {
        return false;
      }
      // In the filter, Ctrl+C copies the password unless filter text is
      // selected; in the editor's fields it copies their text.
      DWORD start = 0;
      DWORD end = 0;
      SendMessageW(focus, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
      // A caret without a selection reports the same start and end, say 3 and 3, and the key goes
      // to the accelerators. With 3 and 7 the filter copies its four characters.
      return focus != list_.filter || start != end;
    }
    default:
      return false;
  }
}

// Carries out a button or key. The accelerators work on every page, so each case checks the page
// itself and does nothing where it has no meaning. A command may have two meanings: kDeleteCommand
// deletes in the list and purges in the trash.
void VaultWindow::Parts::command(WORD id) {
  const auto on = [this](Page page) { return page_ == page; };
  const bool list = on(Page::list);
  const bool editor = on(Page::editor);
  switch (id) {
    case kSubmit:
      if (on(Page::create)) {
        submit_new_password(create_form_);
      } else if (on(Page::new_password)) {
        submit_new_password(new_password_form_);
      } else if (on(Page::unlock)) {
        submit_unlock();
      }
      break;
    case kEnter:
      enter();
      break;
    case kCancelCommand:
      if (on(Page::new_password)) {
        // The typed passwords are removed before leaving, as the form's controls live on while
        // hidden.
        clear_password_form(new_password_form_);
        say(new_password_form_.message, {});
        show_list();
      } else if (editor && may_discard()) {
        clear_editor();
        close_editor({}, {});
      } else if (on(Page::health) || on(Page::trash)) {
        // Done before show_list(), which changes page_ and with it the page whose rows would be
        // cleared.
        clear_rows(page_);
        show_list();
      }
      break;
    case kFindCommand:
      if (list) {
        SetFocus(list_.filter);
        // From 0 to -1 selects the whole text, so typing replaces the old filter.
        SendMessageW(list_.filter, EM_SETSEL, 0, -1);
      }
      break;
    case kAddCommand:
      if (list) {
        open_editor(nullptr);
      }
      break;
    case kEditCommand:
      if (list) {
        edit_selected();
      }
      break;
    case kDeleteCommand:
      if (list) {
        delete_selected();
      } else if (on(Page::trash)) {
        purge_trashed();
      }
      break;
    case kCopyUsernameCommand:
      if (list) {
        copy_field(&storage::Version::username);
      }
      break;
    case kCopyPasswordCommand:
      if (list) {
        copy_field(&storage::Version::password);
      } else if (editor && GetFocus() == editor_.versions) {
        copy_earlier_password();
      }
      break;
    case kCopyCodeCommand:
      if (list) {
        copy_code();
      }
      break;
    case kHealthCommand:
      if (list) {
        show_health();
      }
      break;
    case kOpenFindingCommand:
      if (on(Page::health)) {
        open_finding();
      }
      break;
    case kTrashCommand:
      if (list) {
        show_trash();
      }
      break;
    case kEmptyTrashCommand:
      if (on(Page::trash)) {
        empty_trash();
      }
      break;
    case kLockCommand:
      if ((list || editor) && may_discard()) {
        // The page isn't changed here: that happens in locked(), once the session reports the
        // lock.
        session_->vault().lock();
      }
      break;
    case kChangePasswordCommand:
      if (list) {
        say(list_.message, {});
        show_page(Page::new_password);
        SetFocus(new_password_form_.current);
      }
      break;
    case kImportCommand:
      if (list) {
        import_csv();
      }
      break;
    case kExportCommand:
      if (list) {
        export_csv();
      }
      break;
    case kShowCommand:
      if (editor) {
        show_password(!password_shown_);
      }
      break;
    case kGenerateCommand:
      if (editor) {
        // Kept so that done() ignores a password asked for earlier.
        generate_ticket_ = session_->vault().submit(session::Generate{});
      }
      break;
    case kRestoreCommand:
      if (editor) {
        restore_version();
      } else if (on(Page::trash)) {
        restore_trashed();
      }
      break;
    case kCopyEarlierCommand:
      if (editor) {
        copy_earlier_password();
      }
      break;
    case kSaveCommand:
      if (editor) {
        save_entry();
      }
      break;
    default:
      break;
  }
}

// Gives Enter its meaning by focus and page. A focused button is clicked first of all, so Enter on
// Cancel cancels instead of submitting.
void VaultWindow::Parts::enter() {
  HWND focus = GetFocus();
  if (win32_controls::has_class(focus, L"Button")) {
    SendMessageW(focus, BM_CLICK, 0, 0);
    return;
  }
  switch (page_) {
    case Page::create:
    case Page::new_password: {
      PasswordForm& form = page_ == Page::create ? create_form_ : new_password_form_;
      // Both handles can be null, when nothing has the focus and the form has no current password,
      // and would then compare equal. Enter moves field by field and submits from the last one.
      if (focus == form.current && form.current != nullptr) {
        SetFocus(form.first);
      } else if (focus == form.first) {
        SetFocus(form.second);
      } else {
        submit_new_password(form);
      }
      break;
    }
    case Page::unlock:
      submit_unlock();
      break;
    case Page::list:
      edit_selected();
      break;
    case Page::editor:
      // In the versions table Enter does nothing; anywhere else in the editor it saves.
      if (focus != editor_.versions) {
        save_entry();
      }
      break;
    case Page::health:
      open_finding();
      break;
    case Page::trash:
      restore_trashed();
      break;
  }
}

// Handles what the tables report. The list's texts are fetched here row by row when the table
// draws them; double clicks, selection and column clicks lead to the same methods as the commands.
void VaultWindow::Parts::notify(NMHDR& header) {
  if (header.hwndFrom == health_.table && header.code == NM_DBLCLK) {
    open_finding();
    return;
  }
  if (header.hwndFrom == trash_.table && header.code == NM_DBLCLK) {
    restore_trashed();
    return;
  }
  if (header.hwndFrom == list_.table) {
    switch (header.code) {
      case LVN_GETDISPINFOW: {
        auto& shown = reinterpret_cast<NMLVDISPINFOW&>(header).item;
        const auto row = static_cast<std::size_t>(shown.iItem);
        const storage::Entries& entries = session_->entries();
        // The table may ask for a row before rebind() has told it the new count, so the row and
        // the index behind it are both checked.
        if ((shown.mask & LVIF_TEXT) == 0 || row >= rows_.size() || rows_[row] >= entries.size() ||
            shown.cchTextMax <= 0) {
          return;
        }
        static constexpr std::array<storage::SecretText storage::Version::*, 3> kShown = {
            &storage::Version::title, &storage::Version::username, &storage::Version::url};
        const storage::Entry& entry = entries[rows_[row]];
        // Kept within 0 to 2, the indexes of kShown.
        const auto column = static_cast<std::size_t>(std::clamp(shown.iSubItem, 0, 2));
        storage::SecretText shown_text = vault_views::list_text(entry.*kShown[column]);
        // A title too long for its column is shortened in the middle, where
        // the control itself would cut its end, by which titles differ.
        if (column == 0) {
          const vault_design::MiddleCut cut =
              vault_design::middle_cut(shown_text, characters_in_column(0));
          shown_text.replace(cut.from, cut.length, cut.with);
        }
        SecretWide text = utf16_secret(shown_text);
        // Declared after `text`, so it is destroyed before it and can still wipe the converted
        // characters, on an early exit too.
        const WipeWide wipe(text);
        const std::size_t length =
            std::min(text.size(), static_cast<std::size_t>(shown.cchTextMax) - 1);
        std::wmemcpy(shown.pszText, text.data(), length);
        shown.pszText[length] = L'\0';
        return;
      }
      case LVN_ITEMCHANGED:
        // Only changes made by the user count; those that rebind() and show_row() cause are theirs
        // to record.
        if (!rebinding_) {
          selected_id_ = id_at(win32_controls::selected_row(list_.table));
          show_code();
        }
        return;
      case NM_DBLCLK:
        edit_selected();
        return;
      case LVN_COLUMNCLICK:
        sort_by(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem);
        return;
      default:
        return;
    }
  }
}

// Shows the form for creating a vault when there is no file, otherwise the one for unlocking it.
// find_vault() can throw, so callers run this inside guarded().
void VaultWindow::Parts::show_locked_form() {
  if (!session_->find_vault()) {
    show_page(Page::create);
    SetFocus(create_form_.first);
    return;
  }
  say(unlock_form_.file, vault_design::vault_file_line(win32::to_utf8(session_->path().wstring())));
  show_page(Page::unlock);
  SetFocus(unlock_form_.master);
  session_->vault().check_file();
}

void VaultWindow::Parts::clear_password_form(const PasswordForm& form) {
  for (HWND field : {form.current, form.first, form.second}) {
    if (field != nullptr) {
      SetWindowTextW(field, L"");
    }
  }
}

// Checks and submits either password form. What was typed is taken out of the fields before the
// check, so after a problem all of it must be typed again, and no password stays in a control
// while the session works.
void VaultWindow::Parts::submit_new_password(PasswordForm& form) {
  if (form.current != nullptr && GetWindowTextLengthW(form.current) == 0) {
    say(form.message, vault_design::kTypeCurrentPassword);
    SetFocus(form.current);
    return;
  }
  Secret current;
  if (form.current != nullptr) {
    current = win32_controls::secret_of(form.current);
  }
  const Secret first = win32_controls::secret_of(form.first);
  const Secret second = win32_controls::secret_of(form.second);
  clear_password_form(form);
  const std::string problem = session::new_password_problem(first.text(), second.text());
  if (!problem.empty()) {
    say(form.message, problem);
    SetFocus(form.current != nullptr ? form.current : form.first);
    return;
  }
  say(form.message, form.texts->working);
  storage::Secret next{std::string_view(first.text())};
  // The two forms differ by address: the first one creates a vault, the other changes the password
  // of the open one.
  if (&form == &create_form_) {
    session_->vault().create(std::move(next));
  } else {
    session_->vault().change_password(storage::Secret(std::string_view(current.text())),
                                      std::move(next));
  }
}

void VaultWindow::Parts::submit_unlock() {
  if (GetWindowTextLengthW(unlock_form_.master) == 0) {
    say(unlock_form_.message, vault_design::kTypeMasterPassword);
    return;
  }
  // The secret read from the field is a temporary that lives to the end of this statement, so the
  // view into it holds while `password` is built.
  storage::Secret password{std::string_view(win32_controls::secret_of(unlock_form_.master).text())};
  SetWindowTextW(unlock_form_.master, L"");
  say(unlock_form_.message, vault_design::kUnlocking);
  session_->vault().unlock(std::move(password));
}

// Takes the end of work that isn't a request with a ticket. `what` is compared as text, so these
// names must match the ones the session uses; an unknown name falls to the last branch, which just
// reports an error.
void VaultWindow::Parts::finished(std::string_view what, const std::exception_ptr& error) {
  // A string_view needn't end in a null character, and the failure boxes want a C string.
  const std::string name(what);
  if (what == "Check the vault file") {
    if (error) {
      const std::string told = vault_design::unreadable_vault(session_->path(), error);
      session_->guarded_told(
          name.c_str(), [&] { rethrow_if_failed(error); }, told);
    }
  } else if (what == "Create the vault") {
    say(create_form_.message, {});
    if (!session_->reported(name.c_str(), error)) {
      // The form is chosen anew after a failure, because a vault file may be there by now.
      session_->guarded(name.c_str(), [this] { show_locked_form(); });
    }
  } else if (what == "Unlock") {
    if (!error) {
      return;  // opened() showed the list
    }
    say(unlock_form_.message, {});
    SetFocus(unlock_form_.master);
    // A mistyped password is no failure: the form says so and waits.
    try {
      std::rethrow_exception(error);
    } catch (const storage::WrongPasswordError&) {
      say(unlock_form_.message, vault_design::kWrongPassword);
    } catch (...) {
      session_->reported(name.c_str(), error);
    }
  } else if (what == "Change master password") {
    say(new_password_form_.message, {});
    try {
      // Does nothing without an error, so success runs on to show_list(). After other failures the
      // list comes back as well, once the box is closed.
      rethrow_if_failed(error);
    } catch (const storage::WrongPasswordError&) {
      // The form stays, and says so: nothing was changed.
      say(new_password_form_.message, vault_design::kWrongCurrentPassword);
      SetFocus(new_password_form_.current);
      return;
    } catch (...) {
      session_->reported(name.c_str(), error);
    }
    show_list();
    if (!error) {
      say(list_.message, vault_design::kPasswordChanged);
    }
    SetFocus(list_.filter);
  } else {
    session_->reported(name.c_str(), error);
  }
}

// Starts the list afresh: no filter, first row selected. The filter goes before show_list(), which
// would otherwise apply the old one, and a draft is opened last, as the editor replaces the list.
void VaultWindow::Parts::opened(const std::string& note, std::optional<session::Draft> draft) {
  for (HWND message : messages_) {
    say(message, {});
  }
  filter_.clear();
  SetWindowTextW(list_.filter, L"");
  // Cleared after the filter field, since emptying that field can raise EN_CHANGE, whose handler
  // selects a row.
  selected_id_.clear();
  show_list();
  say(list_.message, note);
  SetFocus(list_.filter);
  if (draft) {
    open_draft(*draft);
  }
}

// Takes the vault's contents off every page, not just the one showing, because hidden controls
// keep their text and rows.
void VaultWindow::Parts::locked(session::LockReason reason) {
  filter_.clear();
  SetWindowTextW(list_.filter, L"");
  selected_id_.clear();
  rebind();
  clear_editor();
  clear_rows(Page::health);
  clear_rows(Page::trash);
  clear_password_form(new_password_form_);
  for (HWND message : messages_) {
    say(message, {});
  }
  own_change_ = false;
  // Answers still on their way no longer match a ticket, so a code asked for before the lock isn't
  // copied after it.
  check_ticket_ = code_ticket_ = generate_ticket_ = 0;
  session_->guarded("Lock", [this] { show_locked_form(); });
  if (reason == session::LockReason::password_changed) {
    // Said last, as the loop above would have wiped it.
    say(unlock_form_.message, vault_design::kChangedElsewhere);
  }
}

void VaultWindow::Parts::entries_changed() {
  // First, because everything else reads the list through rows_, whose indexes may be out of date.
  rebind();
  check_still_current();
  if (page_ == Page::trash) {
    // trashed_id() is read before the table is emptied, so the same row is selected again if it is
    // still there.
    fill_trash(trashed_id());
  }
}

// Sends each answer to the method for its kind of request. An error is reported in a box and goes
// no further, so those methods see only requests that ran; a refusal comes to them as
// outcome.problem.
void VaultWindow::Parts::done(std::uint64_t ticket, const session::Request& request,
                              session::Outcome& outcome, const std::exception_ptr& error) {
  const bool from_editor = std::holds_alternative<session::Save>(request) ||
                           std::holds_alternative<session::Restore>(request);
  if (from_editor) {
    // Reset before the error is looked at, so a failed save doesn't leave it set.
    own_change_ = false;
  }
  if (!session_->reported(session::name(request), error)) {
    if (std::holds_alternative<session::Remove>(request)) {
      select({});
    }
    return;
  }
  // The branches are chosen at compile time, and the last one allows only Merge: a new kind of
  // request stops the build until it is handled here.
  std::visit(
      [&](const auto& asked) {
        using Asked = std::decay_t<decltype(asked)>;
        if constexpr (std::is_same_v<Asked, session::Save>) {
          saved(outcome);
        } else if constexpr (std::is_same_v<Asked, session::Restore>) {
          restored(asked, outcome);
        } else if constexpr (std::is_same_v<Asked, session::Remove>) {
          deleted(outcome);
        } else if constexpr (std::is_same_v<Asked, session::Undelete>) {
          undeleted(outcome);
        } else if constexpr (std::is_same_v<Asked, session::Purge>) {
          trash_changed(outcome, vault_design::purged(outcome.title));
        } else if constexpr (std::is_same_v<Asked, session::EmptyTrash>) {
          trash_changed(outcome, vault_design::emptied(outcome.count));
        } else if constexpr (std::is_same_v<Asked, session::Import>) {
          select({});
          say(list_.message, outcome.summary);
        } else if constexpr (std::is_same_v<Asked, session::Export>) {
          say(list_.message,
              vault_design::exported(outcome.count, win32::to_utf8(asked.file.wstring())));
        } else if constexpr (std::is_same_v<Asked, session::Check>) {
          // A report counts only for the latest request and while its page is still showing;
          // otherwise its findings would be added to rows already cleared.
          if (ticket == check_ticket_ && page_ == Page::health && outcome.report) {
            fill_health(*outcome.report);
          }
        } else if constexpr (std::is_same_v<Asked, session::Code>) {
          if (ticket == code_ticket_) {
            copied_code(outcome);
          }
        } else if constexpr (std::is_same_v<Asked, session::Generate>) {
          if (ticket == generate_ticket_ && page_ == Page::editor) {
            generated(outcome);
          }
        } else {
          static_assert(std::is_same_v<Asked, session::Merge>);  // the window sends none
        }
      },
      request);
}

}  // namespace vorlask::app
