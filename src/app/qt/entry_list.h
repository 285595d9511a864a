// The vault window's list of entries: the filter, the table, and what can be
// done with the selected entry or the whole vault.
#pragma once

#include <QWidget>
#include <string>

#include "storage/entries.h"

class QLabel;
class QLineEdit;
class QTableView;
class QTimer;

namespace vorlask::app {

class VaultSession;

class EntryList : public QWidget {
  Q_OBJECT

 public:
  EntryList(VaultSession& session, QWidget* parent);

  // Selects the entry `id` where it is shown, else the first row.
  void show_entry(const std::string& id);
  void focus_filter();
  void focus_table();
  void say(const QString& text);
  // Empties the filter and the message line.
  void clear();

 signals:
  // Edit the entry `id`, or a new one for "".
  void edit_requested(const std::string& id);
  void change_password_requested();
  // Lock: the window asks about unsaved typing first.
  void lock_requested();
  void health_requested();
  void trash_requested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void edit_selected();
  void delete_selected();
  void copy_field(storage::SecretText storage::Version::*field);
  // Shows the selected entry's one-time code, if it has one.
  void show_code();
  void copy_code();
  void import_csv();
  void export_csv();

  VaultSession& session_;
  QLineEdit* filter_;
  QTableView* table_;
  QLabel* code_;
  QTimer* code_timer_;
  QLabel* message_;
};

}  // namespace vorlask::app
