#include "app/program.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/qt/main_window.h"
#include "app/qt/vault_window.h"
#include "generator/randomizer.h"

namespace vorlask::app {
namespace {

// Screen readers expect a program's windows to be frames; a plain top-level
// widget would be announced as a filler.
QAccessibleInterface* windows_as_frames(const QString& /*class_name*/, QObject* object) {
  if (dynamic_cast<MainWindow*>(object) != nullptr ||
      dynamic_cast<VaultWindow*>(object) != nullptr) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  }
  return nullptr;
}

// What the toolkit says while it opens the display. It is held back: when no
// display can be opened, the toolkit's own lines (and its hint to reinstall
// it) would only mislead, so one line of ours stands for them.
struct HeldMessage {
  QtMsgType type;
  std::string category;
  QString text;
};
std::vector<HeldMessage> held_messages;

void hold_while_opening_display(QtMsgType type, const QMessageLogContext& context,
                                const QString& text) {
  if (type != QtFatalMsg) {
    held_messages.push_back({type, context.category != nullptr ? context.category : "", text});
    return;
  }
  const char* display = std::getenv("DISPLAY");
  std::cout.flush();
  std::cerr << "vorlask: no display was found"
            << (display != nullptr && *display != '\0' ? std::string(" at ") + display
                                                       : std::string("; DISPLAY is not set"))
            << std::endl;
  // The toolkit is half set up and would abort after this message: end
  // here, without running its teardown.
  (void)std::fflush(nullptr);  // nothing is left to tell if it fails
  std::_Exit(1);
}

// Passes the held messages on, as if they had just been said.
void release_held_messages() {
  for (const HeldMessage& message : held_messages) {
    const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
    qt_message_output(message.type, context, message.text);
  }
  held_messages.clear();
}

}  // namespace

int run(char* program_path) {
  Randomizer::banner();

  // The program reads no command-line argument: the toolkit sees only its name.
  int toolkit_argc = 1;
  char* toolkit_argv[] = {program_path, nullptr};
  const QtMessageHandler toolkit_handler = qInstallMessageHandler(hold_while_opening_display);
  QApplication application(toolkit_argc, toolkit_argv);
  qInstallMessageHandler(toolkit_handler);
  release_held_messages();

  QAccessible::installFactory(windows_as_frames);
  MainWindow window;
  window.show();
  QApplication::exec();
  return 0;
}

}  // namespace vorlask::app
