#include "app/main_window.h"

#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <iostream>

#include "app/vault_window.h"
#include "common/action.h"
#include "generator/quick_password.h"

namespace vorlask::app {
namespace {

constexpr int kWidth = 530;
constexpr int kHeight = 312;
constexpr char kIconFile[] = "keys.ico";

QFont courier() { return QFont(QStringLiteral("Courier"), 18); }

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
  add_button("Password Storage & Management", "#01DF01", [this] { open_vault_window(this); });
  add_button("Quick Password[Click To Clipboard]!", "#FFFFFF",
             [this] { generator::gen_pw(desktop_); });
}

void MainWindow::add_label(const char* text, const char* colour) {
  auto* label = new QLabel(QString::fromLatin1(text), this);
  label->setFont(courier());
  paint(label, colour);
  labels_->addWidget(label, 0, Qt::AlignHCenter);
}

void MainWindow::add_button(const char* text, const char* colour, std::function<void()> action) {
  // "&&" shows one ampersand; a single one would mark a keyboard mnemonic.
  auto* button = new QPushButton(QString::fromLatin1(text).replace('&', QLatin1String("&&")), this);
  button->setFont(courier());
  paint(button, colour);
  buttons_->insertWidget(0, button, 0, Qt::AlignHCenter);
  connect(button, &QPushButton::clicked, this,
          [text, action = std::move(action)] { run_guarded(text, action, std::cerr); });
}

}  // namespace vorlask::app
