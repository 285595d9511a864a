#include "app/qt/qt_desktop.h"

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

void QtDesktop::put_secret_on_clipboard(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) {
    throw PlatformError("QtDesktop::put_secret_on_clipboard", "no clipboard");
  }
  auto* data = new QMimeData;  // the clipboard takes ownership
  data->setText(QString::fromStdString(text));
  // Clipboard histories (KDE's Klipper and others) skip data marked so.
  data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
  clipboard->setMimeData(data);
  // Only X11 tells whether the clipboard really became ours.
  if (QGuiApplication::platformName() == QLatin1String("xcb") && !clipboard->ownsClipboard()) {
    throw PlatformError("QtDesktop::put_secret_on_clipboard",
                        "the clipboard could not be taken over");
  }
}

void QtDesktop::open_url(const std::string& url) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

}  // namespace vorlask::app
