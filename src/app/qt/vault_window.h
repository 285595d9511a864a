// The vault window: makes the user's vault, unlocks it, lists, finds, copies
// and edits its entries, and locks it again. The window stacks the pages
// and places itself; the vault itself is the session's.
#pragma once

#include <QWidget>
#include <string>

#include <QPoint>

class QLabel;
class QStackedWidget;

namespace vorlask::app {

class EntryEditor;
class EntryList;
class HealthView;
class NewPasswordForm;
class TrashView;
class UnlockForm;
class VaultSession;

// Shows the vault window that belongs to `owner`, made on the first call, and
// brings it to the front. Throws VaultFileError when the vault's place can't
// be found (no HOME).
void open_vault_window(QWidget* owner);

class VaultWindow : public QWidget {
  Q_OBJECT  // open_vault_window() finds it by its type

      public :
      // A top-level window of its own, owned by `owner`, beside it.
      explicit VaultWindow(QWidget* owner);
  ~VaultWindow() override;
  VaultWindow(const VaultWindow&) = delete;
  VaultWindow& operator=(const VaultWindow&) = delete;

  // Shows the form the vault asks for (make, unlock, or the list when it is
  // unlocked) and brings the window to the front.
  void present();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void wire_forms();
  void wire_list();
  // Places the window beside `owner` on its screen, where there is room.
  void place_beside(const QWidget* owner);
  // Shows the make or the unlock form, whichever the vault's place asks for;
  // a vault file that can't be read is told before its password is asked.
  void show_locked_form();
  void show_list(const std::string& select_id = {});
  // Locks, once the user agreed to drop what the editor holds unsaved.
  void request_lock();
  // Whether what the editor holds unsaved, if anything, may go.
  bool may_drop_typing();
  // Whether `event` is the user's, in this window or a box or dialog of it.
  bool is_input_here(QObject* watched, QEvent* event);

  VaultSession* session_;
  QStackedWidget* pages_;
  QLabel* waiting_;  // what slow work waits for, under the pages
  NewPasswordForm* create_form_;
  UnlockForm* unlock_form_;
  EntryList* list_;
  EntryEditor* editor_;
  NewPasswordForm* password_form_;
  HealthView* health_;
  TrashView* trash_;
  QPoint last_pointer_;
};

}  // namespace vorlask::app
