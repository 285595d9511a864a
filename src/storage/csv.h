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
  // The titles of the entries whose one-time code otp::parse() refuses, in
  // their order: the code is kept as it was, and tells why it makes none.
  std::vector<std::string> unusable_codes;
};

// Reads entries from CSV text with a header row (RFC 4180 quoting); columns
// are recognised by the names documented for `vault import` (our export and
// those of common password managers and browsers). Created and modified
// times come from Firefox's and KeePassXC's columns for them; they are 0
// where there is no such column, and where its value can't be read (its
// text goes into the notes then). Throws EntryError naming the row (the
// header is row 1) when a row can't be read, has another number of fields
// than the header, has no title (nor a URL to take one from) or holds text
// that is not UTF-8; and when no column gives a title.
CsvEntries from_csv(std::string_view text);

// What an import did, for its summary.
struct Imported {
  Added added;
  std::vector<std::string> unmapped;        // as CsvEntries::unmapped
  std::vector<std::string> unusable_codes;  // as CsvEntries::unusable_codes
};

// Adds the entries of `read` to `document` (add_all()). Throws what
// add_all() throws; nothing is added then.
Imported import_entries(Document& document, CsvEntries read, std::int64_t now);

// The summary of `imported`, read from the file `source`, in one line for
// `vault import` and the windows alike, as a clause without a capital or a
// full stop: how many entries were added, the titles that were taken (a few
// of them named), the columns that went into the notes and the entries whose
// one-time code can't be used.
std::string import_summary(const Imported& imported, std::string_view source);

}  // namespace vorlask::storage
