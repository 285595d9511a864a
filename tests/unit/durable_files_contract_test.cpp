// What durable files promise on every system, held to the same cases on the
// system's own calls (POSIX here, Win32 in the Windows test program) and, for
// the failures a real disk rarely shows, on calls that fail when told to.
// What only one system has (modes, FIFOs, links, access rules) is tested
// beside its own code: vault_test.cpp, tests/windows/durable_files_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "crypt/primitives.h"
#include "file_contents.h"
#include "owner_only.h"
#include "storage/durable_files.h"
#include "storage/entries.h"
#include "storage/errors.h"
#include "storage/file_system.h"
#include "storage/vault.h"

namespace vorlask::storage {
namespace {

namespace fs = std::filesystem;
using files::Handle;
using files::Outcome;
using files::Status;
using testing::expect_owner_only;

using testing::content_of;
using testing::names_in;
using testing::write_file;

// The calls that can be made to fail.
enum class Call {
  // These serve as keys for the faults and the counts. Calls without a value here, such as read,
  // remove and make_folder, go straight to the system and are not counted.
  create_new,
  write,
  sync,
  close,
  link,
  rename_to_new,
  rename_over,
  sync_folder,
  try_lock
};

// Tests look for this text in the reason of the exception, which shows that the system's own
// explanation is passed on to the caller.
constexpr std::string_view kInjected = "injected fault";

// The system's own calls, but for those told to fail, which fail without
// reaching the system (a close still closes). Counts the files it leaves
// open.
class FaultyCalls final : public files::FileSystem {
 public:
  // Makes the `nth` call of `call`, counted from 1, or with 0 every one,
  // end with `outcome`.
  void fail(Call call, int nth, Outcome outcome = Outcome::failed) {
    // A second fault for the same call replaces the first. The count runs from the first such call
    // on this object, not from the moment fail is used.
    faults_[call] = {nth, outcome};
  }
  // Includes the calls that were made to fail, since faulty counts before it decides. A call not
  // made yet gives 0 without adding an entry.
  int calls(Call call) const {
    const auto found = seen_.find(call);
    return found == seen_.end() ? 0 : found->second;
  }
  // Successful opens less closes, so 0 after an operation means that every handle it got was given
  // back.
  int open_files() const { return open_; }

  Status make_folder(const fs::path& path) override { return real_.make_folder(path); }
  Status create_new(const fs::path& path, Handle& file) override {
    // The fault is settled before the lambda can run, so a faulted create_new leaves no file
    // behind and no handle to close.
    return opening(faulty(Call::create_new), [&] { return real_.create_new(path, file); });
  }
  Status write(Handle file, std::string_view text) override {
    return unless(Call::write, [&] { return real_.write(file, text); });
  }
  Status sync(Handle file) override {
    return unless(Call::sync, [&] { return real_.sync(file); });
  }
  Status close(Handle file) override {
    // The real close runs even when a fault is due; otherwise the test itself would leak the
    // handle. The count drops either way, and the fault, if there is one, hides the real result.
    const std::optional<Status> fault = faulty(Call::close);
    --open_;
    const Status closed = real_.close(file);
    return fault.value_or(closed);
  }
  Status open_for_reading(const fs::path& path, Handle& file, files::FileFacts& facts) override {
    // Opening for reading can't be told to fail, but it goes through opening so that its handle is
    // counted as well.
    return opening(std::nullopt, [&] { return real_.open_for_reading(path, file, facts); });
  }
  Status read(Handle file, std::span<char> out, std::size_t& got) override {
    return real_.read(file, out, got);
  }
  Status link(const fs::path& from, const fs::path& to) override {
    return unless(Call::link, [&] { return real_.link(from, to); });
  }
  Status rename_to_new(const fs::path& from, const fs::path& to) override {
    return unless(Call::rename_to_new, [&] { return real_.rename_to_new(from, to); });
  }
  Status rename_over(const fs::path& from, const fs::path& to) override {
    return unless(Call::rename_over, [&] { return real_.rename_over(from, to); });
  }
  Status sync_folder(const fs::path& folder) override {
    return unless(Call::sync_folder, [&] { return real_.sync_folder(folder); });
  }
  Status remove(const fs::path& path) override { return real_.remove(path); }
  std::optional<std::string> read_only(const fs::path& path) override {
    return real_.read_only(path);
  }
  Status open_lock(const fs::path& path, bool make, Handle& file) override {
    return opening(std::nullopt, [&] { return real_.open_lock(path, make, file); });
  }
  Status try_lock(Handle file) override {
    return unless(Call::try_lock, [&] { return real_.try_lock(file); });
  }
  // Leaves the count of open files alone, because an unlocked handle still has to be closed.
  void unlock(Handle file) override { real_.unlock(file); }

 private:
  struct Fault {
    // Counted from 1; 0 stands for every call.
    int nth = 0;
    Outcome outcome = Outcome::failed;
  };

  // The failure this call of `call` is told to have, if any.
  std::optional<Status> faulty(Call call) {
    // Counted before the lookup, so calls that go through move the number on too. With nth 2, the
    // first call finds 1 and passes, the second finds 2 and fails, and the third finds 3 and
    // passes again.
    const int count = ++seen_[call];
    const auto found = faults_.find(call);
    if (found == faults_.end() || (found->second.nth != 0 && found->second.nth != count)) {
      return std::nullopt;
    }
    return Status{found->second.outcome, std::string(kInjected)};
  }
  // The fault told for this call of `call`, or else what `real` does.
  template <typename Real>
  Status unless(Call call, Real real) {
    // The real call is made only when there is no fault, so a faulted step has no effect on the
    // disk.
    std::optional<Status> fault = faulty(call);
    return fault ? *fault : real();
  }
  template <typename Open>
  Status opening(std::optional<Status> fault, Open open) {
    if (fault) {
      return *fault;
    }
    const Status opened = open();
    // Only an open that succeeded adds to the count: a refused one, such as create_new on a taken
    // name, gives the caller nothing to close.
    open_ += opened.ok() ? 1 : 0;
    return opened;
  }

  // Borrowed, not owned. Tests put the FaultyCalls object in front of it with ScopedFileSystem.
  files::FileSystem& real_ = files::native_file_system();
  std::map<Call, int> seen_;
  std::map<Call, Fault> faults_;
  int open_ = 0;
};

// Gives each test an empty folder of its own, so that names_in can be compared with a full list of
// what should be there.
class DurableFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bytes are joined as decimal numbers, so 1, 20, 3 would add "1203" to the name. Random
    // names keep test programs that run at the same time apart.
    std::array<unsigned char, 6> random{};
    crypt::primitives::random_bytes(random);
    std::string name = "vorlask-durable-";
    for (const unsigned char byte : random) {
      name += std::to_string(byte);
    }
    dir_ = fs::temp_directory_path() / name;
    // create_directory returns false for a folder that exists already, so a name that was taken
    // stops the test instead of sharing its files.
    ASSERT_TRUE(fs::create_directory(dir_)) << dir_;
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& item : fs::recursive_directory_iterator(dir_, ignored)) {
      // Gives the owner's rights back first, because a test may leave a file read-only and some
      // systems refuse to delete one.
      fs::permissions(item.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(dir_, ignored);
  }

  fs::path file() const { return dir_ / "vault.json"; }
  fs::path backup() const { return files::beside(file(), ".bak"); }

  fs::path dir_;
};

// Expects `action` to throw `Failure` (and no class derived from it) whose
// reason has each of `parts`.
template <typename Failure, typename Action>
void expect_failure(Action action, const std::vector<std::string>& parts) {
  // FolderSyncError has to be caught first: it is a kind of VaultFileError, and the later handler
  // would take it as well. Keeping them apart matters because one means the new content is in
  // place and the other that it is not.
  try {
    action();
    ADD_FAILURE() << "nothing thrown";
  } catch (const FolderSyncError& e) {
    if constexpr (std::is_same_v<Failure, FolderSyncError>) {
      for (const std::string& part : parts) {
        EXPECT_NE(e.reason().find(part), std::string::npos) << part << " in " << e.what();
      }
    } else {
      ADD_FAILURE() << "saved, then failed to sync: " << e.what();
    }
  } catch (const VaultFileError& e) {
    // Reached by any other VaultFileError, which is wrong when the test expected a save that only
    // failed to sync.
    EXPECT_FALSE((std::is_same_v<Failure, FolderSyncError>)) << e.what();
    for (const std::string& part : parts) {
      EXPECT_NE(e.reason().find(part), std::string::npos) << part << " in " << e.what();
    }
  }
}

// --- on the system's own calls ---

TEST_F(DurableFilesTest, WriteNewAndCreateMakePrivateFilesAndNeverReplaceOne) {
  files::write_new(dir_ / "export.csv", "first", "test");
  EXPECT_EQ(content_of(dir_ / "export.csv"), "first");
  expect_owner_only(dir_ / "export.csv");
  // The second write must fail on the existing name and leave its content alone, which the next
  // line confirms.
  EXPECT_THROW(files::write_new(dir_ / "export.csv", "second", "test"), VaultFileError);
  EXPECT_EQ(content_of(dir_ / "export.csv"), "first");

  files::create(file(), "first", "test");
  EXPECT_EQ(content_of(file()), "first");
  expect_owner_only(file());
  expect_failure<VaultFileError>([&] { files::create(file(), "second", "test"); },
                                 {"cannot create", file().filename().string()});
  EXPECT_EQ(content_of(file()), "first");
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"export.csv", "vault.json"}));
}

TEST_F(DurableFilesTest, ReadWholeReadsUpToItsLimit) {
  write_file(file(), "twelve bytes");
  EXPECT_EQ(files::read_whole(file(), 12, "test"), "twelve bytes");
  // The limit is inclusive: 12 bytes pass with a limit of 12 and fail with 11. The message gives
  // the limit in MiB, so 11 bytes appear as 0.
  expect_failure<VaultFileError>([&] { files::read_whole(file(), 11, "test"); },
                                 {"is larger than 0 MiB"});
  EXPECT_THROW(files::read_whole(dir_ / "missing", 100, "test"), VaultFileError);
  expect_failure<VaultFileError>([&] { files::read_whole(dir_, 100, "test"); }, {"not a file"});
  // An empty file fits even a limit of 0 and is not taken for a failure.
  write_file(file(), "");
  EXPECT_EQ(files::read_whole(file(), 0, "test"), "");
}

TEST_F(DurableFilesTest, AnInputFileReadsNoFurtherThanItsLimit) {
  // Grown past its limit while read: refused, and no more than the limit and
  // a byte read.
  write_file(file(), "twelve bytes");
  // Opened while its 12 bytes are within the limit of 20. The 100 bytes appended afterwards make
  // it 112, so the refusal has to come from read and not from the constructor.
  files::InputFile growing(file(), 20, "test");
  EXPECT_EQ(growing.size(), 12U);
  std::ofstream(file(), std::ios::binary | std::ios::app) << std::string(100, 'y');
  std::array<char, 64> bytes{};
  std::size_t read = 0;
  const auto read_to_the_end = [&] {
    // Starting got at 1 lets the loop begin; a read of 0 bytes would end it. A read that throws
    // adds nothing to the total, which therefore covers completed reads only.
    for (std::size_t got = 1; got != 0; read += got) {
      got = growing.read(bytes);
    }
  };
  EXPECT_THROW(read_to_the_end(), VaultFileError);
  EXPECT_LE(read, 21U);
  // Opened afresh, the file has 112 bytes: a limit of 111 is refused at once, and 112 is accepted.
  EXPECT_THROW(files::InputFile(file(), 111, "test"), VaultFileError);
  EXPECT_EQ(files::InputFile(file(), 112, "test").size(), 112U);
}

TEST_F(DurableFilesTest, ReplaceKeepsAWholeFileAndTheBackupAsAsked) {
  write_file(file(), "one");
  files::replace(file(), "two", files::Backup::previous, "test");
  EXPECT_EQ(content_of(file()), "two");
  EXPECT_EQ(content_of(backup()), "one");

  // With no backup asked for, the old one stays as it is: it still holds "one", although "two" was
  // the content just replaced.
  files::replace(file(), "three", files::Backup::none, "test");
  EXPECT_EQ(content_of(file()), "three");
  EXPECT_EQ(content_of(backup()), "one");

  // Here the backup gets the new content, not the one before it, so both files read "four".
  files::replace(file(), "four", files::Backup::same, "test");
  EXPECT_EQ(content_of(file()), "four");
  EXPECT_EQ(content_of(backup()), "four");
  // The backup is a file of its own: the next replace leaves it as it was.
  files::replace(file(), "five", files::Backup::none, "test");
  EXPECT_EQ(content_of(file()), "five");
  EXPECT_EQ(content_of(backup()), "four");

  // A large file arrives whole.
  std::string large(std::size_t{3} << 20, 'x');
  // Marks 3 MiB of 'x' with letters at a step that is 3 short of 4096, so the marks drift against
  // blocks of that size and a lost, repeated or swapped block shows. Position 0 gets 'a' and
  // position 4093 gets 'l', since 4093 % 26 is 11.
  for (std::size_t i = 0; i < large.size(); i += 4093) {
    large[i] = static_cast<char>('a' + i % 26);
  }
  files::replace(file(), large, files::Backup::previous, "test");
  EXPECT_EQ(content_of(file()), large);
  EXPECT_EQ(content_of(backup()), "five");

  expect_owner_only(file());
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"vault.json", "vault.json.bak"}));
}

TEST_F(DurableFilesTest, AReadOnlyFileIsNeverReplaced) {
  write_file(file(), "one");
  fs::permissions(file(), fs::perms::owner_read);
  expect_failure<VaultFileError>(
      [&] { files::replace(file(), "two", files::Backup::previous, "test"); },
      {"read-only: nothing was changed", file().string()});
  EXPECT_EQ(content_of(file()), "one");
  // The refusal comes before any side effect stays behind: neither a backup nor a half-made new
  // file is in the folder.
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"vault.json"});
}

TEST_F(DurableFilesTest, ReplaceRemovesWhatAnInterruptedOneLeft) {
  write_file(file(), "one");
  // Leftovers are known by the target's own name in front: both .vault.json.new- files go, while
  // the one for other.json stays, since it may belong to a save of that file.
  write_file(dir_ / ".vault.json.new-0123456789abcdef", "half");
  write_file(dir_ / ".vault.json.new-0123456789abcdef.bak", "half");
  write_file(dir_ / ".other.json.new-0123456789abcdef", "not ours");
  files::replace(file(), "two", files::Backup::previous, "test");
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{".other.json.new-0123456789abcdef",
                                                      "vault.json", "vault.json.bak"}));
  EXPECT_EQ(content_of(file()), "two");
  EXPECT_EQ(content_of(backup()), "one");
}

TEST_F(DurableFilesTest, AFailedReplaceLeavesTheFileAndNothingElse) {
  write_file(file(), "one");
  // A folder where the backup goes: the backup can't be put in place.
  fs::create_directory(backup());
  // A file can't be renamed over a folder, so the step that keeps the old content fails, and the
  // vault must not be replaced without it. The vault.json.bak listed below is that folder.
  expect_failure<VaultFileError>(
      [&] { files::replace(file(), "two", files::Backup::previous, "test"); },
      {"cannot keep the previous vault as", backup().string()});
  EXPECT_EQ(content_of(file()), "one");
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"vault.json", "vault.json.bak"}));
}

TEST_F(DurableFilesTest, ALockIsMadePrivateOnceAndCanBeTakenAway) {
  {
    // The lock file outlives the lock, so the first holder reports having made it and the second
    // finds it there.
    const files::Lock lock(file(), "test");
    EXPECT_TRUE(lock.made_file());
    expect_owner_only(files::beside(file(), ".lock"));
  }
  {
    const files::Lock lock(file(), "test");
    EXPECT_FALSE(lock.made_file());
    // Called while the lock is still held; the name must be gone once the scope ends.
    lock.remove_file();
  }
  EXPECT_FALSE(fs::exists(files::beside(file(), ".lock")));
  // A lock does not make the folders above it, so a missing parent is an error.
  expect_failure<VaultFileError>([&] { files::Lock(dir_ / "missing" / "vault.json", "test"); },
                                 {"cannot open the lock"});
}

TEST_F(DurableFilesTest, ASecondLockWaitsForTheFirstAndTellsOfTheWaitOnce) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<fs::path> told;
  // The notice runs on the waiting thread, so the list it fills is guarded by the mutex and the
  // test is woken through the condition variable.
  files::set_wait_notice([&](const fs::path& lock) {
    const std::lock_guard<std::mutex> guard(mutex);
    told.push_back(lock);
    changed.notify_all();
  });
  // Clears the notice however the test ends. It is declared after the mutex, the condition
  // variable and the list, so it is destroyed before them and the notice can't outlive what it
  // refers to.
  struct ResetNotice {
    ~ResetNotice() { files::set_wait_notice(nullptr); }
  } reset;

  // Held in an optional so that the lock can be released in the middle of the test.
  std::optional<files::Lock> first(std::in_place, file(), "test");
  std::atomic<bool> second_held{false};
  std::string second_error;
  std::thread second([&] {
    // An exception that left the thread's function would end the whole program, so the text is
    // kept and shown by the main thread after the join.
    try {
      const files::Lock lock(file(), "test");
      second_held = true;
    } catch (const VaultFileError& e) {
      second_error = e.what();
    }
  });
  {
    // The first is held until the second tells of its wait; the bound only
    // keeps a broken notice from hanging the test.
    std::unique_lock<std::mutex> guard(mutex);
    // The predicate covers a notice that came before the wait began. Waiting releases the mutex,
    // which the notice needs in order to add to the list.
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::minutes(1), [&] { return !told.empty(); }));
  }
  EXPECT_FALSE(second_held);
  // The release has to come before the join: the second thread is waiting for this lock, and
  // joining first would leave each waiting for the other.
  first.reset();
  second.join();
  EXPECT_TRUE(second_held) << second_error;
  // One entry, however long the wait lasted. After the join no other thread touches the list, so
  // it is read without the mutex.
  EXPECT_EQ(told, std::vector<fs::path>{files::beside(file(), ".lock")});

  // A lock that is free is taken without a word.
  told.clear();
  { const files::Lock again(file(), "test"); }
  EXPECT_TRUE(told.empty());
}

TEST_F(DurableFilesTest, MakeFolderMakesAPrivateFolderAndTheOnesAbove) {
  const fs::path folder = dir_ / "above" / "vorlask";
  files::make_folder(folder, "test");
  EXPECT_TRUE(fs::is_directory(folder));
  expect_owner_only(folder);
  files::make_folder(folder, "test");  // one that exists is left as it is
  write_file(dir_ / "plain", "");
  // "plain" is a file, so no folder can be made beneath it.
  expect_failure<VaultFileError>([&] { files::make_folder(dir_ / "plain" / "vorlask", "test"); },
                                 {"cannot create the folder"});
}

// --- on calls that fail when told to ---

struct ReplaceFault {
  // Becomes the last part of the test's name, so it must be unique in the suite and made of
  // letters, digits and underscores.
  const char* name;
  Call call;
  // Tells apart steps that use the same call: in a replace that keeps the previous content, the
  // first rename_over puts the backup in place and the second the new file.
  int nth;
  const char* doing;              // what the failure says could not be done
  std::vector<std::string> left;  // the folder afterwards
};

class ReplaceFaultTest : public DurableFilesTest,
                         public ::testing::WithParamInterface<ReplaceFault> {};

TEST_P(ReplaceFaultTest, LeavesTheFileAsItWasAndNothingOpen) {
  const ReplaceFault& fault = GetParam();
  write_file(file(), "one");
  FaultyCalls calls;
  calls.fail(fault.call, fault.nth);
  {
    // The faults apply only within this scope. The object itself is declared outside it, so its
    // count of open files can be read afterwards.
    const files::ScopedFileSystem faulty(calls);
    expect_failure<VaultFileError>(
        [&] { files::replace(file(), "two", files::Backup::previous, "test"); },
        {fault.doing, std::string(kInjected)});
  }
  EXPECT_EQ(content_of(file()), "one");
  // Lists the whole folder, so a temporary file that was not cleaned up fails the test as surely
  // as a missing backup.
  EXPECT_EQ(names_in(dir_), fault.left);
  EXPECT_EQ(calls.open_files(), 0);
}

const std::vector<std::string> kFile = {"vault.json"};
const std::vector<std::string> kFileAndBackup = {"vault.json", "vault.json.bak"};

INSTANTIATE_TEST_SUITE_P(
    Steps, ReplaceFaultTest,
    ::testing::Values(
        ReplaceFault{"new_file", Call::create_new, 1, "cannot write a new file beside", kFile},
        ReplaceFault{"write", Call::write, 1, "cannot write a new file beside", kFile},
        ReplaceFault{"sync", Call::sync, 1, "cannot write a new file beside", kFile},
        ReplaceFault{"close", Call::close, 1, "cannot write a new file beside", kFile},
        ReplaceFault{"backup_rename", Call::rename_over, 1, "cannot keep the previous vault as",
                     kFile},
        // The backup is in place by then: it holds what the file still holds.
        ReplaceFault{"rename", Call::rename_over, 2, "cannot replace", kFileAndBackup}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DurableFilesTest, AFolderThatCantBeSyncedLeavesTheSaveInPlaceAndSaysSo) {
  FaultyCalls calls;
  // With 0 the fault stays on for both the create and the replace below, each of which syncs the
  // folder after its file is in place.
  calls.fail(Call::sync_folder, 0);
  const files::ScopedFileSystem faulty(calls);
  const std::vector<std::string> said = {"saved '" + file().string() + "'",
                                         "folder could not be synced (" + std::string(kInjected)};
  expect_failure<FolderSyncError>([&] { files::create(file(), "one", "test"); }, said);
  EXPECT_EQ(content_of(file()), "one");
  // The new content and the backup must both be there in spite of the exception, so a caller must
  // not take this failure to mean that nothing was saved.
  expect_failure<FolderSyncError>(
      [&] { files::replace(file(), "two", files::Backup::previous, "test"); }, said);
  EXPECT_EQ(content_of(file()), "two");
  EXPECT_EQ(content_of(backup()), "one");
  EXPECT_EQ(names_in(dir_), kFileAndBackup);
  EXPECT_EQ(calls.open_files(), 0);
}

TEST_F(DurableFilesTest, WithoutHardLinksBackupsAreCopiesAndCreateWritesInPlace) {
  FaultyCalls calls;
  calls.fail(Call::link, 0);
  // The outcome matters: unsupported lets create fall back to writing under the final name,
  // whereas a plain failure of the same call is passed on as "cannot create".
  calls.fail(Call::rename_to_new, 0, Outcome::unsupported);
  const files::ScopedFileSystem faulty(calls);
  files::create(file(), "one", "test");
  EXPECT_EQ(content_of(file()), "one");
  EXPECT_EQ(names_in(dir_), kFile);

  files::replace(file(), "two", files::Backup::previous, "test");
  EXPECT_EQ(content_of(backup()), "one");
  files::replace(file(), "three", files::Backup::same, "test");
  EXPECT_EQ(content_of(backup()), "three");
  // A count of 1 shows that the backup is a copy with its own data, not a second name for the
  // vault.
  EXPECT_EQ(fs::hard_link_count(file()), 1U);
  EXPECT_EQ(fs::hard_link_count(backup()), 1U);
  expect_owner_only(backup());
  // One try for each of the two replaces that asked for a backup; each link fails and a copy is
  // made instead. The single rename_to_new came from create, as replace uses rename_over.
  EXPECT_EQ(calls.calls(Call::link), 2);
  EXPECT_EQ(calls.calls(Call::rename_to_new), 1);

  // A name that is taken is still never written over.
  EXPECT_THROW(files::create(file(), "four", "test"), VaultFileError);
  EXPECT_EQ(content_of(file()), "three");
  EXPECT_EQ(names_in(dir_), kFileAndBackup);
  EXPECT_EQ(calls.open_files(), 0);
}

TEST_F(DurableFilesTest, ALockThatCantBeTakenIsToldAndLeavesNothingOpen) {
  FaultyCalls calls;
  // Only the first try fails, so the later lock on the same object goes through. The constructor
  // has opened the lock file by then and must close it before it throws, since no destructor will
  // run.
  calls.fail(Call::try_lock, 1);
  const files::ScopedFileSystem faulty(calls);
  expect_failure<VaultFileError>([&] { const files::Lock lock(file(), "test"); },
                                 {"cannot lock", std::string(kInjected)});
  EXPECT_EQ(calls.open_files(), 0);
  { const files::Lock lock(file(), "test"); }  // the next try goes through
  EXPECT_EQ(calls.open_files(), 0);
}

// --- the vault's saves on them ---

const ScryptParams kFast{std::uint64_t{1} << 14, 8, 1};
constexpr std::string_view kPassword = "correct horse battery staple";

TEST_F(DurableFilesTest, AFailedFirstSaveTakesItsLockAwayUnlessTheVaultStands) {
  // The folder "vorlask" does not exist yet; creating the vault makes it too.
  const fs::path vault = dir_ / "vorlask" / "vault.json";
  {
    FaultyCalls calls;
    // A plain failure, not unsupported, so there is no fallback and the save as a whole fails.
    calls.fail(Call::rename_to_new, 1);
    const files::ScopedFileSystem faulty(calls);
    expect_failure<VaultFileError>([&] { create(vault, kPassword, kFast); }, {"cannot create"});
  }
  // Neither the vault, nor a temporary file, nor the lock made for this save may remain.
  EXPECT_EQ(names_in(vault.parent_path()), std::vector<std::string>{});

  // Saved, but not synced: the vault is there, and its lock stays beside it.
  FaultyCalls calls;
  calls.fail(Call::sync_folder, 0);
  const files::ScopedFileSystem faulty(calls);
  EXPECT_THROW(create(vault, kPassword, kFast), FolderSyncError);
  EXPECT_EQ(names_in(vault.parent_path()),
            (std::vector<std::string>{"vault.json", "vault.json.lock"}));
  // The create above threw, so it returned no vault to work with; this one is read from the disk.
  Vault opened = unlock(vault, kPassword);

  // A change saved but not synced is what the vault holds from then on.
  Entry mail;
  mail.title = "mail";
  const auto adding = [&](Document& document, std::int64_t now) {
    add(document, mail, now);
    return true;
  };
  // The sync fault is still on. The change must reach both the open vault and the file: the next
  // lines look at the entries in memory, and the fresh unlock after them reads the disk.
  EXPECT_THROW(change(opened, adding), FolderSyncError);
  ASSERT_EQ(opened.entries().size(), 1U);
  EXPECT_EQ(opened.entries().front().title, "mail");
  EXPECT_EQ(unlock(vault, kPassword).entries().size(), 1U);
  // The opened vault is still alive here, so it must hold no file open between operations.
  EXPECT_EQ(calls.open_files(), 0);
}

}  // namespace
}  // namespace vorlask::storage
