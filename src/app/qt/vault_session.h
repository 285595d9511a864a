// The Qt side of the vault's session (session::Session, which owns the
// unlocked vault, its worker thread and every change): the event loop, the
// timers and the clipboard it asks of its host, its news as Qt signals the
// pages follow, and what only the window needs: the watch on the vault's
// folder and the entry table the list shows, whose selection is kept by the
// entry's id.
#pragma once

#include <QObject>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "app/qt/entry_table.h"
#include "app/qt/qt_desktop.h"
#include "session/session.h"

class QFileSystemWatcher;
class QItemSelectionModel;
class QTimer;
class QWidget;

namespace vorlask::app {

class VaultSession : public QObject, private session::Host, private session::Listener {
  Q_OBJECT

 public:
  // What a slow job reports when it is done: what it threw, if anything.
  using Done = std::function<void(std::exception_ptr error)>;
  // What a request's sender does with its outcome, inside the failure
  // boundary; a request that threw is reported there instead.
  using Then = std::function<void(session::Outcome& outcome)>;
  using DraftSource = std::function<std::optional<session::Draft>()>;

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
  // Reads and checks the vault file off the event-loop thread, without the
  // master password; `done` gets what the reading threw.
  void check_vault(Done done);

  // Key derivation, on the session's worker. create() and unlock() emit
  // opened() before `done` runs when they succeed; change_password() hands
  // `done` a WrongPasswordError when `current` is not the master password.
  void create(storage::Secret password, Done done);
  void unlock(storage::Secret password, Done done);
  void change_password(storage::Secret current, storage::Secret next, Done done);

  session::State state() const;
  bool unlocked() const { return state() == session::State::unlocked || busy(); }
  // A request or a key derivation is under way.
  bool busy() const {
    return state() == session::State::busy || state() == session::State::unlocking;
  }
  // The entries and the trash as last read; none when locked.
  const storage::Document& document() const;
  const storage::Entries& entries() const { return document().entries; }

  // Sends `request` to the vault; `then` gets its outcome on the event-loop
  // thread, unless the vault locks first.
  void submit(session::Request request, Then then);
  // Keeps `control` disabled while a change is under way, so that none is
  // started behind another.
  void hold_while_busy(QWidget* control);
  // Where the idle lock finds the editor's unsaved typing.
  void set_draft_source(DraftSource source) { draft_source_ = std::move(source); }

  // Wipes the key, the entries and the clipboard's secret; emits locked().
  void lock();
  // Restarts the idle timer: the user is there.
  void touch();

  // The list's model and its selection, kept by the entry's id.
  EntryTable* table() { return table_; }
  QItemSelectionModel* selection() { return selection_; }
  // The selected entry, found by its id; null when none is selected.
  const storage::Entry* selected() const;
  // Selects the entry `id` where it is shown, else the first row.
  void select(const std::string& id);
  void set_filter(const std::string& filter);

  // Puts `text` on the clipboard, marked secret, until the clipboard time
  // runs out or the vault locks or the program quits. Returns whether it did.
  bool copy(const storage::SecretText& text);

 signals:
  void state_shown(session::State state);
  // The vault was made or unlocked; `note` tells what became of sync
  // conflict copies ("" for none), `draft` is the typing a lock kept.
  void vault_opened(const QString& note, const std::optional<session::Draft>& draft);
  void vault_locked(session::LockReason reason);
  // The entries or the table changed: a change, a reading or a new filter.
  void entries_shown();
  // Sync conflict copies were merged while unlocked: what became of them.
  void merged(const QString& note);
  // What slow work waits for, as a sentence; "" once it is done.
  void waiting_for(const QString& text);
  // The vault's folder changed while no vault was open.
  void folder_changed();

 private:
  // session::Host
  void post(std::function<void()> task) override;
  void start_timer(session::Timer timer, std::chrono::milliseconds after) override;
  void stop_timer(session::Timer timer) override;
  void put_on_clipboard(const storage::SecretText& text) override;
  void clear_clipboard_holding(const storage::SecretText& text) override;

  // session::Listener
  void state_changed(session::State state) override;
  void opened(const std::string& note, std::optional<session::Draft> draft) override;
  void locked(session::LockReason reason) override;
  void entries_changed() override;
  void done(std::uint64_t ticket, const session::Request& request, session::Outcome& outcome,
            std::exception_ptr error) override;
  void finished(const char* what, std::exception_ptr error) override;
  void waiting(const char* what, const std::filesystem::path& lock) override;
  void copies_merged(const std::string& note) override;
  std::optional<session::Draft> draft() override;

  void watch_folder();
  // The folder or the file changed, the changes of a moment taken together.
  void disk_changed();
  // Shows the vault's entries in the table, the selection kept by id.
  void rebind();

  QWidget* window_;
  QtDesktop desktop_;
  std::filesystem::path path_;
  std::unique_ptr<session::Session> session_;
  // What waits for each request's outcome, and for each slow job's end (by
  // the name finished() gives it), in the order asked.
  std::map<std::uint64_t, Then> requests_;
  std::map<std::string, std::deque<Done>, std::less<>> jobs_;
  std::vector<QPointer<QWidget>> held_;
  DraftSource draft_source_;

  EntryTable* table_;
  QItemSelectionModel* selection_;
  std::string selected_id_;
  bool rebinding_ = false;
  std::string filter_;

  std::array<QTimer*, 3> timers_{};  // by session::Timer
  QTimer* disk_timer_;
  QFileSystemWatcher* watcher_;
};

}  // namespace vorlask::app
