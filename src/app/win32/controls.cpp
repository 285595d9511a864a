/*
 * Wraps the Win32 calls for fonts, child controls, list views and button drawing. Texts are UTF-8
 * on the caller's side and UTF-16 on the system's, and are converted here on the way in and out.
 * Creating a font or a control throws PlatformError on failure; the other functions report no
 * error. Device contexts are borrowed and given back within a function, and the fonts and brushes
 * passed in stay the caller's.
 */
#include "app/win32/controls.h"

#include <commctrl.h>

#include <ctime>
#include <string>

#include "app/win32/win32_desktop.h"
#include "common/error.h"
#include "common/secret_win32.h"
#include "common/win32.h"

namespace vorlask::app::win32_controls {
namespace {

// Call this straight after the call that failed: the reason comes from the thread's last error,
// which a later API call can replace.
[[noreturn]] void fail(const char* where, const char* call) {
  std::string reason = call;
  reason += " failed: ";
  reason += win32::system_message(GetLastError());
  throw PlatformError(where, reason);
}

}  // namespace

COLORREF colour_ref(Colour colour) { return RGB(colour.red, colour.green, colour.blue); }

Font courier(int points, int dpi, const char* where) {
  // A negative height asks for the characters' height without the internal leading. A point is
  // 1/72 inch, so 12 points at 96 dots per inch give 12 * 96 / 72 = 16, passed as -16.
  Font font(CreateFontW(-MulDiv(points, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                        FIXED_PITCH | FF_MODERN, kWindowsFontFamily));
  if (!font) {
    fail(where, "CreateFontW");
  }
  return font;
}

int screen_dpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

// MulDiv rounds to the nearest pixel: 12 at 144 dots per inch become 18, and 5 at 120 become 6
// (from 6.25).
int scaled(int pixels, int dpi) { return MulDiv(pixels, dpi, USER_DEFAULT_SCREEN_DPI); }

HWND add_control(HWND parent, HFONT font, const wchar_t* kind, const std::wstring& text,
                 DWORD style, int id, const char* where) {
  // The control starts with no size, so it can't be seen until the caller places it. For a child
  // window the menu parameter carries the command id.
  HWND control = CreateWindowExW(0, kind, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                                 parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  if (control == nullptr) {
    fail(where, "CreateWindowExW");
  }
  // The control doesn't take ownership of the font, which must outlive its use there.
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

Size text_size(HWND window, HFONT font, const std::wstring& text, bool literal) {
  HDC dc = GetDC(window);
  const HGDIOBJ old = SelectObject(dc, font);
  RECT measured{0, 0, 0, 0};
  // DT_CALCRECT only measures and draws nothing. The font has to be selected first, and the old
  // one put back before the context is released.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured,
            DT_CALCRECT | DT_SINGLELINE | (literal ? DT_NOPREFIX : 0));
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return {measured.right, measured.bottom};
}

std::string text_of(HWND control) {
  // The extra character is room for the terminator, which GetWindowTextW counts in its limit. For
  // "abc" the buffer has 4 characters, 3 are copied, and the resize drops the rest; an empty
  // control gives an empty string.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return win32::to_utf8(text);
}

Secret secret_of(HWND control) {
  SecretWide text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  // Declared after the text, so it is destroyed first, while the buffer still exists, even when
  // the conversion throws. The resize below only shrinks the text, so the characters stay in this
  // buffer.
  const WipeWide wipe(text);
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return utf8_secret(text);
}

void set_text(HWND control, std::string_view text) {
  SecretWide wide = utf16_secret(text);
  const WipeWide wipe(wide);
  SetWindowTextW(control, wide.c_str());
}

bool has_class(HWND control, const wchar_t* name) {
  wchar_t found[32] = {};
  GetClassNameW(control, found, 32);
  // The comparison ignores case, so "EDIT" matches "Edit". Names over 31 characters are cut to fit
  // and would not match.
  return lstrcmpiW(found, name) == 0;
}

// A version's time, in local time as the clock on the desktop shows it.
std::string local_time(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_s(&local, &time) != 0) {
    return std::to_string(seconds);  // beyond the system's calendar
  }
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// A list-view control's column `column`: its text and width.
void add_column(HWND list, int column, const char* text, int width) {
  std::wstring caption = widen(text);
  LVCOLUMNW item{};
  item.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  item.pszText = caption.data();
  item.cx = width;
  item.iSubItem = column;
  SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
               reinterpret_cast<LPARAM>(&item));
}

// Adds the row `row` of a list-view control that holds its own texts.
void add_row(HWND list, int row, const std::array<std::string, 3>& cells) {
  for (int column = 0; column < 3; ++column) {
    std::wstring text = widen(cells[static_cast<std::size_t>(column)]);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = text.data();
    // Inserting column 0 creates the row, and the other columns then set their texts in it, so
    // column 0 must come first.
    SendMessageW(list, column == 0 ? LVM_INSERTITEMW : LVM_SETITEMW, 0,
                 reinterpret_cast<LPARAM>(&item));
  }
}

// The row selected in a list-view control, or -1.
int selected_row(HWND list) {
  // The search starts before the first row, given as -1, and the message itself answers -1 when it
  // finds none.
  return static_cast<int>(
      SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void select_row(HWND list, int row) {
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = 0;
  // Index -1 applies the change to every row, which clears the old selection before one row is
  // selected.
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
  if (row >= 0) {
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  }
}

void draw_button(const DRAWITEMSTRUCT& item, HBRUSH background, HFONT font, Colour colour,
                 bool on) {
  RECT box = item.rcItem;
  const Brush ink(CreateSolidBrush(colour_ref(colour)));
  FillRect(item.hDC, &box, on ? ink.get() : background);
  FrameRect(item.hDC, &box, ink.get());
  if ((item.itemState & ODS_SELECTED) != 0) {
    // Only the text moves by a pixel while the button is pressed: the fill and the frame are
    // already drawn from the unshifted box.
    OffsetRect(&box, 1, 1);
  }
  const HGDIOBJ old = SelectObject(item.hDC, font);
  SetTextColor(item.hDC, on ? colour_ref(kBackground) : colour_ref(colour));
  // Without this the text would be drawn on the context's own background colour, over the fill.
  SetBkMode(item.hDC, TRANSPARENT);
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(item.hwndItem)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(item.hwndItem, text.data(), static_cast<int>(text.size()))));
  DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &box,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  SelectObject(item.hDC, old);
  if ((item.itemState & ODS_FOCUS) != 0) {
    // Taken afresh from the item, so the focus rectangle doesn't move with a pressed text. On a
    // button of 100 by 30 it measures 94 by 24.
    RECT inside = item.rcItem;
    InflateRect(&inside, -3, -3);
    DrawFocusRect(item.hDC, &inside);
  }
}

}  // namespace vorlask::app::win32_controls
