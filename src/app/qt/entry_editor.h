// The vault window's entry editor: an entry's texts, a new quick password,
// and its earlier versions, one of which can be restored or copied.
#pragma once

#include <QWidget>
#include <cstddef>
#include <string>

#include "storage/entries.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace vorlask::app {

class VaultSession;

class EntryEditor : public QWidget {
  Q_OBJECT

 public:
  EntryEditor(VaultSession& session, QWidget* parent);

  // Shows `entry`'s texts and history, or empty fields for a new entry (null).
  void open(const storage::Entry* entry);
  // Empties every field: nothing of the entry stays in the editor.
  void clear();

 signals:
  // Saved or cancelled: the list shows again, the entry `id` selected ("":
  // the first), and `note` on its message line unless it is "".
  void closed(const std::string& id, const QString& note);

 private:
  void save();
  // Says so when the vault's version of the entry is no longer the one shown.
  void check_still_current();
  // Whether a text in the editor was changed (typed or generated) since it
  // was filled in.
  bool typed_unsaved() const;
  // Shows `entry`'s history, newest first.
  void show_history(const storage::Entry& entry);
  // The number (from 1) of the earlier version selected, or 0 after saying
  // that none is.
  std::size_t chosen_version();
  void restore_version();
  void copy_earlier_password();

  VaultSession& session_;
  // The entry being edited, as the editor showed it (its id "" for a new
  // one): what a save or a restore checks the vault against.
  storage::Entry edited_;
  bool own_change_ = false;  // a change of the editor's own is being applied

  QLineEdit* title_;
  QLineEdit* username_;
  QLineEdit* password_;
  QPushButton* show_password_;
  QLineEdit* url_;
  QPlainTextEdit* notes_;
  QLineEdit* otp_;
  QTableWidget* history_;
  QLabel* message_;
};

}  // namespace vorlask::app
