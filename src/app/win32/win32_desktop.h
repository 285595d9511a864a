// The desktop seam on the Win32 API: message boxes, the clipboard and the
// browser.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "common/desktop.h"

namespace vorlask::app {

// `text`, UTF-8, as UTF-16 for the wide Win32 functions. Throws
// PlatformError when it is not UTF-8.
std::wstring widen(std::string_view text);

class Win32Desktop : public desktop::Desktop {
 public:
  // Boxes are shown modal to `owner`, which also owns the clipboard while
  // it holds our text; none before the window is there.
  void set_owner(HWND owner) { owner_ = owner; }

  // Boxes are shown with `font` for show_password's text; the window owns it.
  void set_password_font(HFONT font) { password_font_ = font; }

  void show_info(const std::string& title, const std::string& text) override;
  void show_warning(const std::string& title, const std::string& text) override;
  // MessageBoxW takes no font: the box is a dialog of the program's own, its
  // text in the window's monospace font.
  void show_password(const std::string& title, const std::string& text) override;
  // Beside the text go the formats that keep it out of clipboard monitors,
  // the clipboard history and the cloud clipboard.
  void put_secret_on_clipboard(const std::string& text) override;
  // As put_secret_on_clipboard(), its copies of `text` wiped once it is
  // done with them; returns the clipboard's sequence number with it there.
  DWORD put_secret(std::string_view text);
  void open_url(const std::string& url) override;

 private:
  HWND owner_ = nullptr;
  HFONT password_font_ = nullptr;
};

}  // namespace vorlask::app
