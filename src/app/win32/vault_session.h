// The unlocked vault of the Win32 vault window and everything that keeps it:
// the threads of the slow jobs, the watch on the vault file, the clipboard
// and idle timers. It alone changes the vault. Its timers and the ends of
// its threads arrive as messages to the window, which hands them to
// handle(); what it reports goes to the window's callbacks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/win32/win32_desktop.h"
#include "storage/vault.h"

namespace vorlask::app {

class Win32VaultSession {
 public:
  // What a slow job reports when it is done: what it threw, if anything.
  using Done = std::function<void(std::exception_ptr error)>;

  // What the window hears of the vault.
  struct Listener {
    std::function<void(bool busy)> busy_changed;
    // The vault was made or unlocked; the note tells what became of sync
    // conflict copies ("" for none).
    std::function<void(const std::string& note)> opened;
    std::function<void()> locked;
    // The entries changed: a change of ours or another program's.
    std::function<void()> entries_changed;
    // The master password was changed elsewhere: the vault is locked now.
    std::function<void()> password_changed_elsewhere;
    // The vault file came or went while no vault was open.
    std::function<void()> file_changed;
  };

  // Boxes that report failures show over `window`, whose messages handle()
  // takes; `desktop` is the window's.
  Win32VaultSession(HWND window, Win32Desktop& desktop, Listener listener);
  // Waits for the threads, and clears the clipboard's secret.
  ~Win32VaultSession();
  Win32VaultSession(const Win32VaultSession&) = delete;
  Win32VaultSession& operator=(const Win32VaultSession&) = delete;

  // Takes the timer and thread messages of the session: returns whether
  // `message` was one.
  bool handle(UINT message, WPARAM wparam);

  // Runs `action` inside the failure boundary; a failure shows a box saying
  // what failed. Returns whether it succeeded.
  bool guarded(const char* what, const std::function<void()>& action);
  // As guarded(), the box saying `told` instead.
  bool guarded_told(const char* what, const std::function<void()>& action, const std::string& told);

  // Finds the vault's place; returns whether a vault file is there. Throws
  // VaultFileError when there is no place.
  bool find_vault();
  const std::filesystem::path& path() const { return path_; }
  // Reads and checks the vault file on a thread, without the master
  // password; `done` gets what the reading threw.
  void check_vault(Done done);

  // The slow jobs, on a thread with busy_changed() around them. On success,
  // create() and unlock() hold the vault and call opened() before `done`;
  // unlock() merges sync conflict copies too. When the window was hidden
  // meanwhile (closing locks), the vault they opened is dropped.
  void create(const std::shared_ptr<storage::Secret>& password, Done done);
  void unlock(const std::shared_ptr<storage::Secret>& password, Done done);
  void change_password(const std::shared_ptr<storage::Secret>& password, Done done);
  bool busy() const { return busy_; }

  bool unlocked() const { return vault_.has_value(); }
  // The entries and the trash as last read; none when locked.
  const storage::Document& document() const;
  const storage::Entries& entries() const { return document().entries; }
  // Applies `edit` as one storage::change(), inside the failure boundary
  // named `what`, then calls entries_changed(). Returns whether it
  // succeeded.
  bool change(const char* what, const storage::Edit& edit);
  // Wipes the key, the entries and the clipboard's secret; calls locked().
  void lock();
  // Restarts the idle timer: the user is there.
  void touch();

  // Puts `text` on the clipboard, marked secret, until the clipboard timer
  // runs out, the vault locks or the window goes, unless something else was
  // copied since. Returns whether it did.
  bool copy(const storage::SecretText& text);
  void forget_clipboard();

 private:
  struct Job {
    std::thread thread;
    std::exception_ptr error;  // written by the thread, read once it has posted its end
    Done done;
  };
  // Runs `job` on a thread; `done` gets what it threw, on the window's
  // thread.
  void start(std::function<void()> job, Done done);
  void run_slow(std::function<void()> job, Done done);
  void open(std::optional<storage::Vault>& vault, const std::string& note);
  // What the vault file is now: its size and time, or nothing.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> stamp() const;
  // Reads the vault again when its file changed since the last look.
  void look_at_file();

  HWND window_;
  Win32Desktop& desktop_;
  Listener listener_;
  std::filesystem::path path_;
  std::optional<storage::Vault> vault_;
  bool busy_ = false;
  std::map<unsigned, Job> jobs_;
  unsigned next_job_ = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> seen_;  // stamp() at the last look
  DWORD clipboard_sequence_ = 0;  // once our secret was on it; 0 when none is
};

}  // namespace vorlask::app
