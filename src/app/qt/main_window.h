// The program's one window on Qt: the labels and buttons of window_design.h,
// placed by its layout rule.
#pragma once

#include <QWidget>
#include <functional>
#include <string_view>
#include <vector>

#include "app/qt/qt_desktop.h"
#include "app/window_design.h"

class QEvent;
class QResizeEvent;

namespace vorlask::app {

// Ends the event loop, and with it the program, with exit status 0.
void quit();

class MainWindow : public QWidget {
 public:
  MainWindow();

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void add_label(const Item& label);
  // Adds a button above every button added before it. Its action runs
  // inside the failure boundary, which tells the user
  // told_on_failure(button, told) when it fails.
  void add_button(const Item& button, std::function<void()> action, std::string_view told = {});

  QtDesktop desktop_;
  std::vector<QWidget*> labels_;
  std::vector<QWidget*> buttons_;
};

}  // namespace vorlask::app
