// The vault window's trash: the entries deleted, the most recently deleted
// first; the one selected can be restored or deleted for good, and the whole
// trash emptied.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "app/vault_views.h"

class QLabel;
class QTableWidget;

namespace vorlask::app {

class VaultSession;

class TrashView : public QWidget {
  Q_OBJECT

 public:
  TrashView(VaultSession& session, QWidget* parent);

  // Shows the trash as the vault holds it now, its first row selected.
  void open();
  // Empties the table: nothing of the vault stays in it.
  void clear();

 signals:
  // The entry `id` is back among the entries: the list shows it, with `note`.
  void restored(const std::string& id, const QString& note);
  void closed();

 private:
  // Shows the trash again, the entry `id` selected where it is shown, else
  // the first row; the line under it says note_ and what the trash holds.
  void show_rows(const std::string& id);
  // The row selected, or null after saying that none is.
  const vault_views::Trashed* chosen();
  void restore_selected();
  void purge_selected();
  void empty();

  VaultSession& session_;
  QTableWidget* table_;
  QLabel* line_;
  std::vector<vault_views::Trashed> rows_;
  std::string note_;  // what the page did last
};

}  // namespace vorlask::app
