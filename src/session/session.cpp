/*
 * Runs a vault's slow work on one worker thread and tells the listener the results on the event
 * loop. run() queues a job for the worker, which alone touches the open vault; post() carries the
 * answer back, where the session's own fields are read and written without a lock. Each unlock and
 * each lock raises serial_, and an answer carrying an older serial is dropped. The event loop
 * never sees the worker's vault, only immutable snapshots of its document.
 */
#include "session/session.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "session/edits.h"
#include "storage/durable_files.h"
#include "storage/errors.h"
#include "storage/vault.h"

namespace vorlask::session {
namespace {

// document() returns a reference, so it needs an object to name while nothing is shown.
const storage::Document kNoDocument;

}  // namespace

// The worker thread and what only it touches: the vault and the password
// key. Jobs run in the order given.
struct Session::Worker {
  // Empty while the vault is locked; a job that may run after a lock tests it first.
  std::optional<storage::Vault> vault;
  storage::Secret password_key;
  // The typing that the last idle lock kept, sealed under the vault key.
  std::string sealed_draft;

  // Guards `jobs` and `stopping`, which both threads use. The vault, the key and the draft need no
  // lock, since only jobs touch them.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  // Declared last: members are built in order, and loop() may use the mutex, the condition and the
  // queue as soon as the thread starts.
  std::thread thread{[this] { loop(); }};

  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> hold(mutex);
        wake.wait(hold, [this] { return stopping || !jobs.empty(); });
        // An empty queue gets past the wait only when stopping, so what was queued before the end
        // is still run.
        if (jobs.empty()) {
          return;
        }
        // Taken out under the mutex but run after it is released, so that give() never waits for a
        // job to end.
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      // An exception leaving a job would end the program, so failures have to travel back as an
      // exception_ptr.
      job();
    }
  }

  void give(std::function<void()> job) {
    {
      const std::lock_guard<std::mutex> hold(mutex);
      jobs.push_back(std::move(job));
    }
    wake.notify_one();
  }

  // Runs what is queued, then ends.
  ~Worker() {
    {
      const std::lock_guard<std::mutex> hold(mutex);
      // Set under the mutex: otherwise it could fall between the worker's test and its sleep, and
      // the wake-up would be lost.
      stopping = true;
    }
    wake.notify_one();
    thread.join();
  }
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // The entries as they are now, for the event-loop thread.
  std::shared_ptr<const storage::Document> snapshot() const {
    // A full copy of the document, so that the event loop can go on reading it while a later job
    // changes the vault.
    return vault ? std::make_shared<const storage::Document>(vault->document()) : nullptr;
  }
};

Session::Session(std::filesystem::path path, Host& host, Listener& listener, Timeouts timeouts)
    : path_(std::move(path)),
      host_(host),
      listener_(listener),
      timeouts_(timeouts),
      worker_(std::make_unique<Worker>()) {
  // Told on the worker, after a second of waiting for another program's
  // lock.
  storage::files::set_wait_notice([this](const std::filesystem::path& lock) {
    // Posted because slow_ and told_waiting_ belong to the event loop. Without a request under way
    // there is nothing to name, and the wait goes untold.
    post([this, lock] {
      if (slow_ != nullptr) {
        told_waiting_ = true;
        listener_.waiting(slow_, lock);
      }
    });
  });
}

Session::~Session() {
  worker_.reset();  // the work queued ends first; what it posts is dropped
  alive_.reset();
  // The notice captures `this`, so it must be gone before the session is.
  storage::files::set_wait_notice({});
  forget_clipboard();
}

void Session::post(std::function<void()> task) {
  // The task captures `this`, and may come up after the session is destroyed; the weak pointer
  // then no longer locks and the task is skipped.
  host_.post([alive = std::weak_ptr<const bool>(alive_), task = std::move(task)] {
    if (alive.lock()) {
      task();
    }
  });
}

const storage::Document& Session::document() const { return shown_ ? *shown_ : kNoDocument; }

void Session::set_state(State state) {
  if (state_ != state) {
    state_ = state;
    listener_.state_changed(state);
  }
}

void Session::show(std::shared_ptr<const storage::Document> document) {
  // Replaced before the listener is told, so that document() already gives the new entries when it
  // asks.
  shown_ = std::move(document);
  listener_.entries_changed();
}

void Session::run(std::function<void(Worker&)> job) {
  // The plain pointer is good for the job's whole life, as the worker's destructor joins the
  // thread before the worker is freed.
  worker_->give([worker = worker_.get(), job = std::move(job)] { job(*worker); });
}

void Session::check_file() {
  run([this, path = path_](Worker&) {
    std::exception_ptr error;
    try {
      // Reads the file without a password and drops the result: only whether it throws matters. No
      // serial is tested, so the answer comes even if the vault was unlocked or locked meanwhile.
      storage::read_sealed(path);
    } catch (...) {
      error = std::current_exception();
    }
    post([this, error] { listener_.finished("Check the vault file", error); });
  });
}

void Session::create(storage::Secret password) {
  set_state(State::unlocking);
  // std::function needs a closure that can be copied; the shared pointer lets such copies share
  // one password instead of duplicating it. The raised serial makes answers to earlier requests
  // stale.
  run([this, path = path_, password = std::make_shared<storage::Secret>(std::move(password)),
       serial = ++serial_](Worker& worker) {
    std::exception_ptr error;
    std::shared_ptr<const storage::Document> shown;
    try {
      worker.vault.emplace(storage::create(path, password->text()));
      // The key comes from the file just written, so that it fits that file when conflict copies
      // are merged later.
      worker.password_key =
          storage::derive_password_key(password->text(), storage::read_sealed(path));
      shown = worker.snapshot();
    } catch (...) {
      error = std::current_exception();
    }
    post([this, error, shown, serial] {
      if (!current(serial)) {
        return;
      }
      if (!error) {
        set_state(State::unlocked);
        show(shown);
        host_.start_timer(Timer::idle, timeouts_.idle);
        listener_.opened("", std::nullopt);
      } else {
        set_state(State::locked);
      }
      listener_.finished("Create the vault", error);
    });
  });
}

void Session::unlock(storage::Secret password) {
  set_state(State::unlocking);
  run([this, path = path_, password = std::make_shared<storage::Secret>(std::move(password)),
       serial = ++serial_](Worker& worker) {
    std::exception_ptr error;
    std::shared_ptr<const storage::Document> shown;
    std::string note;
    std::optional<Draft> draft;
    try {
      Unlocked unlocked = unlock_merging(path, password->text());
      // Made before the vault is moved out of `unlocked` below, since it needs the vault's path.
      note = copies_note(unlocked.copies, unlocked.vault.path());
      worker.password_key = std::move(unlocked.password_key);
      worker.vault.emplace(std::move(unlocked.vault));
      shown = worker.snapshot();
      if (!worker.sealed_draft.empty()) {
        // Has its own try, so that a draft that can't be opened doesn't fail the unlock. It is
        // cleared in either case and so offered at most once.
        try {
          draft = open_draft(*worker.vault, worker.sealed_draft);
        } catch (const storage::VaultFormatError&) {
          // Sealed under a key this vault no longer has: nothing to open.
        }
        worker.sealed_draft.clear();
      }
    } catch (...) {
      error = std::current_exception();
    }
    post([this, error, shown, note, draft = std::move(draft), serial]() mutable {
      if (!current(serial)) {
        return;
      }
      if (error) {
        set_state(State::locked);
        listener_.finished("Unlock", error);
        return;
      }
      // A draft sealed by an idle lock goes first; otherwise the one that lock_for() held for
      // another reason is used.
      if (!draft) {
        draft = std::exchange(held_draft_, std::nullopt);
      }
      held_draft_.reset();
      set_state(State::unlocked);
      show(shown);
      host_.start_timer(Timer::idle, timeouts_.idle);
      listener_.opened(note, std::move(draft));
      listener_.finished("Unlock", nullptr);
    });
  });
}

void Session::change_password(storage::Secret current_password, storage::Secret next) {
  if (!unlocked()) {
    return;
  }
  // The unlocking state also holds off the idle lock: fired() starts that timer again instead of
  // locking. The serial is not raised, as the vault stays the same open one.
  set_state(State::unlocking);
  run([this, current_password = std::make_shared<storage::Secret>(std::move(current_password)),
       next = std::make_shared<storage::Secret>(std::move(next)),
       serial = serial_](Worker& worker) {
    std::exception_ptr error;
    std::shared_ptr<const storage::Document> shown;
    try {
      storage::Vault& vault = *worker.vault;
      // Proved on the file as it is now: a password changed elsewhere
      // meanwhile is the current one.
      storage::unlock(vault.path(), current_password->text());
      worker.password_key = storage::change_password(vault, next->text());
    } catch (...) {
      error = std::current_exception();
    }
    // Taken on failure too, because the vault stays open and the session goes back to unlocked
    // either way.
    shown = worker.snapshot();
    post([this, error, shown, serial] {
      if (!current(serial)) {
        return;
      }
      set_state(State::unlocked);
      show(shown);
      listener_.finished("Change master password", error);
    });
  });
}

std::uint64_t Session::submit(Request request) {
  // A ticket is returned even while locked, but the request is then dropped and no done() follows.
  const std::uint64_t ticket = ++tickets_;
  if (!unlocked()) {
    return ticket;
  }
  if (std::holds_alternative<Generate>(request)) {
    // Made at once rather than behind the work queued: its outcome then
    // reaches the editor before a Save the user presses next reads the
    // fields.
    auto outcome = std::make_shared<Outcome>();
    std::exception_ptr error;
    try {
      *outcome = generate();
    } catch (...) {
      error = std::current_exception();
    }
    // Posted rather than told from here, so that submit() can return the ticket before done()
    // names it.
    post([this, ticket, request = std::make_shared<Request>(std::move(request)), outcome, error,
          serial = serial_] {
      if (current(serial)) {
        listener_.done(ticket, *request, *outcome, error);
      }
    });
    return ticket;
  }
  const bool changing = changes(request);
  // Every request may take long (a report over many entries); changes make
  // the session busy, for they may wait for another program's lock.
  ++pending_;
  // Counted apart from pending_. With a Save and then a Check queued, pending_ is 2 and changing_
  // 1: when the Save ends the session is no longer busy, while the Check keeps the notice timer
  // going.
  changing_ += changing ? 1 : 0;
  if (changing) {
    set_state(State::busy);
  }
  // Read before the request is moved into the job below. With several requests queued, the notice
  // names the latest.
  slow_ = name(request);
  host_.start_timer(Timer::notice, timeouts_.notice);
  run([this, ticket, changing, request = std::make_shared<Request>(std::move(request)),
       serial = serial_](Worker& worker) {
    if (!worker.vault) {
      return;  // locked meanwhile
    }
    auto outcome = std::make_shared<Outcome>();
    std::exception_ptr error;
    try {
      *outcome = perform(*worker.vault, *request, storage::now_seconds());
    } catch (...) {
      error = std::current_exception();
    }
    std::shared_ptr<const storage::Document> shown;
    // Requests that only read leave the entries as they were, so they skip the copy and the list
    // isn't redrawn.
    if (changing) {
      if (error) {
        // A failed change may have read the vault again all the same; what
        // the file holds now is what the list shows.
        try {
          storage::refresh(*worker.vault);
        } catch (...) {
          // The change's own failure is the one reported.
        }
      }
      shown = worker.snapshot();
    }
    post([this, ticket, changing, request, outcome, error, shown, serial] {
      if (!current(serial)) {
        return;
      }
      // Only the last answer ends the notice, and the listener is told so only if it was told of a
      // wait before.
      if (--pending_ == 0) {
        host_.stop_timer(Timer::notice);
        slow_ = nullptr;
        if (std::exchange(told_waiting_, false)) {
          listener_.waiting(nullptr, {});
        }
      }
      if (changing) {
        if (--changing_ == 0) {
          set_state(State::unlocked);
        }
        // Shown before done(), so that the listener finds the entry it is told about in the new
        // document.
        show(shown);
      }
      listener_.done(ticket, *request, *outcome, error);
    });
  });
  return ticket;
}

void Session::lock_for(LockReason reason, std::optional<Draft> draft) {
  // Makes every answer still to come stale. Those answers would have lowered the counters and
  // cleared the flags, so that is done here.
  ++serial_;
  pending_ = 0;
  changing_ = 0;
  reading_ = false;
  reread_ = false;
  slow_ = nullptr;
  host_.stop_timer(Timer::idle);
  host_.stop_timer(Timer::notice);
  if (std::exchange(told_waiting_, false)) {
    listener_.waiting(nullptr, {});
  }
  forget_clipboard();
  if (draft && reason == LockReason::idle) {
    // Sealed on the worker, which holds the key, before the key goes.
    run([draft = std::make_shared<Draft>(std::move(*draft))](Worker& worker) {
      if (worker.vault) {
        worker.sealed_draft = seal_draft(*worker.vault, *draft);
      }
    });
  } else if (draft) {
    // After a password change, a draft sealed under the old key could not be opened again, so this
    // one is held as it is for the next unlock.
    held_draft_ = std::move(draft);
  }
  // Queued behind earlier jobs, so a Save already submitted still reaches the file, though its
  // answer is dropped. The sealed draft stays.
  run([](Worker& worker) {
    worker.vault.reset();
    worker.password_key = storage::Secret();
  });
  // The entries vanish from document() at once, without waiting for the worker to get to the job
  // above.
  shown_.reset();
  set_state(State::locked);
  listener_.entries_changed();
  listener_.locked(reason);
}

void Session::lock() {
  // Locking during an unlock cancels it: its answer is stale, and the job queued behind it closes
  // the vault it opened.
  if (unlocked() || state_ == State::unlocking) {
    lock_for(LockReason::user, std::nullopt);
  }
}

void Session::copy(const storage::SecretText& text) {
  host_.put_on_clipboard(text);
  // Kept so that forget_clipboard() can tell the host which text to clear. A later copy replaces
  // it and starts the time again.
  copied_ = storage::Secret(std::string_view(text));
  host_.start_timer(Timer::clipboard, timeouts_.clipboard);
}

void Session::forget_clipboard() {
  host_.stop_timer(Timer::clipboard);
  // Empty when nothing was copied or it was forgotten already, so the timer, a lock and the
  // destructor may all call this.
  if (!copied_.text().empty()) {
    host_.clear_clipboard_holding(copied_.text());
  }
  copied_ = storage::Secret();
}

void Session::touch() {
  if (unlocked()) {
    host_.start_timer(Timer::idle, timeouts_.idle);
  }
}

void Session::file_changed() {
  if (!unlocked()) {
    return;
  }
  // Changes during a read are folded into one more read: three of them set reread_ once, and the
  // answer then calls file_changed() a single time.
  if (reading_) {
    reread_ = true;
    return;
  }
  reading_ = true;
  run([this, serial = serial_](Worker& worker) {
    if (!worker.vault) {
      return;
    }
    storage::Vault& vault = *worker.vault;
    std::exception_ptr error;
    bool password_changed = false;
    bool reloaded = false;
    std::string note;
    try {
      const storage::Refreshed found = storage::refresh(vault);
      password_changed = found == storage::Refreshed::password_changed;
      reloaded = found == storage::Refreshed::reloaded;
      // After a password change the key kept here no longer fits, so no merge is tried and the
      // session locks instead.
      if (!password_changed) {
        const std::vector<storage::CopyResult> copies =
            storage::merge_conflict_copies(vault, worker.password_key);
        note = copies_note(copies, vault.path());
        // Only a merged copy changes the entries; one left in place or a
        // backup's copy removed unread leaves them as they were.
        reloaded = reloaded ||
                   std::any_of(copies.begin(), copies.end(), [](const storage::CopyResult& copy) {
                     return copy.outcome == storage::CopyOutcome::merged ||
                            copy.outcome == storage::CopyOutcome::merged_kept;
                   });
      }
    } catch (const storage::PasswordChangedError&) {
      password_changed = true;
    } catch (...) {
      error = std::current_exception();
    }
    // Taken even when the merge threw after a reload, since `reloaded` was set before it. When
    // nothing changed it stays null and the list is left alone.
    std::shared_ptr<const storage::Document> shown = reloaded ? worker.snapshot() : nullptr;
    post([this, error, password_changed, shown, note, serial] {
      if (!current(serial)) {
        return;
      }
      // Cleared before the call to file_changed() below, which would otherwise only set reread_
      // again and read nothing.
      reading_ = false;
      if (password_changed) {
        // The typing is fetched as an argument, so before the lock tells the listener that the
        // entries are gone.
        lock_for(LockReason::password_changed, listener_.draft());
        return;
      }
      if (shown) {
        show(shown);
      }
      if (!note.empty()) {
        listener_.copies_merged(note);
      }
      if (error) {
        listener_.finished("Read the vault", error);
      }
      if (std::exchange(reread_, false)) {
        file_changed();
      }
    });
  });
}

void Session::fired(Timer timer) {
  switch (timer) {
    case Timer::idle:
      // Waits another full idle time rather than locking in the middle of a change or an unlock.
      if (state_ == State::busy || state_ == State::unlocking) {
        host_.start_timer(Timer::idle, timeouts_.idle);  // the work under way ends first
      } else if (unlocked()) {
        lock_for(LockReason::idle, listener_.draft());
      }
      break;
    case Timer::clipboard:
      forget_clipboard();
      break;
    case Timer::notice:
      // Tells of slow work with no lock file named. Once the listener has been told, by this or by
      // the wait notice, it isn't told here again.
      if (slow_ != nullptr && !told_waiting_) {
        told_waiting_ = true;
        listener_.waiting(slow_, {});
      }
      break;
  }
}

}  // namespace vorlask::session
