// Entries in and out of CSV (RFC 4180). Reading is libcsv's strict parser.
#include <csv.h>
#include <malloc.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "storage/utf8.h"
#include "storage/vault.h"

namespace vorlask::storage {
namespace {

constexpr const char* kWhere = "storage::from_csv";

// The parser's field buffer holds passwords: every block it lets go of is
// wiped first.
void* wiping_realloc(void* block, std::size_t size) {
  void* grown = std::malloc(size);  // NOLINT(cppcoreguidelines-no-malloc)
  if (grown == nullptr || block == nullptr) {
    return grown;
  }
  const std::size_t old_size = ::malloc_usable_size(block);
  std::memcpy(grown, block, std::min(old_size, size));
  OPENSSL_cleanse(block, old_size);
  std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
  return grown;
}

void wiping_free(void* block) {
  if (block != nullptr) {
    OPENSSL_cleanse(block, ::malloc_usable_size(block));
  }
  std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
}

// Fields are taken exactly, spaces and tabs included.
int no_space(unsigned char /*c*/) { return 0; }

enum class Column { title, username, password, url, notes, other };

Column column_of(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  static const std::array<std::pair<const char*, Column>, 11> kNames = {{
      {"title", Column::title},
      {"name", Column::title},
      {"username", Column::username},
      {"user name", Column::username},
      {"login_username", Column::username},
      {"password", Column::password},
      {"login_password", Column::password},
      {"url", Column::url},
      {"website", Column::url},
      {"login_uri", Column::url},
      {"notes", Column::notes},
  }};
  for (const auto& [known, column] : kNames) {
    if (name == known) {
      return column;
    }
  }
  return Column::other;
}

// What the parser's callbacks build.
struct Reader {
  std::int64_t now = 0;
  std::vector<Column> columns;  // from the header row
  std::vector<std::string> fields;
  Entries entries;
  std::size_t row = 0;  // rows read whole; the header is row 1
  std::optional<std::string> failure;

  ~Reader() {
    for (std::string& field : fields) {
      OPENSSL_cleanse(field.data(), field.size());
    }
  }

  void end_row() {
    ++row;
    if (!failure) {
      take_row();
    }
    for (std::string& field : fields) {
      OPENSSL_cleanse(field.data(), field.size());
    }
    fields.clear();
  }

  void take_row() {
    if (row == 1) {
      for (const std::string& name : fields) {
        columns.push_back(column_of(name));
      }
      if (std::find(columns.begin(), columns.end(), Column::title) == columns.end()) {
        failure = "row 1 names no title column (title or name)";
      }
      return;
    }
    if (fields.size() != columns.size()) {
      failure = "row " + std::to_string(row) + " has " + std::to_string(fields.size()) +
                " fields where the header has " + std::to_string(columns.size());
      return;
    }
    Entry entry;
    entry.created = now;
    entry.modified = now;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!utf8::valid(fields[i])) {
        failure = "row " + std::to_string(row) + " holds text that is not UTF-8";
        wipe_one(entry);
        return;
      }
      std::string* target = field_of(entry, columns[i]);
      if (target != nullptr) {
        target->swap(fields[i]);
      }
    }
    if (entry.title.empty()) {
      failure = "row " + std::to_string(row) + " has no title";
      wipe_one(entry);
      return;
    }
    entries.push_back(std::move(entry));
  }

  static std::string* field_of(Entry& entry, Column column) {
    switch (column) {
      case Column::title:
        return &entry.title;
      case Column::username:
        return &entry.username;
      case Column::password:
        return &entry.password;
      case Column::url:
        return &entry.url;
      case Column::notes:
        return &entry.notes;
      case Column::other:
        break;
    }
    return nullptr;
  }

  static void wipe_one(Entry& entry) {
    Entries one;
    one.push_back(std::move(entry));
    wipe(one);
  }
};

void on_field(void* data, std::size_t size, void* reader) {
  static_cast<Reader*>(reader)->fields.emplace_back(static_cast<const char*>(data), size);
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
};

void append_field(std::string& out, const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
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

std::string to_csv(const Entries& entries) {
  std::string out = "title,username,password,url,notes\r\n";
  for (const Entry& entry : entries) {
    append_field(out, entry.title);
    for (const std::string* field : {&entry.username, &entry.password, &entry.url, &entry.notes}) {
      out += ',';
      append_field(out, *field);
    }
    out += "\r\n";
  }
  return out;
}

Entries from_csv(std::string_view text, std::int64_t now) {
  // A byte order mark, as spreadsheets write, is not part of the first name.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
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
    reader.failure = "row " + std::to_string(reader.row + 1) + " is not valid CSV";
  }
  if (!reader.failure && reader.row == 0) {
    reader.failure = "no header row";
  }
  if (reader.failure) {
    wipe(reader.entries);
    throw EntryError(kWhere, *reader.failure);
  }
  return std::move(reader.entries);
}

}  // namespace vorlask::storage
