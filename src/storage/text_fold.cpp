#include "storage/text_fold.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unicode/uchar.h>
#endif

#include <algorithm>
#include <cstddef>

#include "storage/utf8.h"

namespace vorlask::storage::text_fold {
namespace {

char32_t ascii_fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

#ifdef _WIN32
// Windows has no case folding, and ICU is not there: the fold is built from
// the invariant locale's linguistic case mappings, which are Unicode's simple
// ones (the plain mappings leave out the Kelvin sign, the long s and others).
// Lowercasing alone would leave the lowercase variants apart (final sigma,
// long s, micro sign, the Greek symbol forms); their uppercase, lowercased,
// joins them to the letter, as folding does. Where this differs from ICU:
// Cherokee folds to its capitals there and to its small letters here (the
// same texts match, though they may sort elsewhere), characters beyond the
// 16-bit range fold only where Windows maps surrogate pairs, and Windows'
// tables may be of another Unicode version.

// `c` mapped by LCMapStringEx with `flags` (and linguistic casing), or `c`
// itself when the mapping is not one character.
char32_t mapped(char32_t c, DWORD flags) {
  wchar_t in[2];
  int in_size = 1;
  if (c < 0x10000) {
    in[0] = static_cast<wchar_t>(c);
  } else {
    in[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
    in[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    in_size = 2;
  }
  wchar_t out[2];
  const int out_size = LCMapStringEx(LOCALE_NAME_INVARIANT, flags | LCMAP_LINGUISTIC_CASING, in,
                                     in_size, out, 2, nullptr, nullptr, 0);
  const auto unit = [&out](int i) { return static_cast<char32_t>(out[i]); };
  if (out_size == 1 && (unit(0) < 0xD800 || unit(0) > 0xDFFF)) {
    return unit(0);
  }
  if (out_size == 2 && unit(0) >= 0xD800 && unit(0) <= 0xDBFF && unit(1) >= 0xDC00 &&
      unit(1) <= 0xDFFF) {
    return 0x10000 + ((unit(0) - 0xD800) << 10) + (unit(1) - 0xDC00);
  }
  return c;
}

char32_t fold(char32_t c) {
  // Unicode's simple folding leaves the dotted capital and the dotless small
  // I of Turkish alone; the case mappings would join them to "i".
  if (c == 0x130 || c == 0x131) {
    return c;
  }
  const char32_t lower = mapped(c, LCMAP_LOWERCASE);
  if (lower != c) {
    return lower;
  }
  const char32_t upper = mapped(c, LCMAP_UPPERCASE);
  return upper == c ? c : mapped(upper, LCMAP_LOWERCASE);
}
#else
char32_t fold(char32_t c) {
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}
#endif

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
    return fold(*code);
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
