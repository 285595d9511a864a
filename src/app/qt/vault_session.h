// The unlocked vault and everything that keeps it: the key derivation's
// thread, the watch on the vault's folder, the clipboard and idle timers, and
// the entry table the list shows. It alone changes the vault; each change or
// refresh re-binds the table in the same step and keeps the selection by the
// entry's id. The window's pages ask it, and follow its signals.
#pragma once

#include <QObject>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/qt/entry_table.h"
#include "app/qt/qt_desktop.h"
#include "storage/vault.h"

class QFileSystemWatcher;
class QItemSelectionModel;
class QThread;
class QTimer;
class QWidget;

namespace vorlask::app {

class VaultSession : public QObject {
  Q_OBJECT

 public:
  // What a slow job reports when it is done: what it threw, if anything.
  using Done = std::function<void(std::exception_ptr error)>;

  // Boxes that report failures show over `window`, in its colours.
  explicit VaultSession(QWidget* window);
  ~VaultSession() override;
  VaultSession(const VaultSession&) = delete;
  VaultSession& operator=(const VaultSession&) = delete;

  // Runs `action` inside the failure boundary; a failure shows a box saying
  // what failed. Returns whether it succeeded.
  bool guarded(const char* what, const std::function<void()>& action);
  // As guarded(), the box saying `told` instead.
  bool guarded_told(const char* what, const std::function<void()>& action, const std::string& told);

  // Finds the vault's place and watches its folder; returns whether a vault
  // file is there. Throws VaultFileError when there is no place (no HOME).
  bool find_vault();
  const std::filesystem::path& path() const { return path_; }
  // Reads and checks the vault file, off the event-loop thread, without the
  // master password; `done` gets what the reading threw.
  void check_vault(Done done);

  // The slow jobs, off the event-loop thread with busy_changed() around
  // them. On success, create() and unlock() hold the vault and emit opened()
  // before `done` runs; unlock() merges sync conflict copies too (note()).
  void create(const std::shared_ptr<storage::Secret>& password, Done done);
  void unlock(const std::shared_ptr<storage::Secret>& password, Done done);
  void change_password(const std::shared_ptr<storage::Secret>& password, Done done);
  bool busy() const { return worker_ != nullptr; }

  bool unlocked();
  // The entries and the trash as last read; none when locked.
  const storage::Document& document();
  const storage::Entries& entries() { return document().entries; }
  // Applies `edit` as one storage::change(), inside the failure boundary
  // named `what`; re-binds the table whether or not it succeeded, and on a
  // failure reads the vault again. Returns whether it succeeded.
  bool change(const char* what, const storage::Edit& edit);
  // Wipes the key, the entries and the clipboard's secret; emits locked().
  void lock();
  // Reads the vault again (off the event-loop thread) when the file changed.
  void refresh();
  // Restarts the idle timer: the user is there.
  void touch();

  // The list's model and its selection, kept by the entry's id.
  EntryTable* table() { return table_; }
  QItemSelectionModel* selection() { return selection_; }
  // The selected entry, found by its id; null when none is selected.
  const storage::Entry* selected();
  // Selects the entry `id` where it is shown, else the first row.
  void select(const std::string& id);
  void set_filter(const std::string& filter);

  // Puts `text` on the clipboard, marked secret, until the clipboard timer
  // runs out or the vault locks or the program quits. Returns whether it did.
  bool copy(const storage::SecretText& text);
  void forget_clipboard();

 signals:
  void busy_changed(bool busy);
  // The vault was made or unlocked; `note` tells what became of sync
  // conflict copies ("" for none).
  void opened(const QString& note);
  void locked();
  // The entries or the table changed: a change, a refresh or a new filter.
  void entries_changed();
  // The master password was changed elsewhere: the vault is locked now.
  void password_changed_elsewhere();
  // The vault's folder changed while no vault was open.
  void folder_changed();

 private:
  void run_slow(std::function<void()> job, Done done);
  // Takes `vault` as the open vault, unless the window was closed meanwhile.
  void open(std::optional<storage::Vault>& vault, const QString& note);
  void watch_folder();
  // Shows the vault's entries in the table, the selection kept by id.
  void rebind();
  // Waits for a refresh in progress and takes its result: every use of the
  // vault comes after it.
  void settle();
  void finish_refresh();

  QWidget* window_;
  QtDesktop desktop_;
  std::filesystem::path path_;
  std::optional<storage::Vault> vault_;
  QThread* worker_ = nullptr;  // a key derivation, with the vault's use
  // A refresh in progress: the thread and what it found or threw.
  struct Reading;
  std::unique_ptr<Reading> reading_;
  std::uint64_t readings_ = 0;
  bool reread_ = false;  // the file changed again while it was being read

  EntryTable* table_;
  QItemSelectionModel* selection_;
  std::string selected_id_;
  bool rebinding_ = false;
  std::string filter_;

  storage::Secret copied_;  // what the clipboard holds from this window, if anything
  QTimer* clipboard_timer_;
  QTimer* idle_timer_;
  QTimer* disk_timer_;
  QFileSystemWatcher* watcher_;
};

}  // namespace vorlask::app
