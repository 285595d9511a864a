/*
 * Connects the platform-neutral session to one Win32 window, giving it a task queue, timers and
 * the clipboard and passing its news to the window's callbacks. Tasks may be posted from other
 * threads; they wait under a mutex until a private message reaches handle(), which runs them on
 * the window's thread. handle() must therefore get the window's messages, including WM_TIMER. The
 * session doesn't exist until find_vault() has been called, so queries before that answer with
 * empty or false. A repeating timer compares stamps of the vault file and its folder to notice
 * changes made outside.
 */
#include "app/win32/vault_session.h"

#include <iostream>

#include "app/vault_design.h"
#include "common/action.h"
#include "common/error.h"
#include "common/win32.h"
#include "session/timeouts.h"
#include "storage/vault.h"

namespace vorlask::app {
namespace {

// The messages the session takes: tasks are queued (the message carries
// nothing), and its timers.
constexpr UINT kRunTasks = WM_APP + 1;
// These ids share one window with the timers the window sets itself, such as kCodeTimer. They must
// all differ, since handle() sees WM_TIMER first and keeps what it recognises.
constexpr UINT_PTR kIdleTimer = 1;
constexpr UINT_PTR kClipboardTimer = 2;
constexpr UINT_PTR kNoticeTimer = 3;
constexpr UINT_PTR kFileTimer = 4;
// How often the vault file is looked at for another program's changes.
constexpr UINT kFileLookMilliseconds = 1000;

// handle() goes through the same mapping to find which timer a message belongs to, so each timer
// needs an id of its own.
UINT_PTR timer_id(session::Timer timer) {
  switch (timer) {
    case session::Timer::idle:
      return kIdleTimer;
    case session::Timer::clipboard:
      return kClipboardTimer;
    case session::Timer::notice:
      break;
  }
  return kNoticeTimer;
}

// Lets document() and entries() return a reference before there is a session.
const storage::Document kNoDocument;

}  // namespace

Win32VaultSession::Win32VaultSession(HWND window, Win32Desktop& desktop, Callbacks callbacks)
    : window_(window), desktop_(desktop), callbacks_(std::move(callbacks)) {
  SetTimer(window_, kFileTimer, kFileLookMilliseconds, nullptr);
}

Win32VaultSession::~Win32VaultSession() {
  KillTimer(window_, kFileTimer);
  // Ended here and not with the members, while this object is still a complete host and listener:
  // the session can call back into it as it ends.
  session_.reset();
}

bool Win32VaultSession::handle(UINT message, WPARAM wparam) {
  if (message == kRunTasks) {
    run_tasks();
    return true;
  }
  if (message != WM_TIMER) {
    return false;
  }
  if (wparam == kFileTimer) {
    look_at_file();
    return true;
  }
  for (const session::Timer timer :
       {session::Timer::idle, session::Timer::clipboard, session::Timer::notice}) {
    if (wparam == timer_id(timer)) {
      // Killed before fired(), so that a timer the session starts again in there survives. Win32
      // timers otherwise repeat.
      KillTimer(window_, wparam);  // the session's timers run out once
      if (session_) {
        session_->fired(timer);
      }
      return true;
    }
  }
  return false;
}

void Win32VaultSession::run_tasks() {
  std::deque<std::function<void()>> due;
  {
    const std::lock_guard<std::mutex> hold(tasks_mutex_);
    // The tasks are taken out under the lock but run without it. A task that posts another would
    // otherwise lock the same mutex twice; now its task lands in the emptied queue and gets a
    // message of its own.
    due.swap(tasks_);
  }
  for (const std::function<void()>& task : due) {
    task();
  }
}

void Win32VaultSession::post(std::function<void()> task) {
  bool first = false;
  {
    const std::lock_guard<std::mutex> hold(tasks_mutex_);
    // Three tasks posted before the window gets round to them make one message: the first finds
    // the queue empty, the other two don't.
    first = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  // One message runs every task queued before it is handled.
  if (first) {
    PostMessageW(window_, kRunTasks, 0, 0);
  }
}

void Win32VaultSession::start_timer(session::Timer timer, std::chrono::milliseconds after) {
  SetTimer(window_, timer_id(timer), static_cast<UINT>(after.count()), nullptr);
}

void Win32VaultSession::stop_timer(session::Timer timer) { KillTimer(window_, timer_id(timer)); }

void Win32VaultSession::put_on_clipboard(const storage::SecretText& text) {
  clipboard_sequence_ = desktop_.put_secret(text);
}

void Win32VaultSession::clear_clipboard_holding(const storage::SecretText&) {
  // The text isn't compared: the number kept by put_on_clipboard() tells whose content it is.
  // Exchanging it for 0 forgets it, so a second call no longer refers to the same secret.
  win32::empty_clipboard_if_still(std::exchange(clipboard_sequence_, 0), window_);
}

bool Win32VaultSession::guarded(const char* what, const std::function<void()>& action) {
  return run_guarded(what, action, std::cerr, desktop_, vault_design::kFailureBox);
}

bool Win32VaultSession::guarded_told(const char* what, const std::function<void()>& action,
                                     const std::string& told) {
  return run_guarded(what, action, told, std::cerr, desktop_, vault_design::kFailureBox);
}

bool Win32VaultSession::reported(const char* what, const std::exception_ptr& error) {
  // Rethrowing inside guarded() gives an error carried over from elsewhere the same box as one
  // thrown on the spot.
  return !error || guarded(what, [&] { rethrow_if_failed(error); });
}

bool Win32VaultSession::find_vault() {
  // The place is the same all the program's life: one session keeps it.
  if (!session_) {
    // If this throws, session_ stays empty and the next call tries again.
    path_ = storage::default_vault_path();
    session_ = std::make_unique<session::Session>(
        path_, *this, *this,
        session::Timeouts{session::clipboard_lifetime(), session::idle_lock_after()});
  }
  seen_file_ = stamp(path_);
  return seen_file_.has_value();
}

bool Win32VaultSession::busy() const {
  return session_ && (session_->state() == session::State::busy ||
                      session_->state() == session::State::unlocking);
}

const storage::Document& Win32VaultSession::document() const {
  return session_ ? session_->document() : kNoDocument;
}

const storage::Entries& Win32VaultSession::entries() const { return document().entries; }

bool Win32VaultSession::copy(const storage::SecretText& text) {
  return session_ && guarded("Copy", [&] { session_->copy(text); });
}

void Win32VaultSession::opened(const std::string& note, std::optional<session::Draft> draft) {
  // What the file is now was read as it opened.
  seen_file_ = stamp(path_);
  seen_folder_ = stamp(path_.parent_path());
  callbacks_.opened(note, std::move(draft));
}

// Size and last write time, or nothing when the path can't be read. Comparing the optionals thus
// also shows a file that appeared or vanished.
Win32VaultSession::Stamp Win32VaultSession::stamp(const std::filesystem::path& path) const {
  WIN32_FILE_ATTRIBUTE_DATA found{};
  if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &found)) {
    return std::nullopt;
  }
  const auto join = [](DWORD high, DWORD low) {
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined. A high part of 1
    // and a low part of 5 give 4294967301.
    return (static_cast<std::uint64_t>(high) << 32) | low;
  };
  return std::pair(join(found.nFileSizeHigh, found.nFileSizeLow),
                   join(found.ftLastWriteTime.dwHighDateTime, found.ftLastWriteTime.dwLowDateTime));
}

void Win32VaultSession::look_at_file() {
  if (!session_ || session_->state() == session::State::unlocking) {
    return;  // the vault is being made or opened: looked at once it is
  }
  const Stamp file = stamp(path_);
  const Stamp folder = stamp(path_.parent_path());
  const bool file_changed = file != seen_file_;
  const bool folder_changed = folder != seen_folder_;
  // Remembered before anyone is told, so each difference is reported once. The early return above
  // leaves the old stamps, and a change made during unlocking is still found later unless opened()
  // takes new ones.
  seen_file_ = file;
  seen_folder_ = folder;
  if (session_->unlocked()) {
    if (file_changed || folder_changed) {
      session_->file_changed();
    }
  } else if (file_changed) {
    callbacks_.file_changed();
  }
}

}  // namespace vorlask::app
