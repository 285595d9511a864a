#include "app/qt/qt_desktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include "app/window_design.h"
#include "common/error.h"

namespace vorlask::app {

namespace {

// Shows a modal box with `icon`, its text in `font` where one is given, in
// `colours` where they are given.
void show_box(QWidget* parent, QMessageBox::Icon icon, const std::string& title,
              const std::string& text, const QFont* font, const std::optional<QPalette>& colours) {
  QMessageBox box(icon, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Ok, parent);
  if (colours) {
    box.setPalette(*colours);
  }
  // A password may hold "<" and "&": never let it be read as markup.
  box.setTextFormat(Qt::PlainText);
  if (font != nullptr) {
    // The text's own label; the button keeps the box's font.
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label == nullptr) {
      throw PlatformError("QtDesktop::show_password", "the message box has no text label");
    }
    label->setFont(*font);
  }
  box.exec();
}

// Clipboard histories (KDE's Klipper and others) skip data marked so.
const QString kSecretHint = QStringLiteral("x-kde-passwordManagerHint");

bool on_x11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

QFont monospace_font() {
  QFont font(QString::fromLatin1(kFontFamily), kFontPoints);
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

void QtDesktop::show_info(const std::string& title, const std::string& text) {
  show_box(parent_, QMessageBox::Information, title, text, nullptr, box_palette_);
}

void QtDesktop::show_warning(const std::string& title, const std::string& text) {
  show_box(parent_, QMessageBox::Warning, title, text, nullptr, box_palette_);
}

void QtDesktop::show_password(const std::string& title, const std::string& text) {
  const QFont font = monospace_font();
  show_box(parent_, QMessageBox::Information, title, text, &font, box_palette_);
}

void QtDesktop::put_secret_on_clipboard(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) {
    throw PlatformError("QtDesktop::put_secret_on_clipboard", "no clipboard");
  }
  auto* data = new QMimeData;  // the clipboard takes ownership
  data->setText(QString::fromStdString(text));
  data->setData(kSecretHint, QByteArrayLiteral("secret"));
  clipboard->setMimeData(data);
  // Only X11 tells whether the clipboard really became ours.
  if (on_x11() && !clipboard->ownsClipboard()) {
    throw PlatformError("QtDesktop::put_secret_on_clipboard",
                        "the clipboard could not be taken over");
  }
}

void QtDesktop::clear_clipboard_holding(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Another program's copy replaced ours: X11 tells so at once, without
  // asking that program for its data.
  if (clipboard == nullptr || (on_x11() && !clipboard->ownsClipboard())) {
    return;
  }
  const QMimeData* data = clipboard->mimeData();
  if (data != nullptr && data->hasFormat(kSecretHint) &&
      data->text() == QString::fromStdString(text)) {
    clipboard->clear();
  }
}

void QtDesktop::open_url(const std::string& url) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

}  // namespace vorlask::app
