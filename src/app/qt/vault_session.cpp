/*
 * Ties one session::Session to the Qt event loop. Jobs and requests go to the session with their
 * callbacks kept in jobs_ or requests_; the session answers through the Host and Listener
 * overrides, which take the callback out again, refill the table and emit signals. The selection
 * is held as an id in selected_id_, since rows move with sorting, filtering and saving.
 * find_vault() has to succeed first: until then there is no session, state() says locked, and the
 * calls that start a job have nothing to run on.
 */
#include "app/qt/vault_session.h"

#include <QApplication>
#include <QFile>
#include <QFileSystemWatcher>
#include <QItemSelectionModel>
#include <QTimer>
#include <QWidget>
#include <iostream>
#include <system_error>
#include <utility>

#include "app/qt/vault_widgets.h"
#include "app/vault_design.h"
#include "common/action.h"
#include "common/error.h"
#include "common/secret.h"
#include "session/timeouts.h"

namespace vorlask::app {
namespace {

// A plain copy of a secret for the desktop's interface, which takes
// std::string; wiped when it goes.
class PlainCopy {
 public:
  explicit PlainCopy(std::string_view text) : text_(text) {}
  ~PlainCopy() {
    // Growing the size to the capacity brings the whole buffer within reach of wipe() and never
    // reallocates, so no second buffer with the text is left behind.
    text_.resize(text_.capacity());
    wipe(text_.data(), text_.size());
  }
  PlainCopy(const PlainCopy&) = delete;
  PlainCopy& operator=(const PlainCopy&) = delete;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// document() returns a reference, so it needs an object that outlives the call when there is no
// session.
const storage::Document kNoDocument;

// The names finished() gives the jobs whose end a lock drops.
constexpr const char* kLockDrops[] = {"Create the vault", "Unlock", "Change master password"};

}  // namespace

VaultSession::VaultSession(QWidget* window)
    : QObject(window),
      window_(window),
      desktop_(window),
      table_(new EntryTable(this)),
      selection_(new QItemSelectionModel(table_, this)),
      disk_timer_(new QTimer(this)),
      watcher_(new QFileSystemWatcher(this)) {
  // With rebinding_ set, a selection change comes from refilling the table, not from the user, and
  // must not overwrite the id to be restored.
  connect(selection_, &QItemSelectionModel::selectionChanged, this, [this] {
    if (!rebinding_) {
      const QModelIndexList rows = selection_->selectedRows();
      selected_id_ = rows.isEmpty() ? std::string() : table_->id_at(rows.first().row());
    }
  });
  // A new sort order moves the rows under the selection: it follows its entry.
  connect(table_, &QAbstractItemModel::layoutChanged, this, [this] {
    // select() takes an empty id as a wish for the first row, so a sort with nothing selected must
    // not reach it.
    if (!selected_id_.empty()) {
      select(selected_id_);
    }
  });

  desktop_.set_box_palette(vault_palette(window->palette()));

  for (const session::Timer timer :
       {session::Timer::idle, session::Timer::clipboard, session::Timer::notice}) {
    auto* qt_timer = new QTimer(this);
    qt_timer->setSingleShot(true);
    connect(qt_timer, &QTimer::timeout, this, [this, timer] {
      if (session_) {
        session_->fired(timer);
      }
    });
    // The enumerator is the index, so the values of session::Timer have to stay within 0 to 2.
    timers_[static_cast<std::size_t>(timer)] = qt_timer;
  }

  // A save renames a new file over the vault: the folder changes, and often
  // several times in a row, so changes are taken together.
  disk_timer_->setSingleShot(true);
  // Each change starts the timer again, so the wait counts from the last one: changes at 0, 40 and
  // 90 ms give one disk_changed() at 190 ms.
  disk_timer_->setInterval(100);
  connect(disk_timer_, &QTimer::timeout, this, [this] { disk_changed(); });
  connect(watcher_, &QFileSystemWatcher::directoryChanged, disk_timer_,
          qOverload<>(&QTimer::start));
  connect(watcher_, &QFileSystemWatcher::fileChanged, disk_timer_, qOverload<>(&QTimer::start));

  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
    if (session_) {
      session_->forget_clipboard();
    }
  });
}

// requests_ and jobs_ are declared after session_ and would be destroyed before it; ending the
// session here keeps them alive for whatever it still reports.
VaultSession::~VaultSession() {
  // Waits for the worker and clears the clipboard through the timers and
  // the desktop, which are still there.
  session_.reset();
}

bool VaultSession::guarded(const char* what, const std::function<void()>& action) {
  return run_guarded(what, action, std::cerr, desktop_, vault_design::kFailureBox);
}

bool VaultSession::guarded_told(const char* what, const std::function<void()>& action,
                                const std::string& told) {
  return run_guarded(what, action, told, std::cerr, desktop_, vault_design::kFailureBox);
}

// The session is made once; later calls only renew the watch and look for the file again. When
// default_vault_path() throws, session_ stays null and the next call tries afresh.
bool VaultSession::find_vault() {
  if (!session_) {
    path_ = storage::default_vault_path();
    session_ = std::make_unique<session::Session>(
        path_, static_cast<session::Host&>(*this), static_cast<session::Listener&>(*this),
        session::Timeouts{session::clipboard_lifetime(), session::idle_lock_after()});
  }
  watch_folder();
  std::error_code error;
  // This overload reports trouble in `error` instead of throwing, so a place that can't be
  // examined counts as having no vault.
  return std::filesystem::exists(path_, error);
}

// Safe to call again at any time: it adds only what exists and is not watched yet. It has to be
// repeated, because QFileSystemWatcher stops watching a file that was removed or renamed over.
void VaultSession::watch_folder() {
  if (path_.empty()) {
    return;
  }
  const QString folder = QString::fromStdString(path_.parent_path().string());
  const QString file = QString::fromStdString(path_.string());
  for (const QString& path : {folder, file}) {
    if (!watcher_->files().contains(path) && !watcher_->directories().contains(path) &&
        QFile::exists(path)) {
      watcher_->addPath(path);
    }
  }
}

void VaultSession::disk_changed() {
  // Comes first, as the change may be the very replacement that ended the watch on the file.
  watch_folder();
  if (unlocked()) {
    session_->file_changed();
  } else {
    emit folder_changed();
  }
}

// The name must be exactly the one finished() receives, or `done` is never found. It is queued
// before the job starts, so the end of the job can't come before its callback.
void VaultSession::check_vault(Done done) {
  jobs_["Check the vault file"].push_back(std::move(done));
  session_->check_file();
}

void VaultSession::create(storage::Secret password, Done done) {
  jobs_["Create the vault"].push_back(std::move(done));
  session_->create(std::move(password));
}

void VaultSession::unlock(storage::Secret password, Done done) {
  jobs_["Unlock"].push_back(std::move(done));
  session_->unlock(std::move(password));
}

void VaultSession::change_password(storage::Secret current, storage::Secret next, Done done) {
  jobs_["Change master password"].push_back(std::move(done));
  session_->change_password(std::move(current), std::move(next));
}

session::State VaultSession::state() const {
  return session_ ? session_->state() : session::State::locked;
}

const storage::Document& VaultSession::document() const {
  return session_ ? session_->document() : kNoDocument;
}

// When locked the request is dropped and `then` never runs. The ticket is known only once the
// session's submit() returns, so this relies on done() coming later than that; sooner, it would
// find no callback.
void VaultSession::submit(session::Request request, Then then) {
  if (!unlocked()) {
    return;
  }
  requests_[session_->submit(std::move(request))] = std::move(then);
}

// Held as a QPointer, which turns null when the control is deleted, so a page may go without
// signing off here.
void VaultSession::hold_while_busy(QWidget* control) { held_.emplace_back(control); }

void VaultSession::lock() {
  if (session_) {
    session_->lock();
  }
}

void VaultSession::touch() {
  if (session_) {
    session_->touch();
  }
}

bool VaultSession::copy(const storage::SecretText& text) {
  return guarded("Copy", [&] { session_->copy(text); });
}

// session::Host

void VaultSession::post(std::function<void()> task) {
  // Queued even when called on this object's own thread, so a task never runs inside post(). Tasks
  // still waiting when this object is destroyed are dropped by Qt.
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

// Starting a timer that already runs restarts it with the new time.
void VaultSession::start_timer(session::Timer timer, std::chrono::milliseconds after) {
  timers_[static_cast<std::size_t>(timer)]->start(after);
}

void VaultSession::stop_timer(session::Timer timer) {
  timers_[static_cast<std::size_t>(timer)]->stop();
}

void VaultSession::put_on_clipboard(const storage::SecretText& text) {
  // The temporary lives until the end of the statement, so it is wiped as soon as the call
  // returns.
  desktop_.put_secret_on_clipboard(PlainCopy(text).text());
}

void VaultSession::clear_clipboard_holding(const storage::SecretText& text) {
  desktop_.clear_clipboard_holding(PlainCopy(text).text());
}

// session::Listener

void VaultSession::state_changed(session::State state) {
  // A change under way holds the controls that would start another; key
  // derivation holds the whole window (the window's part).
  const bool changing = state == session::State::busy;
  for (const QPointer<QWidget>& control : held_) {
    if (control) {
      control->setEnabled(!changing);
    }
  }
  emit state_shown(state);
}

void VaultSession::opened(const std::string& note, std::optional<session::Draft> draft) {
  watch_folder();
  // An empty id makes rebind() select the first row of the vault just opened.
  selected_id_.clear();
  rebind();
  emit vault_opened(text_of(note), draft);
}

void VaultSession::locked(session::LockReason reason) {
  // What the lock dropped never ends.
  requests_.clear();
  // "Check the vault file" is not in the list: it needs no password, and its callback still runs
  // after a lock.
  for (const char* what : kLockDrops) {
    jobs_.erase(what);
  }
  filter_.clear();
  table_->set_filter(nullptr, filter_);
  selected_id_.clear();
  rebind();
  emit vault_locked(reason);
}

void VaultSession::entries_changed() {
  watch_folder();
  rebind();
}

void VaultSession::done(std::uint64_t ticket, const session::Request& request,
                        session::Outcome& outcome, std::exception_ptr error) {
  const auto found = requests_.find(ticket);
  Then then;
  if (found != requests_.end()) {
    // Taken out of the map before it runs, so that `then` may submit another request, or lock and
    // so empty requests_, without destroying itself under way.
    then = std::move(found->second);
    requests_.erase(found);
  }
  guarded(session::name(request), [&] {
    // Rethrown inside the boundary, so a failure shows under the request's name and `then` is
    // skipped. That also holds for a ticket no longer in the map.
    if (error) {
      std::rethrow_exception(error);
    }
    if (then) {
      then(outcome);
    }
  });
}

void VaultSession::finished(const char* what, std::exception_ptr error) {
  const auto found = jobs_.find(std::string_view(what));
  // A queue stays in the map once emptied, so being found is not enough: after one finished
  // "Unlock", the entry is there with nothing in it.
  if (found == jobs_.end() || found->second.empty()) {
    // Nobody waits for it (a reading of the file): a failure is told here.
    guarded(what, [&] { rethrow_if_failed(error); });
    return;
  }
  // Popped before it runs, as `done` may start the same job again and push onto this queue.
  const Done done = std::move(found->second.front());
  found->second.pop_front();
  done(error);
}

void VaultSession::waiting(const char* what, const std::filesystem::path& lock) {
  emit waiting_for(what == nullptr ? QString() : text_of(vault_design::waiting(what, lock)));
}

void VaultSession::copies_merged(const std::string& note) { emit merged(text_of(note)); }

std::optional<session::Draft> VaultSession::draft() {
  return draft_source_ ? draft_source_() : std::nullopt;
}

void VaultSession::rebind() {
  // Emptied here, so that an entry that is gone leaves no id behind and selected() gives null.
  const std::string id = std::exchange(selected_id_, std::string());
  const storage::Entries* entries = unlocked() ? &session_->entries() : nullptr;
  rebinding_ = true;
  table_->show_entries(entries);
  // Has to be false again before select(), whose selection change is what sets selected_id_.
  rebinding_ = false;
  // The reset cleared the selection: the same entry again, where it is
  // shown. When it is gone, no other entry takes its place, so that nobody
  // copies another entry's secret by mistake; with none selected before, the
  // first row is, as on a list just shown.
  if (id.empty() || table_->row_of(id) >= 0) {
    select(id);
  }
  emit entries_shown();
}

const storage::Entry* VaultSession::selected() const {
  if (!unlocked() || selected_id_.empty()) {
    return nullptr;
  }
  return storage::find_id(session_->entries(), selected_id_);
}

// Example: with five rows, an unknown id gives row -1 and then row 0; with no rows it stays -1 and
// the selection is cleared.
void VaultSession::select(const std::string& id) {
  int row = id.empty() ? -1 : table_->row_of(id);
  if (row < 0 && table_->rowCount() > 0) {
    row = 0;
  }
  if (row < 0) {
    selection_->clearSelection();
    // Cleared by hand, because clearSelection() signals nothing when nothing was selected.
    selected_id_.clear();
    return;
  }
  // Whole rows, as selectedRows() counts only rows selected in every column.
  selection_->select(table_->index(row, 0),
                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Moves the keyboard's place to the row too, without touching the selection.
  selection_->setCurrentIndex(table_->index(row, 0), QItemSelectionModel::NoUpdate);
}

void VaultSession::set_filter(const std::string& filter) {
  filter_ = filter;
  const std::string id = selected_id_;
  rebinding_ = true;
  table_->set_filter(unlocked() ? &session_->entries() : nullptr, filter_);
  rebinding_ = false;
  // Unlike rebind(), an entry the filter hides gives way to the first row shown.
  select(id);
}

}  // namespace vorlask::app
