// UTF-8 as the vault's texts must hold it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vorlask::storage::utf8 {

// Decodes the character of `text` at `i` and moves `i` past it. Returns
// nothing for bytes that are not UTF-8: a stray or missing continuation
// byte, an overlong form, a surrogate or a value beyond U+10FFFF.
inline std::optional<char32_t> next(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return std::nullopt;
  }
  if (i + length > text.size()) {
    return std::nullopt;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const auto next_byte = static_cast<unsigned char>(text[i + k]);
    if ((next_byte & 0xC0u) != 0x80u) {
      return std::nullopt;
    }
    code = (code << 6) | (next_byte & 0x3Fu);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  i += length;
  return code;
}

// True when all of `text` is UTF-8.
inline bool valid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!next(text, i)) {
      return false;
    }
  }
  return true;
}

}  // namespace vorlask::storage::utf8
