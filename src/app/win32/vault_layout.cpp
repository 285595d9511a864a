// The vault window's controls, page by page, and their places.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "app/win32/vault_window_parts.h"

namespace vorlask::app {

// Makes the controls of the vault window's pages and computes where they stand. The make functions
// create controls once and keep their handles in a form or page structure; layout() then reads the
// client area's size and calls the place function for the current page, so a page's controls must
// exist before it is laid out. The place functions mostly work downward through a running y, with
// margins and gaps scaled by dpi_ and heights taken from the font. Tables get their column widths
// last, from fit_columns(). place_beside_owner() stands apart: it moves the window itself, not its
// controls.
VaultWindow::Parts::PasswordForm VaultWindow::Parts::make_password_form(
    const vault_design::PasswordForm& texts) {
  // Starts with null handles: place_password_form() tests current and cancel for null to leave out
  // the parts a form doesn't have.
  PasswordForm form{};
  // Only the address is kept, so the texts must outlive the form.
  form.texts = &texts;
  form.headline = caption(texts.headline);
  headlines_.push_back(form.headline);
  if (texts.current != nullptr) {
    form.current_caption = caption(texts.current);
    form.current = field(ES_PASSWORD);
  }
  form.first_caption = caption(texts.first);
  form.first = field(ES_PASSWORD);
  form.second_caption = caption(vault_design::kRepeat);
  form.second = field(ES_PASSWORD);
  form.note = control(L"STATIC", vault_design::kNoRecovery, SS_LEFT | SS_NOPREFIX);
  form.message = message_line();
  messages_.push_back(form.message);
  form.submit = button(texts.button, kSubmit);
  if (texts.cancel) {
    form.cancel = button(vault_design::kCancel.text, kCancelCommand);
  }
  return form;
}

void VaultWindow::Parts::make_unlock_form() {
  unlock_form_.headline = caption(vault_design::kUnlockHeadline);
  headlines_.push_back(unlock_form_.headline);
  unlock_form_.caption = caption(vault_design::kMasterPassword);
  unlock_form_.master = field(ES_PASSWORD);
  unlock_form_.file = control(L"STATIC", "", SS_LEFT | SS_NOPREFIX);
  unlock_form_.message = message_line();
  messages_.push_back(unlock_form_.message);
  unlock_form_.submit = button(vault_design::kUnlock, kSubmit);
}

void VaultWindow::Parts::make_list() {
  list_.filter_caption = caption(vault_design::kFilter);
  list_.filter = field();
  // TRUE keeps the hint visible in the empty field even while it has the focus. The widened string
  // is a temporary that lives until the end of this statement, which is long enough because
  // SendMessageW returns only once the message is handled.
  SendMessageW(list_.filter, EM_SETCUEBANNER, TRUE,
               reinterpret_cast<LPARAM>(widen(vault_design::kFilterHint).c_str()));
  // The rows come from the entries as they are drawn (LVN_GETDISPINFO).
  list_.table = list_view(LVS_OWNERDATA);
  int column = 0;
  for (const char* header : vault_design::kColumns) {
    win32_controls::add_column(list_.table, column++, header, 0);  // see fit_columns
  }
  list_.code = message_line();
  messages_.push_back(list_.code);
  list_.message = message_line();
  messages_.push_back(list_.message);
  // This order is the order on screen: place_list() stacks the buttons from top to bottom as they
  // are listed. The size must match the rows, since a larger one would leave null actions for the
  // loop below to dereference.
  const std::array<std::pair<const vault_design::Action*, Command>, 12> actions = {{
      {&vault_design::kAdd, kAddCommand},
      {&vault_design::kEdit, kEditCommand},
      {&vault_design::kDelete, kDeleteCommand},
      {&vault_design::kCopyUsername, kCopyUsernameCommand},
      {&vault_design::kCopyPassword, kCopyPasswordCommand},
      {&vault_design::kCopyCode, kCopyCodeCommand},
      {&vault_design::kLock, kLockCommand},
      {&vault_design::kChangePassword, kChangePasswordCommand},
      {&vault_design::kHealth, kHealthCommand},
      {&vault_design::kTrash, kTrashCommand},
      {&vault_design::kImport, kImportCommand},
      {&vault_design::kExport, kExportCommand},
  }};
  for (const auto& [action, id] : actions) {
    list_.actions.push_back(button(action->text, id));
  }
}

// Makes a page of a headline, a table, a message line and a row of buttons. The columns and shares
// are kept as spans, not copied, because place_rows_page() reads them again at each layout; the
// arrays behind them must outlive the page. The buttons appear from left to right in the order of
// the actions.
VaultWindow::Parts::RowsPage VaultWindow::Parts::make_rows_page(
    const char* title, std::span<const char* const> columns, std::span<const int> shares,
    std::initializer_list<std::pair<const vault_design::Action*, Command>> actions) {
  RowsPage page{};
  page.headline = caption(title);
  headlines_.push_back(page.headline);
  page.table = list_view(0);
  page.columns = columns;
  page.shares = shares;
  for (std::size_t column = 0; column < columns.size(); ++column) {
    // Its width comes with the page's layout (fit_columns).
    win32_controls::add_column(page.table, static_cast<int>(column), columns[column], 0);
  }
  page.line = message_line();
  messages_.push_back(page.line);
  for (const auto& [action, command] : actions) {
    page.buttons.push_back(button(action->text, command));
  }
  return page;
}

void VaultWindow::Parts::make_editor() {
  Editor& e = editor_;
  e.headline = caption(vault_design::kEntryHeadline);
  headlines_.push_back(e.headline);
  e.title_caption = caption(vault_design::kTitleCaption);
  e.title = field();
  e.username_caption = caption(vault_design::kUsernameCaption);
  e.username = field();
  e.password_caption = caption(vault_design::kPasswordCaption);
  e.password = field(ES_PASSWORD);
  e.show = button(vault_design::kShow, kShowCommand);
  e.generate = button(vault_design::kGenerate, kGenerateCommand);
  e.url_caption = caption(vault_design::kUrlCaption);
  e.url = field();
  e.otp_caption = caption(vault_design::kOtpCaption);
  // Hidden like the password: show_password() hides and reveals the two together.
  e.otp = field(ES_PASSWORD);
  e.notes_caption = caption(vault_design::kNotesCaption);
  // ES_WANTRETURN makes Enter start a new line in the notes where a dialog would otherwise take it
  // for its default button.
  e.notes = field(ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL);
  e.versions_caption = caption(vault_design::kVersionsCaption);
  e.versions = list_view(0);
  // Three columns for the three cells that show_history() puts in a row: the version's number, its
  // local time and what differs.
  for (int column = 0; column < 3; ++column) {
    win32_controls::add_column(e.versions, column, vault_design::kVersionColumns[column], 0);
  }
  e.restore = button(vault_design::kRestore.text, kRestoreCommand);
  e.copy = button(vault_design::kCopyEarlierPassword.text, kCopyEarlierCommand);
  e.message = message_line();
  messages_.push_back(e.message);
  e.save = button(vault_design::kSave.text, kSaveCommand);
  e.cancel = button(vault_design::kCancel.text, kCancelCommand);
  // Comes last because it sends to the password and code fields and repaints the show button,
  // which must exist by then. It also brings password_shown_ into line with the fields.
  show_password(false);
}

// The height of a line in the window's font, measured on a capital and a letter with a descender.
// The rows, messages and tables take their heights from it, so they follow a change of font_.
int VaultWindow::Parts::line_height() const {
  return win32_controls::text_size(handle_, font_.get(), L"Xg").height;
}

Size VaultWindow::Parts::button_size(HWND button) const {
  // One character more than the text, for the null that GetWindowTextW writes. The resize then
  // cuts the string to the count returned, which leaves the null out: a four-letter label gets a
  // buffer of five and is measured as four.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(button)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(button, text.data(), static_cast<int>(text.size()))));
  Size size = win32_controls::text_size(handle_, font_.get(), text);
  size.width += 2 * win32_controls::scaled(kButtonPaddingX, dpi_);
  size.height += 2 * win32_controls::scaled(kButtonPaddingY, dpi_);
  return size;
}

// Fills the row from the right edge leftward, taking the buttons from last to first, so that they
// read on screen in the vector's order. With right at 500, a gap of 8 and widths of 80 and 100,
// the second button stands at 400 and the first at 312. Returns the tallest button's height, or 0
// for an empty row.
int VaultWindow::Parts::place_row(const std::vector<HWND>& buttons, int right, int y) const {
  const int gap = win32_controls::scaled(kGap, dpi_);
  int height = 0;
  for (auto button = buttons.rbegin(); button != buttons.rend(); ++button) {
    const Size size = button_size(*button);
    right -= size.width;
    MoveWindow(*button, right, y, size.width, size.height, TRUE);
    right -= gap;
    height = std::max(height, size.height);
  }
  return height;
}

// The layout: captions in a column on the left at the width of the widest,
// their fields filling the rest of the line; a page's buttons in a row at
// the right under its fields, or, on the list, in a column at the right.
void VaultWindow::Parts::layout() {
  RECT inside{};
  // A client rectangle starts at 0, 0, so its right and bottom are the width and height passed on
  // below.
  GetClientRect(handle_, &inside);
  // Only the current page is placed. Another page keeps its old places, even if the window's size
  // has changed, until layout() runs with that page current.
  switch (page_) {
    case Page::create:
      place_password_form(create_form_, inside.right);
      break;
    case Page::new_password:
      place_password_form(new_password_form_, inside.right);
      break;
    case Page::unlock:
      place_unlock_form(inside.right);
      break;
    case Page::list:
      place_list(inside.right, inside.bottom);
      break;
    case Page::editor:
      place_editor(inside.right, inside.bottom);
      break;
    case Page::health:
      place_rows_page(health_, inside.right, inside.bottom);
      break;
    case Page::trash:
      place_rows_page(trash_, inside.right, inside.bottom);
      break;
  }
}

// Measures the captions first, since the widest one decides where all the fields start, then
// places the rows. With a width of 400, a margin of 10, a gap of 8 and a widest caption of 90, the
// fields start at 108 and are 282 wide, ending at the right margin, 390. Returns the y after the
// last row and its gap, where the caller goes on; without rows, that is the y passed in.
int VaultWindow::Parts::place_fields(const std::vector<std::pair<HWND, HWND>>& rows, int y,
                                     int width) const {
  const int margin = win32_controls::scaled(kMargin, dpi_);
  const int gap = win32_controls::scaled(kGap, dpi_);
  const int height = line_height() + win32_controls::scaled(kFieldPadding, dpi_);
  int captions = 0;
  for (const auto& [caption, field] : rows) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(caption)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(caption, text.data(), static_cast<int>(text.size()))));
    captions = std::max(captions, win32_controls::text_size(handle_, font_.get(), text).width);
  }
  for (const auto& [caption, field] : rows) {
    MoveWindow(caption, margin, y, captions, height, TRUE);
    // A window narrower than the captions gives the field a width of 0, not a negative one.
    MoveWindow(field, margin + captions + gap, y, std::max(0, width - 2 * margin - captions - gap),
               height, TRUE);
    y += height + gap;
  }
  return y;
}

void VaultWindow::Parts::place_password_form(const PasswordForm& form, int width) {
  const int margin = win32_controls::scaled(kMargin, dpi_);
  const int gap = win32_controls::scaled(kGap, dpi_);
  const int line = line_height();
  MoveWindow(form.headline, margin, margin, width - 2 * margin, line, TRUE);
  std::vector<std::pair<HWND, HWND>> fields;
  if (form.current != nullptr) {
    fields.emplace_back(form.current_caption, form.current);
  }
  fields.emplace_back(form.first_caption, form.first);
  fields.emplace_back(form.second_caption, form.second);
  int y = place_fields(fields, margin + line + gap, width);
  MoveWindow(form.note, margin, y, width - 2 * margin, 2 * line, TRUE);
  y += 2 * line + gap;
  // The message's full height is set aside even while it is empty, so the buttons below don't move
  // when a text appears.
  MoveWindow(form.message, margin, y, width - 2 * margin, vault_design::kMessageLines * line, TRUE);
  y += vault_design::kMessageLines * line + gap;
  // Submit stands to the left of cancel, or at the right edge itself when the form has no cancel.
  std::vector<HWND> buttons = {form.submit};
  if (form.cancel != nullptr) {
    buttons.push_back(form.cancel);
  }
  place_row(buttons, width - margin, y);
}

void VaultWindow::Parts::place_unlock_form(int width) {
  const int margin = win32_controls::scaled(kMargin, dpi_);
  const int gap = win32_controls::scaled(kGap, dpi_);
  const int line = line_height();
  MoveWindow(unlock_form_.headline, margin, margin, width - 2 * margin, line, TRUE);
  int y = place_fields({{unlock_form_.caption, unlock_form_.master}}, margin + line + gap, width);
  MoveWindow(unlock_form_.file, margin, y, width - 2 * margin, line, TRUE);
  y += line + gap;
  MoveWindow(unlock_form_.message, margin, y, width - 2 * margin,
             vault_design::kMessageLines * line, TRUE);
  y += vault_design::kMessageLines * line + gap;
  place_row({unlock_form_.submit}, width - margin, y);
}

void VaultWindow::Parts::place_list(int width, int height) {
  const int margin = win32_controls::scaled(kMargin, dpi_);
  const int gap = win32_controls::scaled(kGap, dpi_);
  const int line = line_height();
  // The buttons share the width of the widest, so it has to be known before the first is placed.
  int column = 0;
  for (HWND action : list_.actions) {
    column = std::max(column, button_size(action).width);
  }
  int y = margin;
  for (HWND action : list_.actions) {
    const Size size = button_size(action);
    MoveWindow(action, width - margin - column, y, column, size.height, TRUE);
    y += size.height + gap;
  }
  const int left_width = std::max(0, width - 2 * margin - column - gap);
  // place_fields() takes a margin off both sides of the width it is given. Adding the two back
  // makes the filter end where the table does: with a left_width of 300 and a margin of 10, both
  // end at 310.
  y = place_fields({{list_.filter_caption, list_.filter}}, margin, left_width + 2 * margin);
  const int message_height = vault_design::kMessageLines * line;
  // The table takes what the code line, the message, their gaps and the bottom margin leave, but
  // at least one line. With a height of 600, y at 44, a margin of 10, a gap of 8, a line of 20 and
  // a message of 40, it is 470 high; the code line then starts at 522 and the message at 550,
  // ending at 590.
  const int table_height = std::max(line, height - margin - message_height - gap - line - gap - y);
  MoveWindow(list_.table, margin, y, left_width, table_height, TRUE);
  y += table_height + gap;
  MoveWindow(list_.code, margin, y, left_width, line, TRUE);
  MoveWindow(list_.message, margin, y + line + gap, left_width, message_height, TRUE);
  // Must follow the table's MoveWindow, because it shares out the table's present inside width.
  fit_columns(list_.table, vault_design::kColumns, vault_design::kColumnShares);
}

// Finds the least width of each column, from its header and, where its share is 0, also from its
// widest cell, and lets column_widths() set the final widths from these and the room there is. It
// has to run again when the table's size or its rows change, as show_history() does after filling
// in the versions.
void VaultWindow::Parts::fit_columns(HWND table, std::span<const char* const> columns,
                                     std::span<const int> shares) const {
  const int padding = win32_controls::scaled(kColumnPadding, dpi_);
  const int rows = static_cast<int>(SendMessageW(table, LVM_GETITEMCOUNT, 0, 0));
  const bool owner_data = (GetWindowLongPtrW(table, GWL_STYLE) & LVS_OWNERDATA) != 0;
  std::vector<int> least;
  // Stops at the shorter of the two spans, so least never has more items than shares and the call
  // to shares.first() below stays within range.
  for (std::size_t column = 0; column < columns.size() && column < shares.size(); ++column) {
    int width = win32_controls::text_size(handle_, font_.get(), widen(columns[column]), true).width;
    // The rows of the list come as they are drawn: none of its columns keeps
    // its texts' width.
    for (int row = 0; shares[column] == 0 && !owner_data && row < rows; ++row) {
      // Holds 255 characters and the null; a longer cell is measured by its beginning only.
      std::array<wchar_t, 256> cell{};
      LVITEMW item{};
      item.iSubItem = static_cast<int>(column);
      item.pszText = cell.data();
      item.cchTextMax = static_cast<int>(cell.size());
      SendMessageW(table, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&item));
      width =
          std::max(width, win32_controls::text_size(handle_, font_.get(), cell.data(), true).width);
    }
    least.push_back(width + padding);
  }
  // Within the table's inside, less the vertical scroll bar it may show.
  RECT inside{};
  GetClientRect(table, &inside);
  // When the scroll bar is showing, the client area already excludes it; otherwise its width is
  // taken off here. The columns so get the same room either way, and the bar's appearance later
  // doesn't force sideways scrolling.
  const bool scrolls = (GetWindowLongPtrW(table, GWL_STYLE) & WS_VSCROLL) != 0;
  const int width =
      std::max(0, static_cast<int>(inside.right) - (scrolls ? 0 : GetSystemMetrics(SM_CXVSCROLL)));
  const std::vector<int> widths =
      vault_design::column_widths(width, least, shares.first(least.size()));
  for (std::size_t column = 0; column < widths.size(); ++column) {
    SendMessageW(table, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), widths[column]);
  }
}

// Tells how many letters M fit in a column of the list, after taking off the padding that
// fit_columns() added. A column 170 wide with a padding of 10 and an M of 12 holds 13. It reads
// the column's present width, so the answer holds only until the columns are fitted again.
std::size_t VaultWindow::Parts::characters_in_column(int column) const {
  // At least 1, because it is the divisor below.
  const int advance =
      std::max(1, win32_controls::text_size(handle_, font_.get(), L"M", true).width);
  const auto width = static_cast<int>(
      SendMessageW(list_.table, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
  return static_cast<std::size_t>(
      std::max(0, width - win32_controls::scaled(kColumnPadding, dpi_)) / advance);
}

void VaultWindow::Parts::place_editor(int width, int height) {
  Editor& e = editor_;
  const int margin = win32_controls::scaled(kMargin, dpi_);
  const int gap = win32_controls::scaled(kGap, dpi_);
  const int line = line_height();
  const int row = line + win32_controls::scaled(kFieldPadding, dpi_);
  MoveWindow(e.headline, margin, margin, width - 2 * margin, line, TRUE);
  // All six rows are first placed one line high; the password and the notes are then corrected
  // from where they landed. The notes must stay the last row, since their added height would cover
  // a row placed after them.
  int y = place_fields({{e.title_caption, e.title},
                        {e.username_caption, e.username},
                        {e.password_caption, e.password},
                        {e.url_caption, e.url},
                        {e.otp_caption, e.otp},
                        {e.notes_caption, e.notes}},
                       margin + line + gap, width);
  // The password's line gives room to its two buttons; the notes take more
  // lines than one.
  RECT password{};
  GetWindowRect(e.password, &password);
  // GetWindowRect answers in screen coordinates, while MoveWindow takes a child's place in its
  // parent's client area. The 2 converts both corners of the rectangle.
  MapWindowPoints(HWND_DESKTOP, handle_, reinterpret_cast<POINT*>(&password), 2);
  const Size show = button_size(e.show);
  const Size generate = button_size(e.generate);
  // One gap lies between the field and the first button, the other between the buttons. With a
  // field from 100 to 490, buttons 60 and 90 wide and a gap of 8, the field now ends at 324 and
  // the buttons start at 332 and 400.
  const int buttons = show.width + generate.width + 2 * gap;
  MoveWindow(e.password, password.left, password.top,
             std::max(0, static_cast<int>(password.right - password.left) - buttons), row, TRUE);
  place_row({e.show, e.generate}, width - margin, password.top);
  RECT notes{};
  GetWindowRect(e.notes, &notes);
  MapWindowPoints(HWND_DESKTOP, handle_, reinterpret_cast<POINT*>(&notes), 2);
  const int notes_height = kNotesLines * line + win32_controls::scaled(kFieldPadding, dpi_);
  MoveWindow(e.notes, notes.left, notes.top, notes.right - notes.left, notes_height, TRUE);
  // Replaces the y from place_fields(), which counted the notes as a single line.
  y = notes.top + notes_height + gap;

  MoveWindow(e.versions_caption, margin, y, width - 2 * margin, line, TRUE);
  y += line + gap;
  const Size save = button_size(e.save);
  const int message_height = vault_design::kMessageLines * line;
  // Reckoned upward from the window's lower edge: the save row, then the message, each with a gap
  // above. With a height of 700, a margin of 10, a button of 30, a gap of 8 and a message of 40,
  // the versions end at 604, the message starts at 612 and the buttons at 660.
  const int bottom = height - margin - save.height - gap - message_height - gap;
  const int column = std::max(button_size(e.restore).width, button_size(e.copy).width);
  const int versions_width = std::max(0, width - 2 * margin - column - gap);
  MoveWindow(e.versions, margin, y, versions_width, std::max(line, bottom - y), TRUE);
  fit_columns(e.versions, vault_design::kVersionColumns, vault_design::kVersionColumnShares);
  MoveWindow(e.restore, width - margin - column, y, column, button_size(e.restore).height, TRUE);
  MoveWindow(e.copy, width - margin - column, y + button_size(e.restore).height + gap, column,
             button_size(e.copy).height, TRUE);
  MoveWindow(e.message, margin, bottom + gap, width - 2 * margin, message_height, TRUE);
  place_row({e.save, e.cancel}, width - margin, height - margin - save.height);
}

void VaultWindow::Parts::place_rows_page(const RowsPage& page, int width, int height) {
  const int margin = win32_controls::scaled(kMargin, dpi_);
  const int gap = win32_controls::scaled(kGap, dpi_);
  const int line = line_height();
  MoveWindow(page.headline, margin, margin, width - 2 * margin, line, TRUE);
  const int top = margin + line + gap;
  // The tallest button sets the height of the bottom row; it stays 0 on a page without buttons.
  int buttons = 0;
  for (HWND button : page.buttons) {
    buttons = std::max(buttons, button_size(button).height);
  }
  const int said = vault_design::kMessageLines * line;
  // The lower edge of the table, found from the bottom up, so that the table takes all the height
  // the headline, message and buttons leave.
  const int bottom = height - margin - buttons - gap - said - gap;
  MoveWindow(page.table, margin, top, width - 2 * margin, std::max(line, bottom - top), TRUE);
  fit_columns(page.table, page.columns, page.shares);
  MoveWindow(page.line, margin, bottom + gap, width - 2 * margin, said, TRUE);
  place_row(page.buttons, width - margin, height - margin - buttons);
}

void VaultWindow::Parts::place_beside_owner() {
  RECT main{};
  GetWindowRect(owner_, &main);
  MONITORINFO monitor{};
  // GetMonitorInfoW fails unless the structure's size is set first.
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(owner_, MONITOR_DEFAULTTONEAREST), &monitor);
  // The work area leaves out the taskbar, so the window isn't put beneath it.
  const RECT room = monitor.rcWork;
  RECT outer{};
  GetWindowRect(handle_, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  const int right_room = room.right - main.right;
  const int left_room = main.left - room.left;
  int x = 0;
  // The right side is tried first, then the left. On a work area from 0 to 1920 with the owner
  // from 300 to 1500, a window 500 wide fits neither the 420 on the right nor the 300 on the left;
  // it goes to 1420, against the right edge, and overlaps the owner.
  if (width <= right_room) {
    x = main.right;
  } else if (width <= left_room) {
    x = main.left - width;
  } else {
    // No room beside it: against the screen's edge on its roomier side.
    x = right_room >= left_room ? room.right - width : room.left;
  }
  // Level with the owner's top, but moved up as far as needed to keep the lower edge on the work
  // area: with an area from 0 to 1040, a height of 700 and the owner at 500, y is 340. The inner
  // max keeps the upper bound from falling below the lower one, which std::clamp requires; a
  // window taller than the area starts at its top.
  const int y =
      std::clamp(static_cast<int>(main.top), static_cast<int>(room.top),
                 std::max(static_cast<int>(room.top), static_cast<int>(room.bottom) - height));
  // The max keeps the left edge in view when the window is wider than the work area. The flags
  // make the call ignore the zero sizes and the null window, and leave the activation as it is.
  SetWindowPos(handle_, nullptr, std::max(x, static_cast<int>(room.left)), y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace vorlask::app
