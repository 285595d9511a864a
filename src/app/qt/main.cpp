// vorlask: the window.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>

#include "app/qt/main_window.h"
#include "generator/randomizer.h"

namespace {

// Screen readers expect a program's main window to be a frame; a plain
// top-level widget would be announced as a filler.
QAccessibleInterface* main_window_as_frame(const QString& /*class_name*/, QObject* object) {
  if (auto* window = dynamic_cast<vorlask::app::MainWindow*>(object)) {
    return new QAccessibleWidget(window, QAccessible::Window);
  }
  return nullptr;
}

}  // namespace

int main(int /*argc*/, char* argv[]) {
  vorlask::Randomizer::banner();

  // The program reads no command-line argument: the toolkit sees only its name.
  int toolkit_argc = 1;
  char* toolkit_argv[] = {argv[0], nullptr};
  QApplication application(toolkit_argc, toolkit_argv);

  QAccessible::installFactory(main_window_as_frame);
  vorlask::app::MainWindow window;
  window.show();
  QApplication::exec();
  return 0;
}
