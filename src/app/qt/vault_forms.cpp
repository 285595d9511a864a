/*
 * Two forms that take passwords from the user and hand them on by signal, without judging a master
 * password or changing a vault themselves. NewPasswordForm asks for a new password twice, and for
 * the current one where its texts name such a field; UnlockForm asks for the master password
 * alone. Each submit() copies what was typed into storage::Secret objects, empties the fields and
 * only then emits, so the owner answers through say().
 */
#include "app/qt/vault_forms.h"

#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <string>

#include "app/qt/vault_widgets.h"
#include "session/edits.h"

namespace vorlask::app {

NewPasswordForm::NewPasswordForm(const vault_design::PasswordForm& texts, QWidget* parent)
    : QWidget(parent), working_(texts.working) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(headline(texts.headline, this));
  auto* form = new QFormLayout;
  layout->addLayout(form);
  // Without a text for it there is no current-password field, which is why the other methods test
  // current_ before using it.
  if (texts.current != nullptr) {
    current_ = add_field(form, texts.current, true);
  }
  first_ = add_field(form, texts.first, true);
  second_ = add_field(form, vault_design::kRepeat, true);
  auto* note = new QLabel(QString::fromLatin1(vault_design::kNoRecovery), this);
  note->setWordWrap(true);
  layout->addWidget(note);
  message_ = message_line(this);
  layout->addWidget(message_);
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  row->addStretch(1);
  add_button(row, {texts.button, {}}, [this] { submit(); });
  if (texts.cancel) {
    add_button(row, vault_design::kCancel, [this] {
      clear();
      emit cancelled();
    });
  }
  layout->addStretch(1);
  // Return steps from field to field and submits only from the last one, so each password gets
  // typed before the check runs.
  if (current_ != nullptr) {
    connect(current_, &QLineEdit::returnPressed, first_, qOverload<>(&QWidget::setFocus));
  }
  connect(first_, &QLineEdit::returnPressed, second_, qOverload<>(&QWidget::setFocus));
  connect(second_, &QLineEdit::returnPressed, this, [this] { submit(); });
}

void NewPasswordForm::start() { (current_ != nullptr ? current_ : first_)->setFocus(); }

void NewPasswordForm::clear() {
  if (current_ != nullptr) {
    clear_secret(current_);
  }
  clear_secret(first_);
  clear_secret(second_);
  message_->clear();
}

void NewPasswordForm::say(const QString& text) { message_->setText(text); }

void NewPasswordForm::say_working() { message_->setText(QString::fromLatin1(working_)); }

void NewPasswordForm::submit() {
  // Receivers of chosen() get a non-null pointer in either case; where the form has no
  // current-password field, it leads to a default-constructed Secret.
  auto current = std::make_shared<storage::Secret>();
  if (current_ != nullptr) {
    // This early return leaves the new password and its repeat as typed, so only the missing field
    // has to be filled in.
    if (current_->text().isEmpty()) {
      message_->setText(QString::fromLatin1(vault_design::kTypeCurrentPassword));
      current_->setFocus();
      return;
    }
    *current = typed(current_);
  }
  auto password = std::make_shared<storage::Secret>(typed(first_));
  const storage::Secret again = typed(second_);
  const std::string problem = session::new_password_problem(password->text(), again.text());
  // The fields are emptied whether or not the new password is accepted. This has to come after
  // typed() has read them and before the problem is shown, because clear() wipes the message line
  // too.
  clear();
  if (!problem.empty()) {
    message_->setText(text_of(problem));
    // All fields are empty again by now, so typing restarts at the first one, the current password
    // where it is asked for.
    start();
    return;
  }
  emit chosen(std::move(password), std::move(current));
}

UnlockForm::UnlockForm(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(headline(vault_design::kUnlockHeadline, this));
  auto* form = new QFormLayout;
  layout->addLayout(form);
  master_ = add_field(form, vault_design::kMasterPassword, true);
  file_ = new QLabel(this);
  // A path may contain characters that look like markup; left to guess, the label could render
  // them as formatting.
  file_->setTextFormat(Qt::PlainText);
  layout->addWidget(file_);
  message_ = message_line(this);
  layout->addWidget(message_);
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  row->addStretch(1);
  add_button(row, {vault_design::kUnlock, {}}, [this] { submit(); });
  layout->addStretch(1);
  connect(master_, &QLineEdit::returnPressed, this, [this] { submit(); });
}

void UnlockForm::start() { master_->setFocus(); }

void UnlockForm::clear() {
  clear_secret(master_);
  message_->clear();
}

void UnlockForm::say(const QString& text) { message_->setText(text); }

void UnlockForm::name_file(const std::filesystem::path& vault) {
  const QString path = QFile::decodeName(vault.c_str());
  file_->setText(text_of(vault_design::vault_file_line(path.toStdString())));
  file_->setToolTip(path);
}

void UnlockForm::submit() {
  if (master_->text().isEmpty()) {
    message_->setText(QString::fromLatin1(vault_design::kTypeMasterPassword));
    return;
  }
  auto password = std::make_shared<storage::Secret>(typed(master_));
  // Only the field is emptied, not the message. Focus returns to it before the signal goes out, so
  // another attempt can be typed without a click.
  clear_secret(master_);
  master_->setFocus();
  emit entered(std::move(password));
}

}  // namespace vorlask::app
