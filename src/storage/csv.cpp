// Entries in and out of CSV (RFC 4180). Reading is libcsv's strict parser,
// on both platforms (the Windows build compiles libcsv's own source).
#include "storage/csv.h"

#include <csv.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypt/primitives.h"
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
  crypt::primitives::wipe(block, old_size);
  std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
  return grown;
}

void wiping_free(void* block) {
  if (block != nullptr) {
    crypt::primitives::wipe(block, block_size(block));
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

// Where each field's text is in a row, as the header row says.
struct Layout {
  std::size_t width = 0;                                   // fields in every row
  std::array<std::optional<std::size_t>, kFieldCount> at;  // the column of each field
  std::vector<std::size_t> unmapped;                       // the other columns
  std::vector<std::string> unmapped_names;                 // their names, trimmed
};

// The layout the header row `names` gives. The first column named for a
// field fills it; a second one for the same field is kept like a column of
// no field, so that nothing read is lost. A column without a name is called
// "column N" (N counting from 1).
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
    layout.unmapped.push_back(column);
    layout.unmapped_names.emplace_back(name.empty() ? "column " + std::to_string(column + 1)
                                                    : std::string(name));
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
  std::int64_t now = 0;
  Layout layout;                    // from the header row
  SecretVector<SecretText> fields;  // the row being read
  Entries entries;
  std::size_t row = 0;  // rows read whole; the header is row 1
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
      crypt::wipe_inline(field);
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
    entry.created = now;
    entry.modified = now;
    for (std::size_t field = 0; field < kFieldCount; ++field) {
      if (layout.at[field]) {
        entry.*kTexts[field] = std::move(fields[*layout.at[field]]);
      }
    }
    for (std::size_t i = 0; i < layout.unmapped.size(); ++i) {
      const SecretText& value = fields[layout.unmapped[i]];
      if (!value.empty()) {
        append_note(entry.notes, layout.unmapped_names[i], value);
      }
    }
    if (!entry.otp.empty()) {
      try {
        otp::parse(entry.otp);
      } catch (const OtpError& e) {
        failure = row_failure(row, "has a one-time code that can't be used: " + e.reason());
        return;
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

CsvEntries from_csv(std::string_view text, std::int64_t now) {
  // A byte order mark, as spreadsheets write, is not part of the first name.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
  }
  Reader reader;
  reader.now = now;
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
  return CsvEntries{std::move(reader.entries), std::move(reader.layout.unmapped_names)};
}

}  // namespace vorlask::storage
