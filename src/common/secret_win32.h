// Secrets in UTF-16, for the wide Win32 functions: converted to and from the
// UTF-8 that the rest of the program keeps, in memory that is wiped.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "common/secret.h"

namespace vorlask {

// UTF-16 text that may hold a secret: its buffer is wiped when freed.
using SecretWide = std::basic_string<wchar_t, std::char_traits<wchar_t>, WipingAllocator<wchar_t>>;

// Wipes a SecretWide, the characters kept inside the object too, when the
// scope ends, however it ends.
class WipeWide {
 public:
  explicit WipeWide(SecretWide& text) : text_(text) {}
  ~WipeWide() {
    text_.resize(text_.capacity());  // no allocation: it fits
    wipe(text_.data(), text_.size() * sizeof(wchar_t));
    text_.clear();
  }
  WipeWide(const WipeWide&) = delete;
  WipeWide& operator=(const WipeWide&) = delete;

 private:
  SecretWide& text_;
};

// `wide` as UTF-8, in a secret; a lone surrogate becomes U+FFFD.
inline Secret utf8_secret(const SecretWide& wide) {
  Secret secret;
  if (wide.empty()) {
    return secret;
  }
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  secret.text().resize(static_cast<std::size_t>(length));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, secret.text().data(), length, nullptr,
                      nullptr);
  return secret;
}

// `text`, UTF-8, in UTF-16, in memory that is wiped; bytes that are not
// UTF-8 become U+FFFD.
inline SecretWide utf16_secret(std::string_view text) {
  SecretWide wide;
  if (text.empty()) {
    return wide;
  }
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  wide.resize(static_cast<std::size_t>(length));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

}  // namespace vorlask
