// vorlask: the window.
#include <QApplication>

#include "app/main_window.h"
#include "generator/randomizer.h"

int main(int /*argc*/, char* argv[]) {
  vorlask::Randomizer::banner();

  // The program reads no command-line argument: the toolkit sees only its name.
  int toolkit_argc = 1;
  char* toolkit_argv[] = {argv[0], nullptr};
  QApplication application(toolkit_argc, toolkit_argv);

  vorlask::app::MainWindow window;
  window.show();
  QApplication::exec();
  return 0;
}
