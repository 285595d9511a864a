#include "app/qt/vault_widgets.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <utility>

namespace vorlask::app {

QString text_of(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string typed(const QLineEdit* field) { return field->text().toStdString(); }

storage::SecretText secret_of(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  storage::SecretText secret(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  utf8.fill('\0');
  return secret;
}

std::filesystem::path path_of(const QString& name) {
  return std::filesystem::path(QFile::encodeName(name).toStdString());
}

QString local_time(std::int64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void clear_secret(QLineEdit* field) {
  field->clear();
  field->setEchoMode(QLineEdit::Password);
}

QLabel* headline(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, QColor(0xff, 0xff, 0x00));
  label->setPalette(colours);
  return label;
}

QLabel* message_line(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, QColor(0x2e, 0xcc, 0xfa));
  label->setPalette(colours);
  return label;
}

QLineEdit* add_field(QFormLayout* form, const char* label, bool secret) {
  auto* field = new QLineEdit(form->parentWidget());
  QString name = QString::fromLatin1(label).remove(QLatin1Char('&'));
  name.chop(1);  // the colon
  field->setAccessibleName(name);
  if (secret) {
    field->setEchoMode(QLineEdit::Password);
  }
  auto* caption = new QLabel(QString::fromLatin1(label), form->parentWidget());
  caption->setBuddy(field);
  form->addRow(caption, field);
  return field;
}

QPushButton* add_button(QBoxLayout* row, const char* text, const QKeySequence& keys,
                        std::function<void()> action) {
  QWidget* page = row->parentWidget();
  auto* button = new QPushButton(QString::fromLatin1(text), page);
  button->setAccessibleName(QString::fromLatin1(text));
  QObject::connect(button, &QPushButton::clicked, button, action);
  if (!keys.isEmpty()) {
    const QString shown = keys.toString(QKeySequence::NativeText);
    button->setToolTip(shown);
    button->setAccessibleDescription(QStringLiteral("Shortcut: ") + shown);
    auto* shortcut = new QShortcut(keys, page);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, std::move(action));
  }
  row->addWidget(button);
  return button;
}

QPalette vault_palette(const QPalette& base) {
  QPalette colours = base;
  colours.setColor(QPalette::Window, QColor(0x00, 0x00, 0x00));
  colours.setColor(QPalette::WindowText, QColor(0xff, 0xff, 0xff));
  colours.setColor(QPalette::Button, QColor(0x00, 0x00, 0x00));
  colours.setColor(QPalette::ButtonText, QColor(0x01, 0xdf, 0x01));
  return colours;
}

QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                const QString& question, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton fallback) {
  QMessageBox box(icon, title, question, buttons, parent);
  // A box is a window of its own: it takes no colours from its parent.
  box.setPalette(vault_palette(box.palette()));
  box.setDefaultButton(fallback);
  box.setTextFormat(Qt::PlainText);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace vorlask::app
