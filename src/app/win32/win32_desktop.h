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

  void show_info(const std::string& title, const std::string& text) override;
  // Beside the text go the formats that keep it out of clipboard monitors,
  // the clipboard history and the cloud clipboard.
  void put_secret_on_clipboard(const std::string& text) override;
  void open_url(const std::string& url) override;

 private:
  HWND owner_ = nullptr;
};

}  // namespace vorlask::app
