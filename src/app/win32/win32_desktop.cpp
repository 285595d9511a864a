/*
 * Shows message boxes, fills the clipboard and opens web addresses through Win32 calls. UTF-8 text
 * from callers is turned into UTF-16 first, and failed calls checked here end as a PlatformError
 * carrying the system's error number. The password box takes another path: a dialog template is
 * built word by word in memory, and its procedure measures the text and places everything when the
 * box starts. The owner window and the password font are shared state, set beforehand through the
 * class's setters.
 */
#include "app/win32/win32_desktop.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/secret_win32.h"
#include "common/win32.h"

namespace vorlask::app {
namespace {

// Reads the thread's last error itself, so call it right after the failure, before another API
// call can replace the number.
[[noreturn]] void fail(const char* where, const char* call) {
  throw PlatformError(where,
                      std::string(call) + " failed with error " + std::to_string(GetLastError()));
}

// The box of show_password: its text and font, for the dialog's set-up.
struct PasswordBox {
  std::wstring text;
  HFONT font;
};

// Links the template's text control to the procedure's GetDlgItem; it must differ from IDOK and
// IDCANCEL.
constexpr int kPasswordTextId = 100;

// Appends `value` to an in-memory dialog template.
void put_word(std::vector<WORD>& dialog, WORD value) { dialog.push_back(value); }
void put_text(std::vector<WORD>& dialog, const std::wstring& text) {
  dialog.insert(dialog.end(), text.begin(), text.end());
  dialog.push_back(0);
}
void put_double_word(std::vector<WORD>& dialog, DWORD value) {
  dialog.push_back(LOWORD(value));
  dialog.push_back(HIWORD(value));
}
// A control: its style, id, class atom and text, on a DWORD boundary.
void put_item(std::vector<WORD>& dialog, DWORD style, WORD id, WORD atom, const wchar_t* text) {
  // Sizes count 16-bit words, so an odd count is off the boundary. With a five-letter title the
  // header takes 27 words, and one zero moves the first control to word 28.
  if (dialog.size() % 2 != 0) {
    dialog.push_back(0);
  }
  put_double_word(dialog, WS_CHILD | WS_VISIBLE | style);
  put_double_word(dialog, 0);  // extended style
  for (int i = 0; i < 4; ++i) {
    put_word(dialog, 0);  // placed once the text is measured
  }
  put_word(dialog, id);
  // 0xFFFF says that a class atom follows instead of a class name.
  put_word(dialog, 0xFFFF);
  put_word(dialog, atom);
  put_text(dialog, text);
  put_word(dialog, 0);  // no creation data
}

// Sizes the box around its text, in the password font, and its OK button
// below, and centres the box on its owner.
INT_PTR CALLBACK password_box_procedure(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    const auto* content = reinterpret_cast<const PasswordBox*>(lparam);
    HWND text = GetDlgItem(box, kPasswordTextId);
    HWND ok = GetDlgItem(box, IDOK);
    SetWindowTextW(text, content->text.c_str());
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(content->font), FALSE);
    HDC dc = GetDC(text);
    // WM_SETFONT does not affect a DC from GetDC, so the font is selected here too; otherwise the
    // measured size would not fit the drawn text.
    const HGDIOBJ old = SelectObject(dc, content->font);
    RECT measured{0, 0, 0, 0};
    // DT_CALCRECT only measures. DT_NOPREFIX matches the control's SS_NOPREFIX, so an ampersand
    // counts as a character.
    DrawTextW(dc, content->text.c_str(), static_cast<int>(content->text.size()), &measured,
              DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
    SelectObject(dc, old);
    // 12 pixels at 96 dots per inch; at 144 the margin is 18 and the button 126 by 36.
    const int margin = MulDiv(12, GetDeviceCaps(dc, LOGPIXELSY), USER_DEFAULT_SCREEN_DPI);
    ReleaseDC(text, dc);
    const int button_width = margin * 7;
    const int button_height = margin * 2;
    const int width = std::max<int>(measured.right, button_width) + 2 * margin;
    const int height = measured.bottom + button_height + 3 * margin;
    MoveWindow(text, margin, margin, measured.right, measured.bottom, FALSE);
    MoveWindow(ok, (width - button_width) / 2, measured.bottom + 2 * margin, button_width,
               button_height, FALSE);
    // Grows the inside size by frame and caption; left and top may turn negative, hence the
    // subtractions below.
    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(box, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(box, GWL_EXSTYLE)));
    RECT around{};
    HWND owner = GetWindow(box, GW_OWNER);
    GetWindowRect(owner != nullptr ? owner : GetDesktopWindow(), &around);
    const int outer_width = outer.right - outer.left;
    const int outer_height = outer.bottom - outer.top;
    MoveWindow(box, (around.left + around.right - outer_width) / 2,
               (around.top + around.bottom - outer_height) / 2, outer_width, outer_height, FALSE);
    return TRUE;  // the OK button takes the focus
  }
  // Esc and the close button arrive as IDCANCEL. Both ways out return IDOK, which is positive, so
  // show_password takes only zero or less as failure.
  if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    EndDialog(box, IDOK);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

std::wstring widen(std::string_view text) {
  // MultiByteToWideChar rejects a length of zero, so empty text must not reach it.
  if (text.empty()) {
    return {};
  }
  // The first call only counts UTF-16 units, without a terminator since the length is given: the
  // two bytes of "é" give 1.
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                       static_cast<int>(text.size()), nullptr, 0);
  if (size == 0) {
    fail("app::widen", "MultiByteToWideChar");
  }
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      wide.data(), size);
  return wide;
}

void Win32Desktop::show_info(const std::string& title, const std::string& text) {
  if (MessageBoxW(owner_, widen(text).c_str(), widen(title).c_str(), MB_OK | MB_ICONINFORMATION) ==
      0) {
    fail("Win32Desktop::show_info", "MessageBoxW");
  }
}

void Win32Desktop::show_warning(const std::string& title, const std::string& text) {
  if (MessageBoxW(owner_, widen(text).c_str(), widen(title).c_str(), MB_OK | MB_ICONWARNING) == 0) {
    fail("Win32Desktop::show_warning", "MessageBoxW");
  }
}

void Win32Desktop::show_password(const std::string& title, const std::string& text) {
  // A dialog template: the box, then its text and its OK button. The
  // controls get their places and the text its font when the box starts.
  std::vector<WORD> dialog;
  // DS_SETFONT makes the dialog manager expect the point size and typeface after the title; flag
  // and fields must stay together.
  put_double_word(dialog, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT);
  put_double_word(dialog, 0);  // extended style
  // Must equal the number of put_item calls below.
  put_word(dialog, 2);         // controls
  for (int i = 0; i < 4; ++i) {
    put_word(dialog, 0);
  }
  put_word(dialog, 0);  // no menu
  put_word(dialog, 0);  // the standard dialog class
  put_text(dialog, widen(title));
  put_word(dialog, 9);  // the button's font, in points
  put_text(dialog, L"Segoe UI");
  put_item(dialog, SS_LEFT | SS_NOPREFIX, kPasswordTextId, 0x0082, L"");  // static
  put_item(dialog, WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, 0x0080, L"OK");   // button
  const PasswordBox content{widen(text), password_font_};
  // Returns only after EndDialog, so the template and `content`, passed by pointer, outlive the
  // box.
  if (DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                              reinterpret_cast<const DLGTEMPLATE*>(dialog.data()), owner_,
                              password_box_procedure, reinterpret_cast<LPARAM>(&content)) <= 0) {
    fail("Win32Desktop::show_password", "DialogBoxIndirectParamW");
  }
}

void Win32Desktop::put_secret_on_clipboard(const std::string& text) { put_secret(text); }

DWORD Win32Desktop::put_secret(std::string_view text) {
  constexpr const char* kWhere = "Win32Desktop::put_secret";
  SecretWide wide = utf16_secret(text);
  // Declared after `wide`, so it is destroyed first, while the buffer still exists, also when fail
  // throws.
  const WipeWide wipe(wide);
  {
    const win32::OpenedClipboard clipboard(owner_);
    if (!clipboard.is_open()) {
      // Puts back the error kept by the clipboard object, because fail reads it from the thread.
      SetLastError(clipboard.error());
      fail(kWhere, "OpenClipboard");
    }
    win32::put_secret_text(wide.data(), wide.size(), kWhere);
  }
  // Read after the inner scope has ended the clipboard object, so the number is not taken while
  // the clipboard is still held open here.
  return GetClipboardSequenceNumber();
}

void Win32Desktop::open_url(const std::string& url) {
  // The "open" verb leaves the choice of program to Windows; a `url` that is not UTF-8 throws in
  // widen before anything starts.
  ShellExecuteW(owner_, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace vorlask::app
