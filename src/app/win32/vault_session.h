// The Win32 side of the vault window's session (session/session.h): the
// event loop's tasks, timers and clipboard that the session asks for, the
// watch on the vault file, and what the session tells, handed on to the
// window's callbacks. The vault itself is the session's; its tasks and
// timers arrive as messages to the window, which hands them to handle().
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/win32/win32_desktop.h"
#include "session/session.h"

namespace vorlask::app {

class Win32VaultSession : public session::Host, public session::Listener {
 public:
  // What the window hears of the vault: session::Listener's calls.
  struct Callbacks {
    std::function<void(session::State state)> state_changed;
    std::function<void(const std::string& note, std::optional<session::Draft> draft)> opened;
    std::function<void(session::LockReason reason)> locked;
    std::function<void()> entries_changed;
    std::function<void(std::uint64_t ticket, const session::Request& request,
                       session::Outcome& outcome, std::exception_ptr error)>
        done;
    std::function<void(const char* what, std::exception_ptr error)> finished;
    std::function<void(const char* what, const std::filesystem::path& lock)> waiting;
    std::function<void(const std::string& note)> copies_merged;
    std::function<std::optional<session::Draft>()> draft;
    // The vault file came or went while no vault was open.
    std::function<void()> file_changed;
  };

  // Boxes that report failures show over `window`, whose messages handle()
  // takes; `desktop` is the window's.
  Win32VaultSession(HWND window, Win32Desktop& desktop, Callbacks callbacks);
  // Ends the session (its work under way first), and clears the clipboard's
  // secret.
  ~Win32VaultSession() override;
  Win32VaultSession(const Win32VaultSession&) = delete;
  Win32VaultSession& operator=(const Win32VaultSession&) = delete;

  // Takes the task and timer messages of the session: returns whether
  // `message` was one.
  bool handle(UINT message, WPARAM wparam);

  // Runs `action` inside the failure boundary; a failure shows a box saying
  // what failed. Returns whether it succeeded.
  bool guarded(const char* what, const std::function<void()>& action);
  // As guarded(), the box saying `told` instead.
  bool guarded_told(const char* what, const std::function<void()>& action, const std::string& told);
  // Reports `error`, when there is one, as guarded() reports a failure;
  // returns whether there was none.
  bool reported(const char* what, const std::exception_ptr& error);

  // Finds the vault's place and starts its session there, the first time;
  // returns whether a vault file is there. Throws VaultFileError when there
  // is no place.
  bool find_vault();
  const std::filesystem::path& path() const { return path_; }
  // The session, once find_vault() started it.
  session::Session& vault() { return *session_; }
  const session::Session& vault() const { return *session_; }
  bool started() const { return session_ != nullptr; }
  bool unlocked() const { return session_ && session_->unlocked(); }
  // Whether the vault key is being derived or a change is under way.
  bool busy() const;
  const storage::Entries& entries() const;
  const storage::Document& document() const;

  // Puts `text` on the clipboard through the session, inside the failure
  // boundary; returns whether it did.
  bool copy(const storage::SecretText& text);

  // session::Host
  void post(std::function<void()> task) override;
  void start_timer(session::Timer timer, std::chrono::milliseconds after) override;
  void stop_timer(session::Timer timer) override;
  void put_on_clipboard(const storage::SecretText& text) override;
  void clear_clipboard_holding(const storage::SecretText& text) override;

  // session::Listener
  void state_changed(session::State state) override { callbacks_.state_changed(state); }
  void opened(const std::string& note, std::optional<session::Draft> draft) override;
  void locked(session::LockReason reason) override { callbacks_.locked(reason); }
  void entries_changed() override { callbacks_.entries_changed(); }
  void done(std::uint64_t ticket, const session::Request& request, session::Outcome& outcome,
            std::exception_ptr error) override {
    callbacks_.done(ticket, request, outcome, std::move(error));
  }
  void finished(const char* what, std::exception_ptr error) override {
    callbacks_.finished(what, std::move(error));
  }
  void waiting(const char* what, const std::filesystem::path& lock) override {
    callbacks_.waiting(what, lock);
  }
  void copies_merged(const std::string& note) override { callbacks_.copies_merged(note); }
  std::optional<session::Draft> draft() override { return callbacks_.draft(); }

 private:
  // What the vault file and its folder are now: their sizes and times.
  using Stamp = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  Stamp stamp(const std::filesystem::path& path) const;
  // Tells the session, or the window while no vault is open, when the vault
  // file or (while it is open) its folder, where sync tools leave conflict
  // copies, changed since the last look.
  void look_at_file();
  void run_tasks();

  HWND window_;
  Win32Desktop& desktop_;
  Callbacks callbacks_;
  std::filesystem::path path_;
  Stamp seen_file_;
  Stamp seen_folder_;
  DWORD clipboard_sequence_ = 0;  // once our secret was on it; 0 when none is
  // Tasks posted from any thread, run on the window's by its private message.
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  // Last: it ends first, while what its worker posts can still be queued.
  std::unique_ptr<session::Session> session_;
};

}  // namespace vorlask::app
