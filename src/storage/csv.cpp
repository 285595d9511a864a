// Entries in and out of CSV (RFC 4180). Reading is libcsv's strict parser,
// on both platforms (the Windows build compiles libcsv's own source).
#include "storage/csv.h"

#include <csv.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/secret.h"
#include "storage/ascii.h"
#include "storage/errors.h"
#include "storage/otp.h"
#include "storage/utf8.h"

namespace vorlask::storage {
namespace {

constexpr const char* kWhere = "storage::from_csv";

// The usable size of a block from malloc, which may be more than was asked.
std::size_t block_size(void* block) {
#ifdef _WIN32
  return ::_msize(block);
#else
  return ::malloc_usable_size(block);
#endif
}

// The parser's field buffer holds passwords: every block it lets go of is
// wiped first. libcsv asks for a fixed step more whenever a field outgrows
// its buffer, and moving a block means copying and wiping it: each move
// takes at least twice the block, and a request that the block can hold
// keeps it, so that a field costs time in proportion to its size, not to its
// square.
void* wiping_realloc(void* block, std::size_t size) {
  const std::size_t old_size = block == nullptr ? 0 : block_size(block);
  if (block != nullptr && size <= old_size) {
    return block;
  }
  // Where twice the block wraps around, `size` is more.
  const std::size_t larger = std::max(size, old_size * 2);
  void* grown = std::malloc(larger);  // NOLINT(cppcoreguidelines-no-malloc)
  if (grown == nullptr && larger > size) {
    grown = std::malloc(size);  // NOLINT(cppcoreguidelines-no-malloc)
  }
  if (grown == nullptr || block == nullptr) {
    return grown;
  }
  std::memcpy(grown, block, old_size);
  wipe(block, old_size);
  std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
  return grown;
}

void wiping_free(void* block) {
  if (block != nullptr) {
    wipe(block, block_size(block));
  }
  std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
}

// Fields are taken exactly, spaces and tabs included.
int no_space(unsigned char /*c*/) { return 0; }

// The texts a column can fill, as indexes into kTexts (our own header's order).
enum Field : std::size_t { kTitle, kUsername, kPassword, kUrl, kNotes, kOtp, kFieldCount };
static_assert(kFieldCount == kTexts.size());

// The field a column named `name` (trimmed) fills, by the names our export
// and other programs' exports give it, without regard to case; none for a
// name this program has no field for.
std::optional<Field> field_named(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, Field>, 14> kNames = {{
      {"title", kTitle},
      {"name", kTitle},
      {"username", kUsername},
      {"user name", kUsername},
      {"login_username", kUsername},
      {"password", kPassword},
      {"login_password", kPassword},
      {"url", kUrl},
      {"website", kUrl},
      {"login_uri", kUrl},
      {"notes", kNotes},
      {"note", kNotes},
      {"totp", kOtp},
      {"login_totp", kOtp},
  }};
  const std::string lower = ascii::lower(name);
  for (const auto& [known, field] : kNames) {
    if (lower == known) {
      return field;
    }
  }
  return std::nullopt;
}

// Unix seconds from a count of milliseconds since 1970, as Firefox writes
// its times; none for any other text.
std::optional<std::int64_t> from_milliseconds(std::string_view text) {
  std::int64_t milliseconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return milliseconds / 1000;
}

// Reads the `count` decimal digits at the front of `text` into `number`, and
// drops them and the character `after` that must follow them ('\0' for none);
// false when they are not there.
bool take_number(std::string_view& text, std::size_t count, char after, int& number) {
  const std::size_t taken = count + (after == '\0' ? 0 : 1);
  if (text.size() < taken || (after != '\0' && text[count] != after) ||
      !std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  std::from_chars(text.data(), text.data() + count, number);
  text.remove_prefix(taken);
  return true;
}

// Unix seconds from an ISO 8601 time, as KeePassXC writes its times
// (2024-01-02T03:04:05Z): a fraction of a second is dropped, and an offset
// such as +01:00 may stand for the Z. None for any other text, and for a
// time without its zone, which could be any of 26 hours.
std::optional<std::int64_t> from_iso8601(std::string_view text) {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (!take_number(text, 4, '-', year) || !take_number(text, 2, '-', month) ||
      !take_number(text, 2, 'T', day) || !take_number(text, 2, ':', hour) ||
      !take_number(text, 2, ':', minute) || !take_number(text, 2, '\0', second)) {
    return std::nullopt;
  }
  if (text.starts_with('.')) {
    const std::size_t digits_end = text.find_first_not_of("0123456789", 1);
    if (digits_end == 1 || digits_end == std::string_view::npos) {
      return std::nullopt;
    }
    text.remove_prefix(digits_end);
  }
  int offset = 0;  // minutes east of UTC
  if (text.size() == 6 && (text.front() == '+' || text.front() == '-')) {
    const int sign = text.front() == '+' ? 1 : -1;
    text.remove_prefix(1);
    int hours = 0;
    int minutes = 0;
    if (!take_number(text, 2, ':', hours) || !take_number(text, 2, '\0', minutes) || hours > 23 ||
        minutes > 59) {
      return std::nullopt;
    }
    offset = sign * (hours * 60 + minutes);
  } else if (text != "Z") {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
  return days * 86400 + (hour * 60 + minute - offset) * std::int64_t{60} + second;
}

// A column that gives an entry's time, by the name another program's export
// gives it (in small letters), and how that program writes a time.
struct TimeColumn {
  std::string_view name;
  std::int64_t Entry::*time;
  std::optional<std::int64_t> (*read)(std::string_view);
};

constexpr std::array<TimeColumn, 4> kTimeColumns = {{
    {"timecreated", &Entry::created, from_milliseconds},  // Firefox
    {"timepasswordchanged", &Entry::modified, from_milliseconds},
    {"created", &Entry::created, from_iso8601},  // KeePassXC
    {"last modified", &Entry::modified, from_iso8601},
}};

// The time column named `name` (trimmed), without regard to case; null for
// another name.
const TimeColumn* time_column_named(std::string_view name) {
  const std::string lower = ascii::lower(name);
  const auto* found =
      std::find_if(kTimeColumns.begin(), kTimeColumns.end(),
                   [&lower](const TimeColumn& known) { return lower == known.name; });
  return found == kTimeColumns.end() ? nullptr : found;
}

// What an unmapped column `name` (trimmed) holds in every plain entry,
// besides nothing: Bitwarden's type, reprompt and favorite at their defaults
// say nothing of the entry, so they add no line to its notes.
std::string_view value_saying_nothing(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kDefaults = {{
      {"type", "login"},
      {"reprompt", "0"},
      {"favorite", "0"},
  }};
  const std::string lower = ascii::lower(name);
  for (const auto& [known, value] : kDefaults) {
    if (lower == known) {
      return value;
    }
  }
  return {};
}

// A column whose values may go into the notes: where it is, the name its
// lines take, and a value that adds no line, as an empty one doesn't.
struct NoteColumn {
  std::size_t column = 0;
  std::string name;  // trimmed
  std::string_view saying_nothing;
};

// The names of `columns`, in their order.
std::vector<std::string> names_of(const std::vector<NoteColumn>& columns) {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const NoteColumn& column : columns) {
    names.push_back(column.name);
  }
  return names;
}

// Where each field's text is in a row, as the header row says.
struct Layout {
  std::size_t width = 0;                                        // fields in every row
  std::array<std::optional<std::size_t>, kFieldCount> at;       // the column of each field
  std::vector<std::pair<NoteColumn, const TimeColumn*>> times;  // the columns of times
  std::vector<NoteColumn> unmapped;                             // the other columns
};

// The layout the header row `names` gives. The first column named for a
// field or a time fills it; a second one for the same is kept like a column
// of no field, so that nothing read is lost. A column without a name is
// called "column N" (N counting from 1).
Layout layout_of(const SecretVector<SecretText>& names) {
  Layout layout;
  layout.width = names.size();
  for (std::size_t column = 0; column < names.size(); ++column) {
    const std::string_view name = ascii::trimmed(names[column]);
    const std::optional<Field> field = field_named(name);
    if (field && !layout.at[*field]) {
      layout.at[*field] = column;
      continue;
    }
    NoteColumn noted{
        column, name.empty() ? "column " + std::to_string(column + 1) : std::string(name), {}};
    const TimeColumn* time = time_column_named(name);
    if (time != nullptr &&
        std::none_of(layout.times.begin(), layout.times.end(),
                     [time](const auto& taken) { return taken.second->time == time->time; })) {
      layout.times.emplace_back(std::move(noted), time);
      continue;
    }
    noted.saying_nothing = value_saying_nothing(name);
    layout.unmapped.push_back(std::move(noted));
  }
  return layout;
}

// Whether `text` is a URL scheme: a letter, then letters, digits, '+', '-'
// or '.'.
bool is_scheme(std::string_view text) {
  const auto letter = [](unsigned char c) { return (c | 0x20u) >= 'a' && (c | 0x20u) <= 'z'; };
  return !text.empty() && letter(text.front()) &&
         std::all_of(text.begin(), text.end(), [&letter](unsigned char c) {
           return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
         });
}

// The host of `url` when it has the form scheme://[userinfo@]host[:port]
// followed by nothing or by '/', '?' or '#': an IPv6 address keeps its
// brackets. Empty when `url` has no such host.
std::string_view host_of(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || !is_scheme(url.substr(0, scheme_end))) {
    return {};
  }
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    return close == std::string_view::npos ? std::string_view{} : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

// Adds the line "name: value" to `notes`, after a line break when `notes`
// holds something already.
void append_note(SecretText& notes, std::string_view name, std::string_view value) {
  if (!notes.empty()) {
    notes += '\n';
  }
  notes += name;
  notes += ": ";
  notes += value;
}

// Whether every one of `fields` is UTF-8.
bool all_utf8(const SecretVector<SecretText>& fields) {
  return std::all_of(fields.begin(), fields.end(),
                     [](const SecretText& field) { return utf8::valid(field); });
}

// A reason naming the row `row` (counting from 1, the header included); it
// never holds a value read, which may be a secret.
std::string row_failure(std::size_t row, std::string_view what) {
  return "row " + std::to_string(row) + " " + std::string(what);
}

// What the parser's callbacks build. Nothing may be thrown through the
// parser, which is C: a failure is kept, and the rest of the text only read.
struct Reader {
  Layout layout;                    // from the header row
  SecretVector<SecretText> fields;  // the row being read
  Entries entries;
  std::vector<std::string> unusable_codes;  // titles, as CsvEntries has them
  std::size_t row = 0;                      // rows read whole; the header is row 1
  std::optional<std::string> failure;

  Reader() = default;
  ~Reader() { wipe_fields(); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  Reader(Reader&&) = delete;
  Reader& operator=(Reader&&) = delete;

  void add_field(const char* data, std::size_t size) {
    if (!failure) {
      fields.emplace_back(size == 0 ? std::string_view{} : std::string_view(data, size));
    }
  }

  void end_row() {
    ++row;
    if (!failure) {
      if (row == 1) {
        take_header();
      } else {
        take_row();
      }
    }
    wipe_fields();
  }

  // Short fields keep their bytes inside the string object itself, which no
  // allocator wipes.
  void wipe_fields() {
    for (SecretText& field : fields) {
      wipe_inline(field);
    }
    fields.clear();
  }

  void take_header() {
    if (!all_utf8(fields)) {
      failure = row_failure(row, "holds text that is not UTF-8");
      return;
    }
    layout = layout_of(fields);
    if (!layout.at[kTitle] && !layout.at[kUrl]) {
      failure = row_failure(
          row,
          "names no title column (title or name) and no URL column (url, website or login_uri)");
    }
    fields.reserve(layout.width);
  }

  void take_row() {
    if (fields.size() != layout.width) {
      failure =
          row_failure(row, "has " + std::to_string(fields.size()) +
                               " fields where the header has " + std::to_string(layout.width));
      return;
    }
    if (!all_utf8(fields)) {
      failure = row_failure(row, "holds text that is not UTF-8");
      return;
    }
    Entry entry;
    for (std::size_t field = 0; field < kFieldCount; ++field) {
      if (layout.at[field]) {
        entry.*kTexts[field] = std::move(fields[*layout.at[field]]);
      }
    }
    for (const NoteColumn& column : layout.unmapped) {
      const SecretText& value = fields[column.column];
      if (!value.empty() && value != column.saying_nothing) {
        append_note(entry.notes, column.name, value);
      }
    }
    for (const auto& [column, time] : layout.times) {
      const SecretText& value = fields[column.column];
      const std::optional<std::int64_t> seconds = time->read(ascii::trimmed(value));
      if (!seconds) {
        if (!value.empty()) {
          append_note(entry.notes, column.name, value);
        }
      } else if (*seconds > 0) {
        // A time at or before the start of 1970 stands for none (Firefox
        // writes 0 where it has no time).
        entry.*time->time = *seconds;
      }
    }
    if (entry.title.empty()) {
      if (entry.url.empty()) {
        failure = row_failure(row, "has no title and no URL");
        return;
      }
      // Browsers export no titles: the site's host names the entry.
      const std::string_view host = host_of(entry.url);
      entry.title = host.empty() ? std::string_view(entry.url) : host;
    }
    if (!entry.otp.empty()) {
      try {
        otp::parse(entry.otp);
      } catch (const OtpError&) {
        unusable_codes.emplace_back(entry.title);
      }
    }
    entries.push_back(std::move(entry));
  }
};

void on_field(void* data, std::size_t size, void* reader) {
  static_cast<Reader*>(reader)->add_field(static_cast<const char*>(data), size);
}

void on_row_end(int /*terminator*/, void* reader) { static_cast<Reader*>(reader)->end_row(); }

struct Parser {
  csv_parser parser{};
  Parser() {
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
      throw std::bad_alloc();
    }
    csv_set_realloc_func(&parser, wiping_realloc);
    csv_set_free_func(&parser, wiping_free);
    csv_set_space_func(&parser, no_space);
  }
  ~Parser() { csv_free(&parser); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  Parser(Parser&&) = delete;
  Parser& operator=(Parser&&) = delete;
};

// Whether `field` must be quoted (RFC 4180, section 2).
bool needs_quotes(std::string_view field) {
  return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

// How many bytes append_field() writes for `field`.
std::size_t written_size(std::string_view field) {
  if (!needs_quotes(field)) {
    return field.size();
  }
  return field.size() + 2 + static_cast<std::size_t>(std::count(field.begin(), field.end(), '"'));
}

// Appends `field` to `out`, quoted when needs_quotes() says so.
void append_field(SecretText& out, std::string_view field) {
  if (!needs_quotes(field)) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    out += c;
    if (c == '"') {
      out += '"';
    }
  }
  out += '"';
}

// Names the first few of `titles` in quotes, and how many more there are.
std::string some_titles(const std::vector<std::string>& titles) {
  constexpr std::size_t kShown = 3;
  std::string text;
  for (std::size_t i = 0; i < titles.size() && i < kShown; ++i) {
    text += (i == 0 ? "" : ", ") + quote_title(titles[i]);
  }
  if (titles.size() > kShown) {
    text += " and " + std::to_string(titles.size() - kShown) + " more";
  }
  return text;
}

}  // namespace

SecretText to_csv(const Entries& entries) {
  constexpr std::string_view kHeader = "title,username,password,url,notes,totp\r\n";
  constexpr std::size_t kSeparators = kFieldCount - 1 + 2;  // the commas and CR LF of a row
  // Sized once, so that no partial copy of the passwords is left to wipe.
  std::size_t size = kHeader.size();
  for (const Entry& entry : entries) {
    size += kSeparators;
    for (SecretText Version::*text : kTexts) {
      size += written_size(entry.*text);
    }
  }
  SecretText out;
  out.reserve(size);
  out += kHeader;
  for (const Entry& entry : entries) {
    for (std::size_t field = 0; field < kFieldCount; ++field) {
      if (field != 0) {
        out += ',';
      }
      append_field(out, entry.*kTexts[field]);
    }
    out += "\r\n";
  }
  return out;
}

CsvEntries from_csv(std::string_view text) {
  // A byte order mark, as spreadsheets write, is not part of the first name.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  Reader reader;
  Parser parser;
  const std::size_t parsed =
      csv_parse(&parser.parser, text.data(), text.size(), on_field, on_row_end, &reader);
  const bool parsed_all =
      parsed == text.size() && csv_fini(&parser.parser, on_field, on_row_end, &reader) == 0;
  if (!parsed_all && !reader.failure) {
    reader.failure = row_failure(reader.row + 1, "is not valid CSV");
  }
  if (!reader.failure && reader.row == 0) {
    reader.failure = "no header row";
  }
  if (reader.failure) {
    throw EntryError(kWhere, *reader.failure);
  }
  return CsvEntries{std::move(reader.entries), names_of(reader.layout.unmapped),
                    std::move(reader.unusable_codes)};
}

Imported import_entries(Document& document, CsvEntries read, std::int64_t now) {
  Added added = add_all(document, std::move(read.entries), now);
  return Imported{std::move(added), std::move(read.unmapped), std::move(read.unusable_codes)};
}

std::string import_summary(const Imported& imported, std::string_view source) {
  const std::size_t count = imported.added.count;
  std::string text = "imported " + std::to_string(count) + (count == 1 ? " entry" : " entries") +
                     " from " + quote_title(source);
  const std::vector<std::string>& renamed = imported.added.renamed;
  if (!renamed.empty()) {
    text += "; " + std::to_string(renamed.size()) +
            (renamed.size() == 1 ? " title was" : " titles were") +
            " taken and got a number: " + some_titles(renamed);
  }
  const std::vector<std::string>& unmapped = imported.unmapped;
  if (!unmapped.empty()) {
    text += unmapped.size() == 1 ? "; the column " : "; the columns ";
    for (std::size_t i = 0; i < unmapped.size(); ++i) {
      text += (i == 0 ? "" : ", ") + quote_title(unmapped[i]);
    }
    text += " went into the notes";
  }
  const std::vector<std::string>& unusable = imported.unusable_codes;
  if (!unusable.empty()) {
    text += unusable.size() == 1 ? "; the one-time code of " : "; the one-time codes of ";
    text += some_titles(unusable);
    text += unusable.size() == 1 ? " can't be used and was kept as it was"
                                 : " can't be used and were kept as they were";
  }
  return text;
}

}  // namespace vorlask::storage
