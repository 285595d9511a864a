// The vault window's health report: what the vault's check finds, a finding
// a row, each naming its entry; choosing one opens the entry.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QLabel;
class QTableWidget;

namespace vorlask::app {

class VaultSession;

class HealthView : public QWidget {
  Q_OBJECT

 public:
  HealthView(VaultSession& session, QWidget* parent);

  // Checks the vault's entries as they are now and shows the findings once
  // the check is done.
  void refresh();
  // Empties the table: nothing of the vault stays in it.
  void clear();

 signals:
  // Open the entry `id` in the editor.
  void open_requested(const std::string& id);
  void closed();

 private:
  void open_selected();

  VaultSession& session_;
  QTableWidget* table_;
  QLabel* summary_;
  std::vector<std::string> ids_;  // each row's entry
};

}  // namespace vorlask::app
