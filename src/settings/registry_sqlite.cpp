// The stand-in hive for systems without a registry: the keys and values of
// HKEY_LOCAL_MACHINE in one SQLite file. Every write is one transaction that
// has reached the disk when it returns, so a crash loses nothing stored
// before it, and SQLite's file locks let several processes store at once.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/file_descriptor.h"
#include "settings/registry.h"

#ifndef VORLASK_HIVE_PATH
#error "VORLASK_HIVE_PATH must name the machine-wide hive file"
#endif

namespace vorlask::registry {
namespace {

// Windows error codes for the failures beyond a missing key and refused access.
constexpr long kBadPathname = 161;  // ERROR_BAD_PATHNAME
constexpr long kBadDb = 1009;       // ERROR_BADDB
constexpr long kIoFailed = 1016;    // ERROR_REGISTRY_IO_FAILED

// Another process storing at the same moment holds the hive for milliseconds;
// waiting this long for it means something is stuck.
constexpr int kBusyTimeoutMs = 10'000;

// The layout of the hive's tables, kept in the file's user_version; 0 is a
// file that holds no key yet.
constexpr int kHiveFormat = 1;

constexpr std::string_view kSchema[] = {
    "CREATE TABLE reg_keys ("
    " id INTEGER PRIMARY KEY,"
    " path TEXT NOT NULL UNIQUE COLLATE NOCASE)",
    "CREATE TABLE reg_values ("
    " key_id INTEGER NOT NULL REFERENCES reg_keys (id),"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data TEXT NOT NULL,"
    " PRIMARY KEY (key_id, name)) WITHOUT ROWID",
};

// The 32-bit view sees SOFTWARE\Wow6432Node wherever it asks for SOFTWARE.
constexpr std::string_view kSoftware = "SOFTWARE";
constexpr std::string_view kWow64Node = "Wow6432Node";

std::string& current_hive() {
  static std::string path = VORLASK_HIVE_PATH;
  return path;
}

struct CloseDb {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;

struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

std::string shown(std::string_view path) { return "HKLM\\" + std::string(path); }

char folded(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return folded(x) == folded(y); });
}

// The path under which the hive keeps the key `path` of the 32-bit view.
// Rejects paths with an empty part, as the registry does.
std::string stored_path(const char* where, std::string_view path) {
  std::string stored;
  std::size_t part_number = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.empty()) {
      throw RegistryError(where, kBadPathname, shown(path) + ": not a key path");
    }
    if (part_number == 1 && same_name(stored, kSoftware) && !same_name(part, kWow64Node)) {
      stored.append("\\").append(kWow64Node);
    }
    stored.append(part_number == 0 ? "" : "\\").append(part);
    ++part_number;
    if (end == path.size()) {
      break;
    }
    start = end + 1;
  }
  if (part_number == 1 && same_name(stored, kSoftware)) {
    stored.append("\\").append(kWow64Node);
  }
  return stored;
}

long code_of(int sqlite_result) {
  switch (sqlite_result & 0xff) {
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
      return kAccessDenied;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return kBadDb;
    default:
      return kIoFailed;
  }
}

long code_of_errno(int error) {
  return (error == EACCES || error == EPERM || error == EROFS) ? kAccessDenied : kIoFailed;
}

[[noreturn]] void fail(const char* where, sqlite3* db, int result) {
  const char* file = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
  const std::string hive = "hive " + std::string(file != nullptr ? file : current_hive());
  // A writer that died mid-transaction left its journal; only a process
  // that may write the file can roll it back, and until then SQLite tells
  // every reader that it may not write.
  if (db != nullptr && sqlite3_extended_errcode(db) == SQLITE_READONLY_ROLLBACK) {
    throw RegistryError(where, kAccessDenied,
                        hive +
                            " holds an unfinished write, which a user who may write the hive "
                            "(root) has to finish, once, by running any settings command");
  }
  throw RegistryError(where, code_of(result),
                      hive + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(result)));
}

Statement prepare(sqlite3* db, const char* where, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const int result =
      sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement statement(raw);
  if (result != SQLITE_OK) {
    fail(where, db, result);
  }
  return statement;
}

void bind(sqlite3_stmt* statement, const char* where, int index, std::string_view text) {
  // An empty view may carry a null pointer, which SQLite would store as NULL.
  const char* data = text.empty() ? "" : text.data();
  const int result =
      sqlite3_bind_text64(statement, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (result != SQLITE_OK) {
    fail(where, sqlite3_db_handle(statement), result);
  }
}

void bind(sqlite3_stmt* statement, const char* where, int index, std::int64_t number) {
  const int result = sqlite3_bind_int64(statement, index, number);
  if (result != SQLITE_OK) {
    fail(where, sqlite3_db_handle(statement), result);
  }
}

// Steps `statement` once; true when it gave a row.
bool step(sqlite3_stmt* statement, const char* where) {
  const int result = sqlite3_step(statement);
  if (result != SQLITE_ROW && result != SQLITE_DONE) {
    fail(where, sqlite3_db_handle(statement), result);
  }
  return result == SQLITE_ROW;
}

// Runs a fixed statement that takes no parameters, ignoring any rows.
void run(sqlite3* db, const char* where, std::string_view sql) {
  const Statement statement = prepare(db, where, sql);
  while (step(statement.get(), where)) {
  }
}

// A write transaction: takes the hive's write lock at once, so that two
// writers queue up instead of failing, and rolls back unless committed.
class WriteTransaction {
 public:
  WriteTransaction(sqlite3* db, const char* where) : db_(db), where_(where) {
    run(db_, where_, "BEGIN IMMEDIATE");
  }
  ~WriteTransaction() {
    if (db_ != nullptr) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  void commit() {
    run(db_, where_, "COMMIT");
    db_ = nullptr;
  }

 private:
  sqlite3* db_;
  const char* where_;
};

bool permitted(const std::string& path, int mode) {
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

std::string folder_of(const std::string& file) {
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  return folder.empty() ? "." : folder.string();
}

// Writing needs the file and its folder, where SQLite keeps the journal.
bool may_write(const std::string& file) {
  return permitted(file, W_OK) && permitted(folder_of(file), W_OK | X_OK);
}

bool hive_exists(const char* where, const std::string& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) == 0) {
    return true;
  }
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) {
    return false;
  }
  throw RegistryError(where, code_of_errno(error), "hive " + file + ": " + std::strerror(error));
}

// Connects to the existing hive file, for writing or for reading only.
Db connect(const char* where, const std::string& file, bool writing) {
  sqlite3* raw = nullptr;
  const int result = sqlite3_open_v2(
      file.c_str(), &raw, writing ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr);
  Db db(raw);
  if (result != SQLITE_OK) {
    fail(where, db.get(), result);
  }
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  if (writing) {
    // A rollback journal, unlike WAL, lets users who may not write the
    // folder still read the hive.
    run(db.get(), where, "PRAGMA journal_mode = DELETE");
    run(db.get(), where, "PRAGMA synchronous = FULL");
  }
  return db;
}

int hive_format(sqlite3* db, const char* where) {
  const Statement statement = prepare(db, where, "PRAGMA user_version");
  step(statement.get(), where);
  const int format = sqlite3_column_int(statement.get(), 0);
  if (format != 0 && format != kHiveFormat) {
    throw RegistryError(where, kBadDb,
                        "hive " + current_hive() + ": unknown layout " + std::to_string(format));
  }
  return format;
}

// The row of the key kept under `stored`, or 0 when there is none.
std::int64_t find_key(sqlite3* db, const char* where, std::string_view stored) {
  if (hive_format(db, where) == 0) {
    return 0;
  }
  const Statement statement = prepare(db, where, "SELECT id FROM reg_keys WHERE path = ?1");
  bind(statement.get(), where, 1, stored);
  return step(statement.get(), where) ? sqlite3_column_int64(statement.get(), 0) : 0;
}

// Makes the hive's folder and any missing parent, each readable by all.
void make_folder(const char* where, const std::string& folder) {
  std::filesystem::path made;
  for (const std::filesystem::path& part : std::filesystem::path(folder)) {
    made /= part;
    if (::mkdir(made.c_str(), 0755) == 0) {
      ::chmod(made.c_str(), 0755);  // whatever the umask
    } else if (errno != EEXIST) {
      const int error = errno;
      throw RegistryError(where, code_of_errno(error),
                          "folder " + made.string() + ": " + std::strerror(error));
    }
  }
}

// Makes an empty hive file, readable by all and writable by its owner,
// unless one is there.
void make_file(const char* where, const std::string& file) {
  const FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() >= 0) {
    ::fchmod(fd.get(), 0644);  // whatever the umask
  } else if (errno != EEXIST) {
    const int error = errno;
    throw RegistryError(where, code_of_errno(error), "hive " + file + ": " + std::strerror(error));
  }
}

}  // namespace

struct Key::Handle {
  Db db;
  std::string path;  // as the hive keeps it
  std::int64_t id;
  Access access;
};

Key::Key(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Key::~Key() = default;
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;

void Key::set_string(std::string_view name, std::string_view data) {
  constexpr const char* where = "registry::Key::set_string";
  if (handle_->access != Access::kAllAccess) {
    throw RegistryError(where, kAccessDenied, shown(handle_->path) + ": opened for reading");
  }
  sqlite3* db = handle_->db.get();
  WriteTransaction transaction(db, where);
  const Statement statement = prepare(db, where,
                                      "INSERT INTO reg_values (key_id, name, type, data)"
                                      " VALUES (?1, ?2, ?3, ?4)"
                                      " ON CONFLICT (key_id, name) DO UPDATE"
                                      " SET type = excluded.type, data = excluded.data");
  bind(statement.get(), where, 1, handle_->id);
  bind(statement.get(), where, 2, name);
  bind(statement.get(), where, 3, std::int64_t{kRegSz});
  bind(statement.get(), where, 4, data);
  step(statement.get(), where);
  transaction.commit();
}

Value Key::query(std::string_view name) const {
  constexpr const char* where = "registry::Key::query";
  const Statement statement = prepare(handle_->db.get(), where,
                                      "SELECT data, type FROM reg_values"
                                      " WHERE key_id = ?1 AND name = ?2");
  bind(statement.get(), where, 1, handle_->id);
  bind(statement.get(), where, 2, name);
  if (!step(statement.get(), where)) {
    throw RegistryError(where, kNotFound,
                        shown(handle_->path) + ": no value named \"" + std::string(name) + "\"");
  }
  const auto* data = static_cast<const char*>(sqlite3_column_blob(statement.get(), 0));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), 0));
  return Value{std::string(data != nullptr ? data : "", size),
               static_cast<std::uint32_t>(sqlite3_column_int64(statement.get(), 1))};
}

Key open_key(std::string_view path, Access access) {
  constexpr const char* where = "registry::open_key";
  const std::string stored = stored_path(where, path);
  const std::string file = hive_path();
  if (!hive_exists(where, file)) {
    throw RegistryError(where, kNotFound, shown(path) + ": no such key, the hive is missing");
  }
  if (!permitted(file, R_OK)) {
    throw RegistryError(where, kAccessDenied, shown(path) + ": may not read the hive " + file);
  }
  // Whoever may write connects for writing even to read: only such a
  // connection can roll back what a crashed writer left half done.
  const bool writable = may_write(file);
  Db db = connect(where, file, writable);
  const std::int64_t id = find_key(db.get(), where, stored);
  if (id == 0) {
    throw RegistryError(where, kNotFound, shown(path) + ": no such key");
  }
  // As in the registry, a missing key is reported before refused access.
  if (access == Access::kAllAccess && !writable) {
    throw RegistryError(where, kAccessDenied, shown(path) + ": may not write the hive " + file);
  }
  return Key(std::make_unique<Key::Handle>(Key::Handle{std::move(db), stored, id, access}));
}

void create_key(std::string_view path) {
  constexpr const char* where = "registry::create_key";
  const std::string stored = stored_path(where, path);
  const std::string file = hive_path();
  make_folder(where, folder_of(file));
  make_file(where, file);
  if (!may_write(file)) {
    throw RegistryError(where, kAccessDenied, shown(path) + ": may not write the hive " + file);
  }
  const Db db = connect(where, file, true);
  WriteTransaction transaction(db.get(), where);
  if (hive_format(db.get(), where) == 0) {
    for (const std::string_view sql : kSchema) {
      run(db.get(), where, sql);
    }
    run(db.get(), where, "PRAGMA user_version = " + std::to_string(kHiveFormat));
  }
  const Statement statement =
      prepare(db.get(), where, "INSERT INTO reg_keys (path) VALUES (?1) ON CONFLICT DO NOTHING");
  // The key and every parent: each backslash ends one.
  for (std::size_t end = stored.find('\\');; end = stored.find('\\', end + 1)) {
    bind(statement.get(), where, 1, std::string_view(stored).substr(0, end));
    step(statement.get(), where);
    sqlite3_reset(statement.get());
    if (end == std::string::npos) {
      break;
    }
  }
  transaction.commit();
}

std::string hive_path() { return current_hive(); }

HiveOverride::HiveOverride(std::string path) : previous_(std::move(current_hive())) {
  current_hive() = std::move(path);
}

HiveOverride::~HiveOverride() { current_hive() = std::move(previous_); }

}  // namespace vorlask::registry
