#include "app/qt/main_window.h"

#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <iostream>
#include <string>

#include "app/qt/vault_widgets.h"
#include "app/qt/vault_window.h"
#include "common/action.h"
#include "generator/quick_password.h"

namespace vorlask::app {
namespace {

// Black behind `text_colour`. Palettes rather than style sheets: parsing and
// applying a style sheet costs a good part of the start-up.
void paint(QWidget* widget, Colour text_colour) {
  const QColor text = qt_colour(text_colour);
  const QColor black = qt_colour(kBackground);
  QPalette colours = widget->palette();
  for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
    colours.setColor(role, text);
  }
  for (const auto role : {QPalette::Window, QPalette::Button, QPalette::Base}) {
    colours.setColor(role, black);
  }
  widget->setPalette(colours);
}

// keys.ico from the working directory, or the copy built into the program.
QIcon window_icon() {
  QImageReader reader(QString::fromLatin1(kIconFile));
  if (reader.canRead()) {
    QIcon icon(QString::fromLatin1(kIconFile));
    if (!icon.isNull()) {
      return icon;
    }
  }
  std::cerr << "vorlask: " << kIconFile << " could not be read ("
            << reader.errorString().toStdString() << "); using the built-in icon" << std::endl;
  return QIcon(QStringLiteral(":/keys.ico"));
}

}  // namespace

void quit() { QCoreApplication::exit(0); }

MainWindow::MainWindow() : desktop_(this) {
  setWindowTitle(QString::fromLatin1(kTitle));
  QPalette background = palette();
  background.setColor(QPalette::Window, qt_colour(kBackground));
  setPalette(background);
  setAutoFillBackground(true);
  resize(kWidth, kHeight);
  // Decoding the icon's seven images is the dearest step of start-up and
  // nothing waits for it: it is set as soon as the event loop runs.
  QTimer::singleShot(0, this, [this] { setWindowIcon(window_icon()); });

  for (const Item& label : kLabels) {
    add_label(label);
  }
  add_button(kQuit, quit);
  add_button(kVisitWebsite, [this] { desktop_.open_url(kWebPage); });
  add_button(kStorage, [this] { open_vault_window(this); });
  add_button(
      kQuickPassword, [this] { generator::gen_pw(desktop_); }, generator::kFailedText);

  // Tab goes from the top button down, and the keyboard starts on the main
  // action at the top, not on QUIT, where a Space would end the program.
  for (std::size_t i = buttons_.size() - 1; i > 0; --i) {
    setTabOrder(buttons_[i], buttons_[i - 1]);
  }
  buttons_.back()->setFocus();
}

void MainWindow::changeEvent(QEvent* event) {
  // The focus frame shows whenever the window becomes active, not only once
  // the keyboard has moved the focus: a key pressed then goes to the framed
  // button.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    setAttribute(Qt::WA_KeyboardFocusChange);
    update();
  }
  QWidget::changeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  const auto natural = [](const std::vector<QWidget*>& widgets) {
    std::vector<Size> sizes;
    sizes.reserve(widgets.size());
    for (const QWidget* widget : widgets) {
      sizes.push_back({widget->sizeHint().width(), widget->sizeHint().height()});
    }
    return sizes;
  };
  const std::vector<Size> labels = natural(labels_);
  const std::vector<Size> buttons = natural(buttons_);
  const std::vector<Box> boxes =
      stack({event->size().width(), event->size().height()}, labels, buttons);
  std::size_t next = 0;
  for (QWidget* widget : labels_) {
    const Box& box = boxes[next++];
    widget->setGeometry(box.x, box.y, box.width, box.height);
  }
  for (QWidget* widget : buttons_) {
    const Box& box = boxes[next++];
    widget->setGeometry(box.x, box.y, box.width, box.height);
  }
}

void MainWindow::add_label(const Item& label) {
  auto* widget = new QLabel(QString::fromLatin1(label.text), this);
  widget->setFont(monospace_font());
  paint(widget, label.colour);
  labels_.push_back(widget);
}

void MainWindow::add_button(const Item& button, std::function<void()> action,
                            std::string_view told) {
  // "&&" shows one ampersand; a single one would mark a keyboard mnemonic.
  auto* widget =
      new QPushButton(QString::fromLatin1(button.text).replace('&', QLatin1String("&&")), this);
  widget->setFont(monospace_font());
  paint(widget, button.colour);
  buttons_.push_back(widget);
  connect(widget, &QPushButton::clicked, this,
          [this, text = button.text, action = std::move(action),
           told_user = told_on_failure(button, told)] {
            run_guarded(text, action, told_user, std::cerr, desktop_);
          });
}

}  // namespace vorlask::app
