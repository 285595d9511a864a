#include "app/main_window.h"

#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <iostream>
#include <string>

#include "common/action.h"
#include "generator/quick_password.h"
#include "storage/storage.h"

namespace vorlask::app {
namespace {

constexpr int kWidth = 530;
constexpr int kHeight = 312;
constexpr char kIconFile[] = "keys.ico";

// Black behind `text_colour`. Palettes rather than style sheets: parsing and
// applying a style sheet costs a good part of the start-up.
void paint(QWidget* widget, const char* text_colour) {
  const QColor text(QLatin1String{text_colour});
  const QColor black(0x00, 0x00, 0x00);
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
  background.setColor(QPalette::Window, QColor(0x00, 0x00, 0x00));
  setPalette(background);
  setAutoFillBackground(true);
  resize(kWidth, kHeight);
  // Decoding the icon's seven images is the dearest step of start-up and
  // nothing waits for it: it is set as soon as the event loop runs.
  QTimer::singleShot(0, this, [this] { setWindowIcon(window_icon()); });

  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetNoConstraint);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  labels_ = new QVBoxLayout;
  labels_->setSpacing(0);
  buttons_ = new QVBoxLayout;
  buttons_->setSpacing(0);
  layout->addLayout(labels_);
  layout->addStretch(1);
  layout->addLayout(buttons_);

  add_label(kName, "#FFFFFF");
  add_label(kSubtitle, "#ffff00");
  add_label(kByline, "#2ECCFA");

  add_button("QUIT", "#9440ED", quit);
  add_button("Visit Website", "aqua", [this] { desktop_.open_url(kWebPage); });
  add_button("Password Storage & Management", "#01DF01", [this] { storage::open(desktop_); });
  add_button(
      "Quick Password[Click To Clipboard]!", "#FFFFFF", [this] { generator::gen_pw(desktop_); },
      generator::kFailedText);

  // Tab goes from the top button down, and the keyboard starts on the main
  // action at the top, not on QUIT, where a Space would end the program.
  for (int i = 1; i < buttons_->count(); ++i) {
    setTabOrder(buttons_->itemAt(i - 1)->widget(), buttons_->itemAt(i)->widget());
  }
  buttons_->itemAt(0)->widget()->setFocus();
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

void MainWindow::add_label(const char* text, const char* colour) {
  auto* label = new QLabel(QString::fromLatin1(text), this);
  label->setFont(monospace_font());
  paint(label, colour);
  labels_->addWidget(label, 0, Qt::AlignHCenter);
}

void MainWindow::add_button(const char* text, const char* colour, std::function<void()> action,
                            std::string_view told_on_failure) {
  // "&&" shows one ampersand; a single one would mark a keyboard mnemonic.
  auto* button = new QPushButton(QString::fromLatin1(text).replace('&', QLatin1String("&&")), this);
  button->setFont(monospace_font());
  paint(button, colour);
  buttons_->insertWidget(0, button, 0, Qt::AlignHCenter);
  std::string told_user(told_on_failure);
  if (told_user.empty()) {
    told_user = std::string(text) + " failed. Press the button again to try once more.";
  }
  connect(button, &QPushButton::clicked, this,
          [this, text, action = std::move(action), told_user = std::move(told_user)] {
            run_guarded(text, action, told_user, std::cerr, desktop_);
          });
}

}  // namespace vorlask::app
