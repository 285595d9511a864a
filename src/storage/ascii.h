// ASCII texts inside the vault's inputs: names in CSV headers and in
// otpauth:// URIs, which are English words, compared without regard to case.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace vorlask::storage::ascii {

// `text` without the spaces, tabs and line breaks around it.
inline std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// `text` with ASCII capitals made small. Never for a secret: the copy is
// not wiped.
inline std::string lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  return lower;
}

}  // namespace vorlask::storage::ascii
