// The vault window's entry editor: an entry's texts, a new quick password,
// and its earlier versions, one of which can be restored or copied.
#pragma once

#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "session/draft.h"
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
  // Shows the typing that a lock kept, not saved yet, and says so.
  void open_draft(const session::Draft& draft);
  // Empties every field: nothing of the entry stays in the editor.
  void clear();
  // Whether a text in the editor was changed (typed or generated) since it
  // was filled in.
  bool typed_unsaved() const;
  // The typing not saved, for a lock that can't ask; none when there is none.
  std::optional<session::Draft> draft() const;
  // Goes back to the list, asking first when typed texts would be dropped.
  void leave();

 signals:
  // Saved or cancelled: the list shows again, the entry `id` selected ("":
  // the first), and `note` on its message line unless it is "".
  void closed(const std::string& id, const QString& note);
  // Ctrl+L: the window asks about the typing, then locks.
  void lock_requested();

 private:
  // Puts `texts` in the fields.
  void fill(const storage::Version& texts);
  // The fields' texts.
  storage::Version typed_texts() const;
  void set_modified(bool modified);
  void save();
  void generate();
  // Says so when the vault's version of the entry is no longer the one shown.
  void check_still_current();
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
  // Counts what the editor has shown: an outcome that arrives once it shows
  // something else is dropped.
  std::uint64_t shown_ = 0;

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
