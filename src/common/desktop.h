// The desktop the program runs on: message boxes, the clipboard and the web
// browser. The window supplies the real one; tests supply their own.
#pragma once

#include <string>

namespace vorlask::desktop {

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Shows a modal information box with one acknowledging button and returns
  // once the user has dismissed it. Throws PlatformError when it can't be shown.
  virtual void show_info(const std::string& title, const std::string& text) = 0;

  // Replaces the clipboard's contents with the plain `text`, marked as a
  // secret so that clipboard histories do not keep it. Throws PlatformError
  // when the clipboard can't be set.
  virtual void put_secret_on_clipboard(const std::string& text) = 0;

  // Asks the desktop to open `url` in the default web browser. Returns at
  // once; whether a browser started is not reported.
  virtual void open_url(const std::string& url) = 0;
};

}  // namespace vorlask::desktop
