// The desktop seam on Qt: message boxes, the clipboard and the browser.
#pragma once

#include "common/desktop.h"

class QWidget;

namespace vorlask::app {

class QtDesktop : public desktop::Desktop {
 public:
  // Boxes are shown modal to `parent`.
  explicit QtDesktop(QWidget* parent) : parent_(parent) {}

  void show_info(const std::string& title, const std::string& text) override;
  void put_secret_on_clipboard(const std::string& text) override;
  void open_url(const std::string& url) override;

 private:
  QWidget* parent_;
};

}  // namespace vorlask::app
