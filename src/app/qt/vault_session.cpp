#include "app/qt/vault_session.h"

#include <QApplication>
#include <QFile>
#include <QFileSystemWatcher>
#include <QItemSelectionModel>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <iostream>
#include <system_error>
#include <utility>
#include <vector>

#include "app/qt/vault_widgets.h"
#include "common/action.h"
#include "common/secret.h"
#include "session/edits.h"
#include "session/timeouts.h"

namespace vorlask::app {
namespace {

// A plain copy of a secret for the desktop's interface, which takes
// std::string; wiped when it goes.
class PlainCopy {
 public:
  explicit PlainCopy(std::string_view text) : text_(text) {}
  ~PlainCopy() {
    text_.resize(text_.capacity());
    wipe(text_.data(), text_.size());
  }
  PlainCopy(const PlainCopy&) = delete;
  PlainCopy& operator=(const PlainCopy&) = delete;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

const storage::Document kNoDocument;

// Runs `job` on a thread of its own, then `done` on `context`'s thread with
// what `job` threw; the thread deletes itself after that.
QThread* start_thread(QObject* context, std::function<void()> job,
                      std::function<void(std::exception_ptr)> done) {
  auto error = std::make_shared<std::exception_ptr>();
  QThread* thread = QThread::create([job = std::move(job), error] {
    try {
      job();
    } catch (...) {
      *error = std::current_exception();
    }
  });
  QObject::connect(thread, &QThread::finished, context, [thread, error, done = std::move(done)] {
    thread->deleteLater();
    done(*error);
  });
  thread->start();
  return thread;
}

}  // namespace

struct VaultSession::Reading {
  QThread* thread = nullptr;
  // Written by the thread, read once it has finished.
  std::shared_ptr<storage::Refreshed> found = std::make_shared<storage::Refreshed>();
  std::exception_ptr error;
  std::uint64_t serial = 0;  // which refresh: the end of an earlier one is ignored
};

VaultSession::VaultSession(QWidget* window)
    : QObject(window),
      window_(window),
      desktop_(window),
      table_(new EntryTable(this)),
      selection_(new QItemSelectionModel(table_, this)),
      clipboard_timer_(new QTimer(this)),
      idle_timer_(new QTimer(this)),
      disk_timer_(new QTimer(this)),
      watcher_(new QFileSystemWatcher(this)) {
  connect(selection_, &QItemSelectionModel::selectionChanged, this, [this] {
    if (!rebinding_) {
      const QModelIndexList rows = selection_->selectedRows();
      selected_id_ = rows.isEmpty() ? std::string() : table_->id_at(rows.first().row());
    }
  });
  // A new sort order moves the rows under the selection: it follows its entry.
  connect(table_, &QAbstractItemModel::layoutChanged, this, [this] {
    if (!selected_id_.empty()) {
      select(selected_id_);
    }
  });

  desktop_.set_box_palette(vault_palette(window->palette()));

  clipboard_timer_->setSingleShot(true);
  clipboard_timer_->setInterval(session::clipboard_lifetime());
  connect(clipboard_timer_, &QTimer::timeout, this, [this] { forget_clipboard(); });

  idle_timer_->setSingleShot(true);
  idle_timer_->setInterval(session::idle_lock_after());
  connect(idle_timer_, &QTimer::timeout, this, [this] {
    if (worker_ != nullptr) {
      idle_timer_->start();  // a change in progress ends first
    } else {
      lock();
    }
  });

  // A save renames a new file over the vault: the folder changes, and often
  // several times in a row, so changes are taken together.
  disk_timer_->setSingleShot(true);
  disk_timer_->setInterval(100);
  connect(disk_timer_, &QTimer::timeout, this, [this] { refresh(); });
  connect(watcher_, &QFileSystemWatcher::directoryChanged, disk_timer_,
          qOverload<>(&QTimer::start));
  connect(watcher_, &QFileSystemWatcher::fileChanged, disk_timer_, qOverload<>(&QTimer::start));

  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { forget_clipboard(); });
}

VaultSession::~VaultSession() {
  for (QThread* thread : findChildren<QThread*>(QString(), Qt::FindDirectChildrenOnly)) {
    thread->wait();
  }
  // Threads whose end the event loop has not delivered yet.
  if (worker_ != nullptr) {
    worker_->wait();
    delete worker_;
  }
  if (reading_) {
    reading_->thread->wait();
    delete reading_->thread;
  }
  forget_clipboard();
}

bool VaultSession::guarded(const char* what, const std::function<void()>& action) {
  return run_guarded(what, action, std::cerr, desktop_);
}

bool VaultSession::guarded_told(const char* what, const std::function<void()>& action,
                                const std::string& told) {
  return run_guarded(what, action, told, std::cerr, desktop_);
}

bool VaultSession::find_vault() {
  path_ = storage::default_vault_path();
  watch_folder();
  std::error_code error;
  return std::filesystem::exists(path_, error);
}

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

void VaultSession::check_vault(Done done) {
  // Parented to the session, so that its end waits for the thread.
  QThread* thread = start_thread(
      this, [path = path_] { storage::read_sealed(path); }, std::move(done));
  thread->setParent(this);
}

void VaultSession::run_slow(std::function<void()> job, Done done) {
  settle();
  emit busy_changed(true);
  worker_ = start_thread(this, std::move(job),
                         [this, done = std::move(done)](const std::exception_ptr& error) {
                           worker_ = nullptr;
                           emit busy_changed(false);
                           done(error);
                         });
}

void VaultSession::create(const std::shared_ptr<storage::Secret>& password, Done done) {
  auto vault = std::make_shared<std::optional<storage::Vault>>();
  run_slow(
      [path = path_, password, vault] { vault->emplace(storage::create(path, password->text())); },
      [this, vault, done = std::move(done)](const std::exception_ptr& error) {
        if (!error) {
          open(*vault, QString());
        }
        done(error);
      });
}

void VaultSession::unlock(const std::shared_ptr<storage::Secret>& password, Done done) {
  auto unlocked = std::make_shared<std::optional<session::Unlocked>>();
  run_slow([path = path_, password,
            unlocked] { unlocked->emplace(session::unlock_merging(path, password->text())); },
           [this, unlocked, done = std::move(done)](const std::exception_ptr& error) {
             if (!error) {
               const std::string note =
                   session::copies_note((*unlocked)->copies, (*unlocked)->vault.path());
               std::optional<storage::Vault> vault(std::move((*unlocked)->vault));
               open(vault, text_of(note));
             }
             done(error);
           });
}

void VaultSession::open(std::optional<storage::Vault>& vault, const QString& note) {
  if (!window_->isVisible()) {
    return;  // closed meanwhile: closing locks
  }
  vault_ = std::exchange(vault, std::nullopt);
  watch_folder();
  selected_id_.clear();
  rebind();
  idle_timer_->start();
  emit opened(note);
}

void VaultSession::change_password(const std::shared_ptr<storage::Secret>& password, Done done) {
  storage::Vault* vault = &*vault_;
  run_slow([vault, password] { storage::change_password(*vault, password->text()); },
           [this, done = std::move(done)](const std::exception_ptr& error) {
             if (!window_->isVisible()) {
               lock();  // closed meanwhile
               return;
             }
             rebind();
             done(error);
           });
}

bool VaultSession::unlocked() {
  settle();
  return vault_.has_value();
}

const storage::Document& VaultSession::document() {
  settle();
  return vault_ ? vault_->document() : kNoDocument;
}

bool VaultSession::change(const char* what, const storage::Edit& edit) {
  settle();
  if (!vault_) {
    return false;
  }
  const bool changed = guarded(what, [&] { storage::change(*vault_, edit); });
  // A failed change may have read the vault again all the same.
  rebind();
  if (!changed) {
    refresh();
  }
  return changed;
}

void VaultSession::lock() {
  settle();
  forget_clipboard();
  idle_timer_->stop();
  filter_.clear();
  table_->set_filter(nullptr, filter_);
  vault_.reset();
  selected_id_.clear();
  rebind();
  emit locked();
}

void VaultSession::refresh() {
  watch_folder();
  if (worker_ != nullptr) {
    return;  // a change of our own is being written
  }
  if (reading_) {
    reread_ = true;
    return;
  }
  if (!vault_) {
    emit folder_changed();
    return;
  }
  // A hostile or huge file takes its time to read: the event loop goes on.
  reading_ = std::make_unique<Reading>();
  reading_->serial = ++readings_;
  reading_->thread = start_thread(
      this, [vault = &*vault_, found = reading_->found] { *found = storage::refresh(*vault); },
      [this, serial = reading_->serial](const std::exception_ptr& error) {
        if (reading_ && reading_->serial == serial) {
          reading_->error = error;
          finish_refresh();
        }
      });
}

void VaultSession::settle() {
  if (!reading_) {
    return;
  }
  reading_->thread->wait();
  // What it threw comes with the end the event loop delivers: taken from
  // there now.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  if (reading_) {
    finish_refresh();
  }
}

void VaultSession::finish_refresh() {
  const std::unique_ptr<Reading> reading = std::move(reading_);
  if (reading->error) {
    guarded("Read the vault", [&] { std::rethrow_exception(reading->error); });
  } else if (*reading->found == storage::Refreshed::password_changed) {
    lock();
    emit password_changed_elsewhere();
  } else if (*reading->found == storage::Refreshed::reloaded) {
    rebind();
  }
  if (std::exchange(reread_, false)) {
    disk_timer_->start();
  }
}

void VaultSession::rebind() {
  const std::string id = std::exchange(selected_id_, std::string());
  rebinding_ = true;
  table_->show_entries(vault_ ? &vault_->entries() : nullptr);
  rebinding_ = false;
  // The reset cleared the selection: the same entry again, where it is
  // shown. When it is gone, no other entry takes its place, so that nobody
  // copies another entry's secret by mistake; with none selected before, the
  // first row is, as on a list just shown.
  if (id.empty() || table_->row_of(id) >= 0) {
    select(id);
  }
  emit entries_changed();
}

const storage::Entry* VaultSession::selected() {
  settle();
  if (!vault_ || selected_id_.empty()) {
    return nullptr;
  }
  return storage::find_id(vault_->entries(), selected_id_);
}

void VaultSession::select(const std::string& id) {
  int row = id.empty() ? -1 : table_->row_of(id);
  if (row < 0 && table_->rowCount() > 0) {
    row = 0;
  }
  if (row < 0) {
    selection_->clearSelection();
    selected_id_.clear();
    return;
  }
  selection_->select(table_->index(row, 0),
                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  selection_->setCurrentIndex(table_->index(row, 0), QItemSelectionModel::NoUpdate);
}

void VaultSession::set_filter(const std::string& filter) {
  settle();
  filter_ = filter;
  const std::string id = selected_id_;
  rebinding_ = true;
  table_->set_filter(vault_ ? &vault_->entries() : nullptr, filter_);
  rebinding_ = false;
  select(id);
}

bool VaultSession::copy(const storage::SecretText& text) {
  if (!guarded("Copy", [&] { desktop_.put_secret_on_clipboard(PlainCopy(text).text()); })) {
    return false;
  }
  copied_ = storage::Secret(text);
  clipboard_timer_->start();
  return true;
}

void VaultSession::forget_clipboard() {
  clipboard_timer_->stop();
  if (!copied_.text().empty()) {
    desktop_.clear_clipboard_holding(PlainCopy(copied_.text()).text());
  }
  copied_ = storage::Secret();
}

void VaultSession::touch() {
  if (vault_) {
    idle_timer_->start();
  }
}

}  // namespace vorlask::app
