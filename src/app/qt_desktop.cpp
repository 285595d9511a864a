#include "app/qt_desktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include "common/error.h"

namespace vorlask::app {

void QtDesktop::show_info(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Information, QString::fromStdString(title),
                  QString::fromStdString(text), QMessageBox::Ok, parent_);
  // A password may hold "<" and "&": never let it be read as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

namespace {

// Clipboard histories (KDE's Klipper and others) skip data marked so.
const QString kSecretHint = QStringLiteral("x-kde-passwordManagerHint");

bool on_x11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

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
