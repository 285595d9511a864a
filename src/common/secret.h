// Secrets in memory: the program's one wipe, and memory for secrets whose
// every block is overwritten before it goes back to the heap, so that a
// shortened, regrown or freed text leaves nothing behind. A container or
// string on this allocator is what Botan calls a secure_vector; SecretText is
// the string the vault's texts live in.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlask {

// Overwrites `size` bytes at `data` with zeros in a way the compiler keeps,
// however dead the memory is afterwards.
void wipe(void* data, std::size_t size) noexcept;

// std::allocator, except that deallocate() wipes the block first.
template <typename T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() noexcept = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>& /*other*/) noexcept {
  }  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* block, std::size_t count) noexcept {
    wipe(block, count * sizeof(T));
    std::allocator<T>().deallocate(block, count);
  }

  template <typename U>
  bool operator==(const WipingAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

// A text that may hold a secret. Its heap buffers are wiped when freed;
// the few bytes a short text keeps inside the object itself are wiped by
// whoever holds it (wipe_inline()).
using SecretText = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

template <typename T>
using SecretVector = std::vector<T, WipingAllocator<T>>;

// Overwrites every byte `text` owns, its spare room and its inline bytes
// included, and empties it; its buffer is kept.
inline void wipe_inline(SecretText& text) noexcept {
  text.resize(text.capacity());  // no allocation: it fits
  wipe(text.data(), text.size());
  text.clear();
}

// A secret held alone (a master password, a key's text): its text is wiped,
// inline bytes included, when it is destroyed or moved from.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view text) : text_(text) {}
  // Takes over `text`, wiping the buffer it came in.
  explicit Secret(std::string&& text) : text_(text) {
    text.resize(text.capacity());
    wipe(text.data(), text.size());
    text.clear();
  }
  ~Secret() { wipe_inline(text_); }
  Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { wipe_inline(other.text_); }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      wipe_inline(text_);
      text_ = std::move(other.text_);
      wipe_inline(other.text_);
    }
    return *this;
  }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  const SecretText& text() const { return text_; }
  SecretText& text() { return text_; }

 private:
  SecretText text_;
};

}  // namespace vorlask
