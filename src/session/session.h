// The one owner of an unlocked vault, for every front end: its life (locked,
// unlocking, unlocked, busy; the idle lock; the clipboard's secret; reading
// the file again when it changes on disk; merging the sync conflict copies
// beside it, also those that arrive while it is unlocked) and every user
// action on it, as a request (session/actions.h) and its outcome.
//
// The vault itself lives on the session's worker thread, which runs key
// derivation, every request and every reading of the file in turn, so that
// a change waiting for another program's lock, or a report over 100,000
// entries, never holds up the front end's event loop. The front end sees the
// entries as last read (document()), which the worker hands over whole once
// it is done with them.
//
// Thread safety: every member function, and every call to the Listener, is
// on the front end's event-loop thread (the thread that made the session),
// except Host::post(), which the worker calls too.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "session/actions.h"
#include "session/draft.h"
#include "storage/entries.h"
#include "storage/sync.h"

namespace vorlask::session {

enum class State {
  locked,     // no vault key in memory
  unlocking,  // key derivation for create(), unlock() or change_password()
  unlocked,
  busy,  // unlocked, with a request or a reading of the file under way
};

// The timers a session keeps; the host runs them.
enum class Timer {
  idle,       // no input for idle_lock_after: lock
  clipboard,  // the copied secret's lifetime is over: clear it
  notice,     // a second into slow work: say what it waits for
};

// Why the vault was locked.
enum class LockReason {
  user,              // lock(); the front end asked about unsaved work first
  idle,              // no input for the idle time; a draft was kept, if any
  password_changed,  // the master password was changed elsewhere; a draft was kept
};

// What the front end's event loop does for the session.
class Host {
 public:
  virtual ~Host() = default;
  // Runs `task` on the event-loop thread, in the order posted. Any thread.
  virtual void post(std::function<void()> task) = 0;
  // Calls Session::fired(timer) on the event-loop thread once `after` has
  // passed; starting a running timer starts it again.
  virtual void start_timer(Timer timer, std::chrono::milliseconds after) = 0;
  virtual void stop_timer(Timer timer) = 0;
  // Puts `text` on the clipboard, marked as a secret for clipboard
  // histories. Throws PlatformError when it can't.
  virtual void put_on_clipboard(const storage::SecretText& text) = 0;
  // Empties the clipboard if it still holds what put_on_clipboard() put
  // there, `text`; what the user copied since stays.
  virtual void clear_clipboard_holding(const storage::SecretText& text) = 0;
};

// What the front end hears of the vault.
class Listener {
 public:
  virtual ~Listener() = default;
  virtual void state_changed(State state) = 0;
  // The vault was made or unlocked. `note` tells what became of sync
  // conflict copies ("" for none); `draft` is the typing that a lock which
  // could not ask kept, for the editor to open on.
  virtual void opened(const std::string& note, std::optional<Draft> draft) = 0;
  virtual void locked(LockReason reason) = 0;
  // The entries changed: a request, another program's save, a merged copy.
  virtual void entries_changed() = 0;
  // The outcome of the request that submit() numbered `ticket`. `error` is
  // what it threw (`outcome` is empty then): the front end reports it.
  virtual void done(std::uint64_t ticket, const Request& request, Outcome& outcome,
                    std::exception_ptr error) = 0;
  // What create(), unlock(), change_password() or check_file() threw, or
  // null when it succeeded. `what` names it as the failure boxes do.
  virtual void finished(const char* what, std::exception_ptr error) = 0;
  // Slow work has gone on for a second: `what` names it, `lock` is the lock
  // file it waits for when another program holds it (else empty). Called
  // again with an empty `what` when the work ends.
  virtual void waiting(const char* what, const std::filesystem::path& lock) = 0;
  // Sync conflict copies were merged while the vault was unlocked: what
  // became of them, as sentences.
  virtual void copies_merged(const std::string& note) = 0;
  // The editor's unsaved typing, asked before a lock that can't ask the
  // user; none when there is none.
  virtual std::optional<Draft> draft() = 0;
};

struct Timeouts {
  std::chrono::milliseconds clipboard;
  std::chrono::milliseconds idle;
  std::chrono::milliseconds notice = std::chrono::seconds(1);
};

class Session {
 public:
  // The vault at `path`; `host` and `listener` outlive the session. Starts
  // locked.
  Session(std::filesystem::path path, Host& host, Listener& listener, Timeouts timeouts);
  // Waits for the work under way, wipes the vault, and clears the
  // clipboard's secret.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::filesystem::path& path() const { return path_; }
  State state() const { return state_; }
  bool unlocked() const { return state_ == State::unlocked || state_ == State::busy; }
  // The entries and the trash as last read; none when locked.
  const storage::Document& document() const;
  const storage::Entries& entries() const { return document().entries; }

  // Reads and checks the vault file without the master password;
  // finished("Check the vault file", error).
  void check_file();
  // Makes the vault, or unlocks it and merges the sync conflict copies
  // beside it; opened(), then finished().
  void create(storage::Secret password);
  void unlock(storage::Secret password);
  // Changes the master password once `current` proves to be it;
  // finished("Change master password", error): a WrongPasswordError when
  // `current` is not the master password.
  void change_password(storage::Secret current, storage::Secret next);

  // Performs `request` after the work already asked for (Generate, which
  // needs no vault, at once); done() tells its outcome under the number
  // returned. Changes make the session busy. Nothing when locked.
  std::uint64_t submit(Request request);

  // Wipes the vault key, the entries and the clipboard's secret. Work under
  // way ends first on the worker, and its outcome is dropped.
  void lock();
  // Puts `text` on the clipboard until the clipboard time runs out, the
  // vault locks or the session ends. Throws PlatformError when it can't.
  void copy(const storage::SecretText& text);
  void forget_clipboard();
  // The user is there: the idle time starts again.
  void touch();
  // The vault file or its folder changed: read it again, and merge the
  // sync conflict copies that arrived.
  void file_changed();
  // A timer ran out (Host::start_timer()).
  void fired(Timer timer);

 private:
  struct Worker;
  // Runs `job` on the worker, after the jobs given before.
  void run(std::function<void(Worker&)> job);
  // Host::post(), for tasks that are dropped once the session is gone.
  void post(std::function<void()> task);
  void set_state(State state);
  void show(std::shared_ptr<const storage::Document> document);
  void lock_for(LockReason reason, std::optional<Draft> draft);
  // The end of a job: the session's serial when it started tells whether a
  // lock came between.
  bool current(std::uint64_t serial) const { return serial == serial_; }

  std::filesystem::path path_;
  Host& host_;
  Listener& listener_;
  Timeouts timeouts_;
  State state_ = State::locked;
  std::shared_ptr<const storage::Document> shown_;
  std::uint64_t serial_ = 0;  // counts locks and unlocks
  std::uint64_t tickets_ = 0;
  int pending_ = 0;             // requests under way
  int changing_ = 0;            // the changes among them
  bool reading_ = false;        // a reading of the file is queued or under way
  bool reread_ = false;         // the file changed again meanwhile
  const char* slow_ = nullptr;  // the work the notice timer is for
  bool told_waiting_ = false;
  // The typing kept when the master password changed elsewhere, as it was:
  // a key that sealed it would open nothing any more. (The idle lock's is
  // sealed, on the worker.)
  std::optional<Draft> held_draft_;
  storage::Secret copied_;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  std::unique_ptr<Worker> worker_;
};

}  // namespace vorlask::session
