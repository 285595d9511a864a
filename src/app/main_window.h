// The program's one window: three labels stacked from the top, four buttons
// stacked from the bottom, free space between.
#pragma once

#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <string_view>

#include "app/qt_desktop.h"

namespace vorlask::app {

inline constexpr char kTitle[] = "Vorlask v0.7 Password Maker by the Vorlask developers";
inline constexpr char kName[] = "Vorlask v0.7";
inline constexpr char kSubtitle[] = "Vorlask Password Maker";
inline constexpr char kByline[] = "by the Vorlask developers";
inline constexpr char kWebPage[] = VORLASK_WEB_PAGE;

// Ends the event loop, and with it the program, with exit status 0.
void quit();

class MainWindow : public QWidget {
 public:
  MainWindow();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void add_label(const char* text, const char* colour);
  // Adds a button below the labels and above every button added before it.
  // Its action runs inside the failure boundary, which tells the user
  // `told_on_failure` when it fails (by default, that pressing again retries).
  void add_button(const char* text, const char* colour, std::function<void()> action,
                  std::string_view told_on_failure = {});

  QtDesktop desktop_;
  QVBoxLayout* labels_;
  QVBoxLayout* buttons_;
};

}  // namespace vorlask::app
