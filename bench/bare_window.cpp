// The yardstick for the window's start-up: an empty Qt window of the same
// size, with nothing in it.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare window"));
  window.resize(530, 312);
  window.show();
  return QApplication::exec();
}
