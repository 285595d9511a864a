#include "app/win32/vault_session.h"

#include <iostream>
#include <utility>
#include <vector>

#include "common/action.h"
#include "common/error.h"
#include "common/secret_win32.h"
#include "common/win32.h"
#include "session/edits.h"
#include "session/timeouts.h"

namespace vorlask::app {
namespace {

// The messages the session takes: a thread's end (its job's number in
// wparam), and its timers.
constexpr UINT kJobDone = WM_APP + 1;
constexpr UINT_PTR kClipboardTimer = 1;
constexpr UINT_PTR kIdleTimer = 2;
constexpr UINT_PTR kFileTimer = 3;
// How often the vault file is looked at for another program's changes.
constexpr UINT kFileLookMilliseconds = 1000;

const storage::Document kNoDocument;

UINT milliseconds(std::chrono::milliseconds duration) {
  return static_cast<UINT>(duration.count());
}

}  // namespace

Win32VaultSession::Win32VaultSession(HWND window, Win32Desktop& desktop, Listener listener)
    : window_(window), desktop_(desktop), listener_(std::move(listener)) {
  SetTimer(window_, kFileTimer, kFileLookMilliseconds, nullptr);
}

Win32VaultSession::~Win32VaultSession() {
  for (auto& [number, job] : jobs_) {
    job.thread.join();
  }
  forget_clipboard();
}

bool Win32VaultSession::handle(UINT message, WPARAM wparam) {
  if (message == kJobDone) {
    const auto found = jobs_.find(static_cast<unsigned>(wparam));
    if (found != jobs_.end()) {
      found->second.thread.join();
      const std::exception_ptr error = found->second.error;
      const Done done = std::move(found->second.done);
      jobs_.erase(found);
      done(error);
    }
    return true;
  }
  if (message != WM_TIMER) {
    return false;
  }
  switch (wparam) {
    case kClipboardTimer:
      forget_clipboard();
      return true;
    case kIdleTimer:
      if (busy_) {
        touch();  // a change in progress ends first
      } else {
        lock();
      }
      return true;
    case kFileTimer:
      look_at_file();
      return true;
    default:
      return false;
  }
}

bool Win32VaultSession::guarded(const char* what, const std::function<void()>& action) {
  return run_guarded(what, action, std::cerr, desktop_);
}

bool Win32VaultSession::guarded_told(const char* what, const std::function<void()>& action,
                                     const std::string& told) {
  return run_guarded(what, action, told, std::cerr, desktop_);
}

bool Win32VaultSession::find_vault() {
  path_ = storage::default_vault_path();
  seen_ = stamp();
  return seen_.has_value();
}

void Win32VaultSession::check_vault(Done done) {
  start([path = path_] { storage::read_sealed(path); }, std::move(done));
}

void Win32VaultSession::start(std::function<void()> job, Done done) {
  const unsigned number = next_job_++;
  Job& started = jobs_[number];
  started.done = std::move(done);
  // The map's nodes stay where they are: the thread writes its own error.
  started.thread =
      std::thread([job = std::move(job), &error = started.error, window = window_, number] {
        try {
          job();
        } catch (...) {
          error = std::current_exception();
        }
        PostMessageW(window, kJobDone, number, 0);
      });
}

void Win32VaultSession::run_slow(std::function<void()> job, Done done) {
  busy_ = true;
  listener_.busy_changed(true);
  start(std::move(job), [this, done = std::move(done)](const std::exception_ptr& error) {
    busy_ = false;
    listener_.busy_changed(false);
    done(error);
  });
}

void Win32VaultSession::create(const std::shared_ptr<storage::Secret>& password, Done done) {
  auto vault = std::make_shared<std::optional<storage::Vault>>();
  run_slow(
      [path = path_, password, vault] { vault->emplace(storage::create(path, password->text())); },
      [this, vault, done = std::move(done)](const std::exception_ptr& error) {
        if (!error) {
          open(*vault, {});
        }
        done(error);
      });
}

void Win32VaultSession::unlock(const std::shared_ptr<storage::Secret>& password, Done done) {
  auto unlocked = std::make_shared<std::optional<session::Unlocked>>();
  run_slow([path = path_, password,
            unlocked] { unlocked->emplace(session::unlock_merging(path, password->text())); },
           [this, unlocked, done = std::move(done)](const std::exception_ptr& error) {
             if (!error) {
               const std::string note =
                   session::copies_note((*unlocked)->copies, (*unlocked)->vault.path());
               std::optional<storage::Vault> vault(std::move((*unlocked)->vault));
               open(vault, note);
             }
             done(error);
           });
}

void Win32VaultSession::open(std::optional<storage::Vault>& vault, const std::string& note) {
  if (!IsWindowVisible(window_)) {
    return;  // closed meanwhile: closing locks
  }
  vault_ = std::exchange(vault, std::nullopt);
  seen_ = stamp();
  touch();
  listener_.opened(note);
}

void Win32VaultSession::change_password(const std::shared_ptr<storage::Secret>& password,
                                        Done done) {
  storage::Vault* vault = &*vault_;
  run_slow([vault, password] { storage::change_password(*vault, password->text()); },
           [this, done = std::move(done)](const std::exception_ptr& error) {
             seen_ = stamp();
             if (!IsWindowVisible(window_)) {
               lock();  // closed meanwhile
               return;
             }
             done(error);
           });
}

const storage::Document& Win32VaultSession::document() const {
  return vault_ ? vault_->document() : kNoDocument;
}

bool Win32VaultSession::change(const char* what, const storage::Edit& edit) {
  if (!vault_ || busy_) {
    return false;
  }
  const bool changed = guarded(what, [&] { storage::change(*vault_, edit); });
  // A failed change may have read the vault again all the same.
  seen_ = stamp();
  listener_.entries_changed();
  return changed;
}

void Win32VaultSession::lock() {
  forget_clipboard();
  KillTimer(window_, kIdleTimer);
  vault_.reset();
  listener_.locked();
}

void Win32VaultSession::touch() {
  if (vault_) {
    SetTimer(window_, kIdleTimer, milliseconds(session::idle_lock_after()), nullptr);
  }
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> Win32VaultSession::stamp() const {
  WIN32_FILE_ATTRIBUTE_DATA found{};
  if (path_.empty() || !GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &found)) {
    return std::nullopt;
  }
  const auto join = [](DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  };
  return std::pair(join(found.nFileSizeHigh, found.nFileSizeLow),
                   join(found.ftLastWriteTime.dwHighDateTime, found.ftLastWriteTime.dwLowDateTime));
}

void Win32VaultSession::look_at_file() {
  if (busy_ || path_.empty()) {
    return;  // a change of our own is being written
  }
  const auto now = stamp();
  if (now == seen_) {
    return;
  }
  seen_ = now;
  if (!vault_) {
    listener_.file_changed();
    return;
  }
  storage::Refreshed found = storage::Refreshed::unchanged;
  if (!guarded("Read the vault", [&] { found = storage::refresh(*vault_); })) {
    return;
  }
  if (found == storage::Refreshed::password_changed) {
    lock();
    listener_.password_changed_elsewhere();
  } else if (found == storage::Refreshed::reloaded) {
    listener_.entries_changed();
  }
}

bool Win32VaultSession::copy(const storage::SecretText& text) {
  constexpr const char* kWhere = "Win32VaultSession::copy";
  const bool copied = guarded("Copy", [&] {
    SecretWide wide = utf16_secret(text);
    const WipeWide wipe(wide);
    {
      const win32::OpenedClipboard clipboard(window_);
      if (!clipboard.is_open()) {
        throw PlatformError(kWhere, "the clipboard could not be reached: " +
                                        win32::system_message(clipboard.error()));
      }
      win32::put_secret_text(wide.data(), wide.size(), kWhere);
    }
    clipboard_sequence_ = GetClipboardSequenceNumber();
  });
  if (copied) {
    SetTimer(window_, kClipboardTimer, milliseconds(session::clipboard_lifetime()), nullptr);
  }
  return copied;
}

void Win32VaultSession::forget_clipboard() {
  KillTimer(window_, kClipboardTimer);
  win32::empty_clipboard_if_still(std::exchange(clipboard_sequence_, 0), window_);
}

}  // namespace vorlask::app
