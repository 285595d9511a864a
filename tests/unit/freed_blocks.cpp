#include "unit/freed_blocks.h"

#include <malloc.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <new>

namespace vorlask::freed_blocks {
namespace {

std::array<char, 64> watched{};
std::size_t watched_size = 0;
std::atomic<bool> watching{false};
std::atomic<std::size_t> found{0};

// Pieces of 16 bytes, every 8: any 24 bytes of the text in a row hold one.
constexpr std::size_t kPiece = 16;

void look_at(void* block, std::size_t size) {
  if (block == nullptr || !watching.load(std::memory_order_acquire)) {
    return;
  }
  for (std::size_t at = 0; at + kPiece <= watched_size; at += kPiece / 2) {
    if (::memmem(block, size, watched.data() + at, kPiece) != nullptr) {
      found.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
}

}  // namespace

void watch(std::string_view text) {
  watched_size = std::min(text.size(), watched.size());
  std::copy_n(text.data(), watched_size, watched.begin());
  found = 0;
  watching.store(true, std::memory_order_release);
}

std::size_t stop() {
  watching.store(false, std::memory_order_release);
  return found.load();
}

}  // namespace vorlask::freed_blocks

// libstdc++'s operator new takes its blocks from malloc, so they go back
// with free; the array forms and the sized ones without a size come here.
void operator delete(void* block) noexcept {
  vorlask::freed_blocks::look_at(block, block != nullptr ? ::malloc_usable_size(block) : 0);
  std::free(block);
}

void operator delete(void* block, std::size_t size) noexcept {
  vorlask::freed_blocks::look_at(block, size);
  std::free(block);
}
