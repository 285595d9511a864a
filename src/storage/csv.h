// Entries in and out of CSV (RFC 4180), for moving passwords between this
// vault and other programs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/entries.h"

namespace vorlask::storage {

// The entries as CSV with the header "title,username,password,url,notes,totp"
// (totp: the one-time code's text, as the entry holds it).
SecretText to_csv(const Entries& entries);

// What from_csv() read.
struct CsvEntries {
  Entries entries;
  // The header's columns that map to no field, in their order: their values
  // went into each entry's notes as "Column: value" lines.
  std::vector<std::string> unmapped;
};

// Reads entries from CSV text with a header row (RFC 4180 quoting); columns
// are recognised by the names documented for `vault import` (our export and
// those of common password managers and browsers). Created and modified
// times are `now`. Throws EntryError naming the row (the header is row 1)
// when a row can't be read, has another number of fields than the header,
// has no title (nor a URL to take one from), holds text that is not UTF-8 or
// a one-time code that otp::parse() refuses (its reason given); and when no
// column gives a title.
CsvEntries from_csv(std::string_view text, std::int64_t now);

}  // namespace vorlask::storage
