// Starts as vorlask and vorlask-cli do, then frees heap blocks of many sizes
// and reads back, through /proc/self/mem as another reader of the memory
// would, what each holds afterwards: all but the allocator's own links must
// have been overwritten. Then checks that the environment is as it was, its
// GLIBC_TUNABLES being the argument (none without one).
//
// Usage: freed_memory_probe [TUNABLES]
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "common/file_descriptor.h"
#include "common/freed_memory.h"

namespace {

// The allocator writes its links over the first bytes of a freed block.
constexpr std::size_t kLinks = 16;

// Where the bytes read back go: not on the heap, where the block read could
// be handed out again to hold them.
std::array<unsigned char, 65536> read_back;

// Whether the `size` bytes at `address` in this process's memory, past the
// links, still hold any of `mark`.
bool kept(int memory, std::uintptr_t address, std::size_t size, unsigned char mark) {
  const ssize_t got = ::pread(memory, read_back.data(), size, static_cast<off_t>(address));
  if (got <= static_cast<ssize_t>(kLinks)) {
    return true;  // not read at all
  }
  return std::find(read_back.begin() + kLinks, read_back.begin() + got, mark) !=
         read_back.begin() + got;
}

}  // namespace

int main(int argc, char* argv[]) {
  vorlask::wipe_freed_memory(argv);
  const vorlask::FileDescriptor memory(::open("/proc/self/mem", O_RDONLY | O_CLOEXEC));
  int failed = 0;
  // Sizes in each of glibc's kinds of bin, below the size it maps alone;
  // more rounds than a per-thread cache would hold.
  for (const std::size_t size : {24, 64, 200, 1000, 1032, 4000, 60000}) {
    for (int round = 0; round < 10; ++round) {
      void* block = std::malloc(size);
      std::memset(block, 'S', size);
      void* guard = std::malloc(kLinks);  // keeps the block off the top of the heap
      // Kept where the compiler can't follow it: reading a block after it
      // is freed is what this program means to do.
      const volatile std::uintptr_t address = reinterpret_cast<std::uintptr_t>(block);
      std::free(block);
      if (kept(memory.get(), address, size, 'S')) {
        std::cerr << "a freed block of " << size << " bytes kept its bytes\n";
        ++failed;
        break;
      }
      std::free(guard);
    }
  }
  // And a text freed by the standard library's allocator.
  auto text = std::make_unique<std::string>(200, 'T');
  const volatile std::uintptr_t text_address = reinterpret_cast<std::uintptr_t>(text->data());
  text.reset();
  if (kept(memory.get(), text_address, 200, 'T')) {
    std::cerr << "a freed std::string kept its text\n";

    ++failed;
  }
  const char* tunables = std::getenv("GLIBC_TUNABLES");  // NOLINT(concurrency-mt-unsafe)
  const std::string expected = argc > 1 ? argv[1] : "";
  if ((tunables != nullptr) != (argc > 1) || (tunables != nullptr && expected != tunables)) {
    std::cerr << "GLIBC_TUNABLES is " << (tunables != nullptr ? tunables : "unset")
              << ", not as it was\n";
    ++failed;
  }
  std::cout << (failed == 0 ? "1 passed, 0 failed" : "0 passed, 1 failed") << '\n';
  return failed == 0 ? 0 : 1;
}
