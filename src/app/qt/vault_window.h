// The vault window: makes the user's vault, unlocks it, lists, finds, copies
// and edits its entries, and locks it again.
#pragma once

#include <QWidget>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/qt/entry_table.h"
#include "app/qt/qt_desktop.h"
#include "storage/vault.h"

class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTableWidget;
class QThread;
class QTimer;

namespace vorlask::app {

inline constexpr char kVaultWindowTitle[] = "Password Storage & Management - Vorlask v0.7";

// Shows the vault window that belongs to `owner`, made on the first call, and
// brings it to the front. Throws VaultFileError when the vault's place can't
// be found (no HOME).
void open_vault_window(QWidget* owner);

class VaultWindow : public QWidget {
  Q_OBJECT  // open_vault_window() finds it by its type

      public :
      // A top-level window of its own, owned by `owner`.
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
  QWidget* make_create_page();
  QWidget* make_unlock_page();
  QWidget* make_list_page();
  QWidget* make_editor_page();
  QWidget* make_password_page();

  // Runs `action` inside the failure boundary; a failure shows a box saying
  // what failed. Returns whether it succeeded.
  bool guarded(const char* what, const std::function<void()>& action);
  // Runs `job` off the event-loop thread with the window disabled and busy,
  // showing `note` on `message`; then `done` on the event-loop thread with
  // what `job` threw, if anything.
  void run_slow(QLabel* message, const QString& note, std::function<void()> job,
                std::function<void(std::exception_ptr)> done);

  void show_locked_form();
  void create_vault();
  void unlock();
  void opened(std::optional<storage::Vault>& vault);
  void lock();
  void follow_disk();
  void watch_vault_folder();

  // Shows the list, the entry whose id is `select_id` selected where it is
  // shown, else the first row.
  void show_list(const std::string& select_id = {});
  const storage::Entry* selected() const;
  void add_entry();
  void edit_entry();
  void delete_entry();
  void copy_field(storage::SecretText storage::Version::*field);
  // Puts `text` on the clipboard, marked secret, until the clipboard timer
  // runs out or the vault locks or the program quits; says on `message` that
  // `what` was copied.
  void copy_secret(const storage::SecretText& text, QLabel* message, const QString& what);
  void forget_clipboard();
  void change_master_password();
  void import_csv();
  void export_csv();

  void open_editor(const storage::Entry* entry);
  void save_entry();
  void clear_editor();
  // Whether a text in the editor was changed (typed or generated) since it
  // was filled in.
  bool typed_unsaved() const;
  // Shows `entry`'s history in the editor, newest first.
  void show_history(const storage::Entry& entry);
  // The number (from 1) of the earlier version selected in the editor's
  // history, or 0 after saying that none is.
  std::size_t chosen_version();
  void restore_version();
  void copy_earlier_password();

  QtDesktop desktop_;
  std::filesystem::path path_;
  std::optional<storage::Vault> vault_;
  QThread* worker_ = nullptr;
  storage::Secret copied_;  // what the clipboard holds from this window, if anything

  QStackedWidget* pages_ = nullptr;
  QWidget* create_page_ = nullptr;
  QWidget* unlock_page_ = nullptr;
  QWidget* list_page_ = nullptr;
  QWidget* editor_page_ = nullptr;
  QWidget* password_page_ = nullptr;

  QLineEdit* create_first_ = nullptr;
  QLineEdit* create_second_ = nullptr;
  QLabel* create_message_ = nullptr;

  QLineEdit* master_ = nullptr;
  QLabel* unlock_message_ = nullptr;

  QLineEdit* filter_ = nullptr;
  EntryTable* entries_ = nullptr;
  QTableView* table_ = nullptr;
  QLabel* list_message_ = nullptr;

  // The entry being edited, as the editor showed it (its id "" for a new
  // one): what a restore checks the vault against.
  storage::Entry edited_;
  QLineEdit* title_ = nullptr;
  QLineEdit* username_ = nullptr;
  QLineEdit* password_ = nullptr;
  QPushButton* show_password_ = nullptr;
  QLineEdit* url_ = nullptr;
  QPlainTextEdit* notes_ = nullptr;
  QTableWidget* history_ = nullptr;
  QLabel* editor_message_ = nullptr;

  QLineEdit* new_first_ = nullptr;
  QLineEdit* new_second_ = nullptr;
  QLabel* password_message_ = nullptr;

  QTimer* clipboard_timer_ = nullptr;
  QTimer* idle_timer_ = nullptr;
  QTimer* disk_timer_ = nullptr;
  QFileSystemWatcher* watcher_ = nullptr;
};

}  // namespace vorlask::app
