/*
 * Works out what the vault windows show, as plain values free of toolkit types: column widths,
 * shortened paths, and the sentences of messages and questions. Lengths are counted in code points
 * of UTF-8 text, while cuts are given as byte offsets that fall on the start of a character.
 * Sentences that name an entry quote its title through session::in_quotes(). No state is kept
 * between calls, and only unreadable_vault() looks at the disk.
 */
#include "app/vault_design.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <system_error>

#include "common/error.h"
#include "session/actions.h"
#include "storage/entries.h"

namespace vorlask::app::vault_design {
namespace {

// "1 entry", "2 entries".
std::string entries(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

// 86400. trash_keeps() divides by it in whole numbers, so part of a day would be dropped from the
// text.
constexpr std::int64_t kDaySeconds = std::int64_t{24} * 60 * 60;

// How long the trash keeps an entry, in words.
std::string trash_keeps() { return std::to_string(storage::kTrashSeconds / kDaySeconds) + " days"; }

// A sentence naming `title`: `before` it and `after` it.
std::string naming(std::string_view before, std::string_view title, std::string_view after) {
  std::string text(before);
  text += session::in_quotes(title);
  text += after;
  return text;
}

// Whether `byte` continues a UTF-8 sequence rather than starting a character.
bool continues(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where the character after the first `count` characters of `text` starts.
std::size_t after_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (; at < text.size(); ++at) {
    // `count` goes down only at the start of a character, as && skips the right side for
    // continuation bytes. In "aéb", with é in bytes 1 and 2, a count of 2 gives offset 3. Text
    // with no further character gives its size.
    if (!continues(text[at]) && count-- == 0) {
      break;
    }
  }
  return at;
}

std::size_t characters_of(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char byte) { return !continues(byte); }));
}

}  // namespace

std::vector<int> column_widths(int width, std::span<const int> least, std::span<const int> shares) {
  const int needed = std::accumulate(least.begin(), least.end(), 0);
  const int shared = std::accumulate(shares.begin(), shares.end(), 0);
  std::vector<int> widths(least.begin(), least.end());
  // Without columns, widths.size() - 1 below would wrap round.
  if (widths.empty()) {
    return widths;
  }
  const bool roomy = needed <= width;
  // 64 bits, so that room * part below can't overflow an int.
  const std::int64_t room = roomy ? width - needed : width;
  const std::int64_t parts = roomy ? shared : needed;
  int given = 0;
  for (std::size_t column = 0; column < widths.size(); ++column) {
    const std::int64_t part = roomy ? shares[column] : least[column];
    // `parts` is 0 when no column takes a share; each then keeps its least here. Example: width
    // 401, least 100 each, shares 3, 2, 3 leave 101 to share, giving extras of 37, 25 and 37. The
    // widths add up to 399.
    const int extra = parts == 0 ? 0 : static_cast<int>(room * part / parts);
    widths[column] = roomy ? least[column] + extra : extra;
    given += widths[column];
  }
  // What rounding down left over goes to the last column that takes a share.
  std::size_t last = widths.size() - 1;
  // Counts down without the unsigned index passing below 0. With shares 3, 2, 0 it stops at the
  // second column, so the third keeps its width. If every share is 0, the last column takes the
  // rest. In the example above the last column gets the missing 2 and becomes 139.
  for (std::size_t column = widths.size(); column-- > 0;) {
    if (!roomy || shares[column] > 0) {
      last = column;
      break;
    }
  }
  widths[last] += width - given;
  return widths;
}

MiddleCut middle_cut(std::string_view text, std::size_t characters) {
  constexpr std::string_view kEllipsis = "...";
  const std::size_t count = characters_of(text);
  if (count <= characters) {
    // The empty cut makes the replacement in elide_middle() change nothing.
    return {};
  }
  // No room for any of the text: all of it gives way to as many dots as fit, two for a limit of 2.
  // The view points into a string literal, so it outlives this call.
  if (characters <= kEllipsis.size()) {
    return {0, text.size(), kEllipsis.substr(0, characters)};
  }
  const std::size_t kept = characters - kEllipsis.size();
  // An odd character goes to the start. "abcdefghij" in 8 characters keeps 5, three in front and
  // two behind: the cut runs from byte 3 to byte 8 and gives "abc...ij".
  const std::size_t from = after_characters(text, kept - kept / 2);
  return {from, after_characters(text, count - kept / 2) - from, kEllipsis};
}

std::string elide_middle(std::string_view text, std::size_t characters) {
  const MiddleCut cut = middle_cut(text, characters);
  std::string out(text);
  out.replace(cut.from, cut.length, cut.with);
  return out;
}

std::string vault_file_line(std::string_view vault) {
  return "Vault file: " + elide_middle(vault, kPathCharacters);
}

std::filesystem::path export_path(std::filesystem::path chosen) {
  // "accounts" becomes "accounts.csv", "accounts.txt" stays as it is. An empty path stays empty
  // rather than becoming a file named ".csv".
  if (!chosen.empty() && !chosen.has_extension()) {
    chosen += ".csv";
  }
  return chosen;
}

std::string delete_question(std::string_view title) {
  return naming("Delete the entry ", title,
                "? It goes to the trash, where Restore brings it back for " + trash_keeps() + ".");
}

std::string deleted(std::string_view title) { return naming("Moved ", title, " to the trash."); }

std::string purge_question(std::string_view title) {
  return naming("Delete ", title, " for good? It can't be brought back.");
}

std::string empty_trash_question(std::size_t count) {
  // One entry has a sentence of its own, since "It" and "They" differ as well as the noun.
  if (count == 1) {
    return "Delete the entry in the trash for good? It can't be brought back.";
  }
  return "Delete the " + entries(count) + " in the trash for good? They can't be brought back.";
}

std::string undeleted(std::string_view title) {
  return naming("Restored ", title, " from the trash, with its earlier versions.");
}

std::string purged(std::string_view title) { return naming("Deleted ", title, " for good."); }

std::string emptied(std::size_t count) {
  if (count == 0) {
    return "Nothing was left in the trash to delete.";
  }
  return "Deleted " + entries(count) + " for good.";
}

std::string trash_line(std::string_view note, std::size_t count) {
  std::string line(note);
  if (!line.empty()) {
    line += ' ';
  }
  if (count == 0) {
    line += kTrashEmpty;
  } else {
    line += "The trash holds " + entries(count) + "; it keeps each for " + trash_keeps() +
            " after its deletion.";
  }
  return line;
}

std::string copied(std::string_view what, long long seconds) {
  std::string text = "Copied ";
  text += what;
  text += "; the clipboard is cleared in ";
  text += std::to_string(seconds);
  text += " seconds.";
  return text;
}

std::string copied_field(bool password, std::string_view title, long long seconds) {
  std::string what = password ? "the password of " : "the user name of ";
  what += session::in_quotes(title);
  return copied(what, seconds);
}

std::string copied_earlier(std::size_t number, std::string_view title, long long seconds) {
  std::string what = "the password of version ";
  what += std::to_string(number);
  what += " of ";
  what += session::in_quotes(title);
  return copied(what, seconds);
}

std::string copied_code(std::string_view title, long long seconds) {
  std::string what = "the one-time code of ";
  what += session::in_quotes(title);
  return copied(what, seconds);
}

std::string exported(std::size_t count, const std::string& path) {
  std::string text = "Exported ";
  text += std::to_string(count);
  text += " entries to ";
  text += path;
  text += '.';
  return text;
}

std::string saved_over_elsewhere(std::string_view title) {
  return naming("Saved ", title,
                ". It was changed elsewhere since you opened it: that version is kept as its "
                "earlier version 1.");
}

std::string restored(std::size_t number, std::string_view saved_at, bool changed) {
  std::string text = changed ? "Restored version " : "Version ";
  text += std::to_string(number);
  // `saved_at` is used only when the entry changed.
  if (changed) {
    text += ", saved ";
    text += saved_at;
    text += "; the texts it replaced are now earlier version 1.";
  } else {
    text += " holds what the entry holds now: nothing was changed.";
  }
  return text;
}

std::string waiting(std::string_view what, const std::filesystem::path& lock) {
  // A lock file takes precedence: `what` is then left out of the sentence.
  if (!lock.empty()) {
    return "Waiting for another program to let go of the vault (" + lock.string() + ")...";
  }
  std::string text(what);
  text += ": still working, this takes a moment...";
  return text;
}

std::string unreadable_vault(const std::filesystem::path& vault, const std::exception_ptr& error) {
  try {
    // Rethrown to learn its type. Error comes first for the sake of its reason(); an exception
    // that is neither of the two types leaves this function.
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return unreadable_vault(vault, e.reason());
  } catch (const std::exception& e) {
    return unreadable_vault(vault, e.what());
  }
}

std::string unreadable_vault(const std::filesystem::path& vault, std::string_view reason) {
  std::string told = "The vault can't be opened: ";
  told += reason;
  told += ".\n\n";
  std::filesystem::path backup = vault;
  // += extends the file name without a separator, so "vault.dat" gives "vault.dat.bak" in the same
  // folder.
  backup += ".bak";
  std::error_code missing;
  // The overload with an error code doesn't throw, so a failed look can't replace the error being
  // told; it returns false and reads as no copy.
  if (std::filesystem::exists(backup, missing)) {
    told += "The vault as it was before its last change is kept in ";
    told += backup.string();
    told += ": to go back to it, put a copy of that file in the vault's place.";
  } else {
    told += "There is no earlier copy of it (";
    told += backup.string();
    told += ") beside it.";
  }
  return told;
}

}  // namespace vorlask::app::vault_design
