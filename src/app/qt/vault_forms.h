// The vault window's password forms: one for a new master password, typed
// twice (making the vault, and changing its master password), and the unlock
// form. They check what was typed and hand the password on.
#pragma once

#include <QWidget>
#include <filesystem>
#include <memory>

#include "app/vault_design.h"
#include "storage/entries.h"

class QLabel;
class QLineEdit;

namespace vorlask::app {

// A new master password, typed twice; nobody can recover it, which the form
// says. Changing an existing vault's asks for the current one first.
class NewPasswordForm : public QWidget {
  Q_OBJECT

 public:
  NewPasswordForm(const vault_design::PasswordForm& texts, QWidget* parent);

  // Puts the keyboard in the first field.
  void start();
  // Empties the fields and the message.
  void clear();
  void say(const QString& text);
  // Says that the key is being derived.
  void say_working();

 signals:
  // The password typed twice the same, and the current one where the form
  // asks for it (else empty); the fields are empty again.
  void chosen(std::shared_ptr<storage::Secret> password, std::shared_ptr<storage::Secret> current);
  void cancelled();

 private:
  void submit();

  const char* working_;
  QLineEdit* current_ = nullptr;
  QLineEdit* first_;
  QLineEdit* second_;
  QLabel* message_;
};

// The master password of a locked vault.
class UnlockForm : public QWidget {
  Q_OBJECT

 public:
  explicit UnlockForm(QWidget* parent);

  void start();
  void clear();
  void say(const QString& text);
  // Names the vault file that the form opens.
  void name_file(const std::filesystem::path& vault);

 signals:
  // The password typed; the field is empty again.
  void entered(std::shared_ptr<storage::Secret> password);

 private:
  void submit();

  QLineEdit* master_;
  QLabel* file_;
  QLabel* message_;
};

}  // namespace vorlask::app
