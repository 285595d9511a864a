#include "storage/printable.h"

#include <array>
#include <optional>

#include "storage/utf8.h"

namespace vorlask::storage {
namespace {

constexpr std::string_view kHex = "0123456789abcdef";

// Whether `code` changes the order in which the text after it shows.
bool reorders(char32_t code) {
  return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

void write_printable(std::string_view text, const std::function<void(std::string_view)>& put) {
  std::array<char, 6> escape{};
  // A backslash, `kind` ('x' or 'u') and `digits` hexadecimal digits of `value`.
  const auto hex = [&escape](char kind, char32_t value, std::size_t digits) {
    escape[0] = '\\';
    escape[1] = kind;
    for (std::size_t k = 0; k < digits; ++k) {
      escape[2 + k] = kHex[(value >> (4 * (digits - 1 - k))) & 0xFu];
    }
    return std::string_view(escape.data(), 2 + digits);
  };
  std::size_t plain = 0;  // where the text not yet handed on starts
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const std::optional<char32_t> code = utf8::next(text, i);
    std::string_view escaped;
    if (!code) {
      i = at + 1;
      escaped = hex('x', static_cast<unsigned char>(text[at]), 2);
    } else if (*code == '\n') {
      escaped = "\\n";
    } else if (*code == '\r') {
      escaped = "\\r";
    } else if (*code == '\t') {
      escaped = "\\t";
    } else if (*code < 0x20 || *code == 0x7F) {
      escaped = hex('x', *code, 2);
    } else if ((*code >= 0x80 && *code <= 0x9F) || reorders(*code)) {
      escaped = hex('u', *code, 4);
    } else {
      continue;
    }
    if (at > plain) {
      put(text.substr(plain, at - plain));
    }
    put(escaped);
    plain = i;
  }
  if (plain < text.size()) {
    put(text.substr(plain));
  }
}

}  // namespace vorlask::storage
