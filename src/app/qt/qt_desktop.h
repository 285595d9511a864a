// The desktop seam on Qt: message boxes, the clipboard and the browser.
#pragma once

#include "common/desktop.h"

#include <QFont>
#include <QPalette>
#include <optional>

class QWidget;

namespace vorlask::app {

// The window's font (window_design.h); a stand-in face, where Courier is missing, is
// monospace as well.
QFont monospace_font();

class QtDesktop : public desktop::Desktop {
 public:
  // Boxes are shown modal to `parent`.
  explicit QtDesktop(QWidget* parent) : parent_(parent) {}

  void show_info(const std::string& title, const std::string& text) override;
  void show_warning(const std::string& title, const std::string& text) override;
  void show_password(const std::string& title, const std::string& text) override;
  void put_secret_on_clipboard(const std::string& text) override;
  void open_url(const std::string& url) override;

  // Empties the clipboard if it still holds `text` as put there by
  // put_secret_on_clipboard(); leaves it alone once anything else replaced it.
  void clear_clipboard_holding(const std::string& text);

  // Shows the boxes in `colours` rather than the platform's own.
  void set_box_palette(const QPalette& colours) { box_palette_ = colours; }

 private:
  QWidget* parent_;
  std::optional<QPalette> box_palette_;
};

}  // namespace vorlask::app
