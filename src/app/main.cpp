// vorlask: the window.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>

#include "app/main_window.h"
#include "app/vault_window.h"
#include "common/core_dumps.h"
#include "generator/randomizer.h"

namespace {

// Screen readers expect a program's windows to be frames; a plain top-level
// widget would be announced as a filler.
QAccessibleInterface* windows_as_frames(const QString& /*class_name*/, QObject* object) {
  if (dynamic_cast<vorlask::app::MainWindow*>(object) != nullptr ||
      dynamic_cast<vorlask::app::VaultWindow*>(object) != nullptr) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  }
  return nullptr;
}

}  // namespace

int main(int /*argc*/, char* argv[]) {
  vorlask::disable_core_dumps();
  vorlask::Randomizer::banner();

  // The program reads no command-line argument: the toolkit sees only its name.
  int toolkit_argc = 1;
  char* toolkit_argv[] = {argv[0], nullptr};
  QApplication application(toolkit_argc, toolkit_argv);

  QAccessible::installFactory(windows_as_frames);
  vorlask::app::MainWindow window;
  window.show();
  QApplication::exec();
  return 0;
}
