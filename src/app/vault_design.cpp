#include "app/vault_design.h"

#include <system_error>

#include "common/error.h"
#include "storage/entries.h"

namespace vorlask::app::vault_design {

std::string in_quotes(std::string_view text) {
  std::string out = "\"";
  out += storage::printable(text);
  out += '"';
  return out;
}

std::string delete_question(std::string_view title) {
  std::string text = "Delete the entry ";
  text += in_quotes(title);
  text += "? This can't be undone.";
  return text;
}

std::string deleted(std::string_view title) {
  std::string text = "Deleted ";
  text += in_quotes(title);
  text += '.';
  return text;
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
  what += in_quotes(title);
  return copied(what, seconds);
}

std::string copied_earlier(std::size_t number, std::string_view title, long long seconds) {
  std::string what = "the password of version ";
  what += std::to_string(number);
  what += " of ";
  what += in_quotes(title);
  return copied(what, seconds);
}

std::string copied_code(std::string_view title, long long seconds) {
  std::string what = "the one-time code of ";
  what += in_quotes(title);
  return copied(what, seconds);
}

std::string imported(std::size_t count, const std::string& path, std::size_t renamed,
                     const std::vector<std::string>& unmapped) {
  std::string text = "Imported ";
  text += std::to_string(count);
  text += " entries from ";
  text += path;
  text += '.';
  if (renamed > 0) {
    text += ' ';
    text += std::to_string(renamed);
    text += " titles were taken already and got a number.";
  }
  if (!unmapped.empty()) {
    text += " The columns ";
    for (std::size_t i = 0; i < unmapped.size(); ++i) {
      text += i == 0 ? "" : ", ";
      text += in_quotes(unmapped[i]);
    }
    text += " matched no field: they went into the notes.";
  }
  return text;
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
  std::string text = "Saved ";
  text += in_quotes(title);
  text +=
      ". It was changed elsewhere since you opened it: that version is kept as its earlier "
      "version 1.";
  return text;
}

std::string restored(std::size_t number, std::string_view saved_at, bool changed) {
  std::string text = changed ? "Restored version " : "Version ";
  text += std::to_string(number);
  if (changed) {
    text += ", saved ";
    text += saved_at;
    text += "; the texts it replaced are now earlier version 1.";
  } else {
    text += " holds what the entry holds now: nothing was changed.";
  }
  return text;
}

std::string unreadable_vault(const std::filesystem::path& vault, const std::exception_ptr& error) {
  try {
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
  backup += ".bak";
  std::error_code missing;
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
