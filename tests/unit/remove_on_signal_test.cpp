/*
 * Raises real signals to see what the holders undo, in which order, and whether the process then
 * ends, stops or goes on. Where a signal would end or stop the process, the test forks a child and
 * reads the outcome from its wait status. What the child did is seen in the fixture's folder or in
 * a pipe whose write end is in `undo_log`, which must be set before the fork so that the child
 * inherits it. Children leave through _exit, with codes that tell which step failed.
 */
#include "common/remove_on_signal.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vorlask {
namespace {

// Gives each test a fresh folder, so that a file left behind or removed shows simply as the folder
// being empty or not.
class RemoveOnSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name =
        (std::filesystem::temp_directory_path() / "remove-on-signal-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's, hence the writable string, which is kept only
    // after the call succeeded.
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    folder_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string name_template() const { return (folder_ / "file-XXXXXX").string(); }
  bool folder_is_empty() const { return std::filesystem::is_empty(folder_); }

  std::filesystem::path folder_;
};

// Runs `body` in a forked child and returns its wait status.
template <typename Body>
int status_of_child(Body body) {
  // The child works on a copy of the memory, so a failed expectation inside `body` would not reach
  // the parent; bodies report by exit code instead. A body that returns counts as success. _exit
  // keeps the child from running the parent's exit handlers and flushing its copied output
  // buffers.
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return status;
}

TEST_F(RemoveOnSignalTest, ASignalRemovesTheFileThenEndsTheProcess) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    const int status = status_of_child([this, signal_number] {
      const struct rlimit no_core {};
      ::setrlimit(RLIMIT_CORE, &no_core);   // SIGQUIT's dump
      // Must come before the holder is made: a signal found ignored stays ignored, as the next
      // test shows, and the child would then reach _exit(4).
      std::signal(signal_number, SIG_DFL);  // whatever this process inherited
      const RemoveOnSignal made(name_template());
      // Exit code 3 tells a file that was never made from one that was removed, which would look
      // the same in the folder afterwards.
      if (made.descriptor() < 0 || ::access(made.name().c_str(), F_OK) != 0) {
        _exit(3);
      }
      ::raise(signal_number);
      _exit(4);  // not reached: the signal ends the process
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    // Checked for each signal, so that a file left by one is not blamed on the next.
    EXPECT_TRUE(folder_is_empty());
  }
}

TEST_F(RemoveOnSignalTest, AnIgnoredSignalStaysIgnoredAndRemovesNothing) {
  const int status = status_of_child([this] {
    std::signal(SIGINT, SIG_IGN);  // as for a command started in the background
    const RemoveOnSignal made(name_template());
    ::raise(SIGINT);
    // Reached because the signal is ignored. The file is looked for before leaving, and as _exit
    // runs no destructors, the folder then shows it as well.
    _exit(::access(made.name().c_str(), F_OK) == 0 ? 0 : 5);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(folder_is_empty());
}

TEST_F(RemoveOnSignalTest, MakesAnOwnerOnlyFileAndLeavesItWithThePreviousHandlers) {
  // Static, so that the handler can reach it without a capture, which a plain function pointer
  // does not allow, and of the type that a signal handler may write.
  static volatile std::sig_atomic_t caught = 0;
  // This test runs in the test program itself, so the handler found here is put back at the end.
  const auto previous = std::signal(SIGTERM, [](int) { caught = 1; });
  // Declared outside the block, because the file is looked for again once its holder is gone.
  std::string name;
  {
    const RemoveOnSignal made(name_template());
    ASSERT_GE(made.descriptor(), 0);
    ::close(made.descriptor());
    name = made.name();
    struct stat status {};
    ASSERT_EQ(::stat(name.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(::access(name.c_str(), F_OK), 0) << "the holder itself removes nothing";
  ::raise(SIGTERM);
  EXPECT_EQ(caught, 1) << "the handler from before is back";
  std::signal(SIGTERM, previous);
}

// Where nested undoing writes what it undid; async-signal-safe.
int undo_log = -1;
void undo_inner() { (void)::write(undo_log, "inner ", 6); }
void undo_outer() { (void)::write(undo_log, "outer", 5); }

TEST(UndoOnInterrupt, NestedHoldersUndoInnermostFirstThenTheSignalEndsTheProcess) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // Set before the fork, so that the undo functions write to this test's pipe in the child.
  undo_log = pipe_ends[1];
  const int status = status_of_child([] {
    std::signal(SIGTERM, SIG_DFL);
    // Made first and so undone last: the log must read "inner outer".
    const UndoOnInterrupt outer(undo_outer);
    const UndoOnInterrupt inner(undo_inner);
    ::raise(SIGTERM);
    _exit(4);
  });
  ::close(pipe_ends[1]);
  char log[32] = {};
  // The child has ended and the parent's write end is closed, so this read returns at once even if
  // nothing was written.
  const ssize_t got = ::read(pipe_ends[0], log, sizeof log - 1);
  ::close(pipe_ends[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(std::string(log, got > 0 ? static_cast<std::size_t>(got) : 0), "inner outer");
}

void undo_echo() { (void)::write(undo_log, "undo ", 5); }
void redo_echo() { (void)::write(undo_log, "redo ", 5); }
void undo_file() { (void)::write(undo_log, "file ", 5); }

// The log written so far, up to what a read takes at once.
std::string read_log(int fd) {
  // Takes what one read gives, and an empty text at the end of the pipe or on an error. While a
  // writer is still open and nothing is written, it waits.
  char log[64] = {};
  const ssize_t got = ::read(fd, log, sizeof log - 1);
  return std::string(log, got > 0 ? static_cast<std::size_t>(got) : 0);
}

// The child logs "undo " and stops, then "redo " twice and "on " once it is continued. "file "
// must not appear, since that holder has no redo and a stop leaves it alone.
TEST(UndoOnInterrupt, AStopUndoesStopsAndGoingOnRedoesOnlyWhatHasARedo) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  undo_log = pipe_ends[1];
  const pid_t child = fork();
  if (child == 0) {
    // A process group of its own, in this session: one whose stop the
    // system carries out, as a shell's job.
    ::setpgid(0, 0);
    std::signal(SIGTSTP, SIG_DFL);
    std::signal(SIGCONT, SIG_DFL);
    {
      const UndoOnInterrupt echo(undo_echo, redo_echo);
      const UndoOnInterrupt file(undo_file);
      ::raise(SIGTSTP);
      (void)::write(undo_log, "on ", 3);
    }
    // Gone with its holders: a stop now stops and nothing is undone.
    _exit(std::signal(SIGTSTP, SIG_DFL) == SIG_DFL ? 0 : 6);
  }
  ::close(pipe_ends[1]);
  int status = 0;
  // WUNTRACED makes waitpid return for a stopped child as well. Without it, the parent would wait
  // for an end that comes only after its own SIGCONT.
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP) << status;
  // The child is stopped and can add nothing, so this read empties the pipe and the next one gets
  // only what follows SIGCONT.
  EXPECT_EQ(read_log(pipe_ends[0]), "undo ") << "undone before the stop, the file left";
  ASSERT_EQ(::kill(child, SIGCONT), 0);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read_log(pipe_ends[0]), "redo redo on ")
      << "redone once on SIGCONT and once after the stop, before the code goes on";
  ::close(pipe_ends[0]);
}

TEST(UndoOnInterrupt, AStopThatTheSystemDiscardsRedoesAtOnce) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  undo_log = pipe_ends[1];
  const int status = status_of_child([] {
    // The leader of a session of its own: no shell could resume it, so
    // the system discards a stop sent to it.
    ::setsid();
    std::signal(SIGTSTP, SIG_DFL);
    const UndoOnInterrupt echo(undo_echo, redo_echo);
    ::raise(SIGTSTP);
    (void)::write(undo_log, "on", 2);
  });
  ::close(pipe_ends[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The child was never held, so the undoing, the redoing and the code after the raise all stand
  // in one log.
  EXPECT_EQ(read_log(pipe_ends[0]), "undo redo on");
  ::close(pipe_ends[0]);
}

TEST_F(RemoveOnSignalTest, ReportsAFileThatCannotBeMade) {
  const RemoveOnSignal made((folder_ / "missing" / "file-XXXXXX").string());
  EXPECT_LT(made.descriptor(), 0);
  // Read straight after the holder is made, as a later library call could change errno.
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace vorlask
