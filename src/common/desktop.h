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

  // Shows a box as show_info does, with the warning sign instead: something
  // went wrong. Throws PlatformError when it can't be shown.
  virtual void show_warning(const std::string& title, const std::string& text) = 0;

  // Shows a box as show_info does, with its text in the window's monospace
  // font, so that a space inside or at either end of a password takes the
  // room of any other character. Throws PlatformError when it can't be shown.
  virtual void show_password(const std::string& title, const std::string& text) = 0;

  // Replaces the clipboard's contents with the plain `text`, marked as a
  // secret so that clipboard histories do not keep it. Throws PlatformError
  // when the clipboard can't be set.
  virtual void put_secret_on_clipboard(const std::string& text) = 0;

  // Asks the desktop to open `url` in the default web browser. Returns at
  // once; whether a browser started is not reported.
  virtual void open_url(const std::string& url) = 0;
};

}  // namespace vorlask::desktop
