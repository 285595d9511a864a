// Texts compared and searched without regard to case, for every script's
// letters: Unicode's simple case folding (ICU's u_foldCase; on Windows, where
// there is no ICU, built from the system's case mappings, see text_fold.cpp),
// one character at a time, over UTF-8.
#pragma once

#include <string_view>
#include <vector>

namespace vorlask::storage::text_fold {

// Compares `a` and `b` character by character after folding: negative when
// `a` comes first, 0 when they are the same but for case, positive else.
// Bytes that are not UTF-8 compare as themselves.
int compare(std::string_view a, std::string_view b);

// A text to look for, folded once.
class Needle {
 public:
  explicit Needle(std::string_view text);

  // Whether `haystack` holds the needle without regard to case ("" is in
  // every text).
  bool found_in(std::string_view haystack) const;

 private:
  std::string_view text_;
  std::vector<char32_t> folded_;
  bool ascii_ = true;
};

}  // namespace vorlask::storage::text_fold
