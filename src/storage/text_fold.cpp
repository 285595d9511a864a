#include "storage/text_fold.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>

#include "storage/utf8.h"

namespace vorlask::storage::text_fold {
namespace {

char32_t ascii_fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The character of `text` at `i`, folded, and `i` moved past it. A byte that
// is not UTF-8 stands for itself, beyond every character, so that it equals
// only itself.
char32_t next_folded(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    ++i;
    return ascii_fold(lead);
  }
  std::size_t after = i;
  if (const std::optional<char32_t> code = utf8::next(text, after)) {
    i = after;
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(*code), U_FOLD_CASE_DEFAULT));
  }
  ++i;
  return 0x110000 + lead;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

int compare(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = next_folded(a, i);
    const char32_t y = next_folded(b, j);
    if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  return static_cast<int>(i < a.size()) - static_cast<int>(j < b.size());
}

Needle::Needle(std::string_view text) : text_(text), ascii_(is_ascii(text)) {
  for (std::size_t i = 0; i < text.size();) {
    folded_.push_back(next_folded(text, i));
  }
}

bool Needle::found_in(std::string_view haystack) const {
  if (text_.empty()) {
    return true;
  }
  if (ascii_ && is_ascii(haystack)) {  // the common case, without decoding
    return std::search(haystack.begin(), haystack.end(), text_.begin(), text_.end(),
                       [](char a, char b) {
                         return ascii_fold(static_cast<unsigned char>(a)) ==
                                ascii_fold(static_cast<unsigned char>(b));
                       }) != haystack.end();
  }
  // Folding can map a character outside ASCII onto one inside (the Kelvin
  // sign onto "k"), so any other pair is compared folded.
  std::vector<char32_t> folded;
  folded.reserve(haystack.size());
  for (std::size_t i = 0; i < haystack.size();) {
    folded.push_back(next_folded(haystack, i));
  }
  return std::search(folded.begin(), folded.end(), folded_.begin(), folded_.end()) != folded.end();
}

}  // namespace vorlask::storage::text_fold
