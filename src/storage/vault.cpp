#include "storage/vault.h"

#include "storage/sealing.h"
#include "storage/utf8.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/file_descriptor.h"
#include "crypt/crypt.h"
#include "crypt/errors.h"
#include "crypt/fernet.h"
#include "crypt/openssl.h"

namespace vorlask::storage {

namespace fernet = crypt::fernet;
using nlohmann::json;

struct VaultAccess {
  static Secret& vault_key(Vault& vault) { return vault.vault_key_; }
  static std::string& key_token(Vault& vault) { return vault.key_token_; }
  static std::string& entries_token(Vault& vault) { return vault.entries_token_; }
  static Entries& entries(Vault& vault) { return vault.entries_; }
};

namespace {

constexpr std::string_view kFormat = "vorlask-vault";
constexpr int kVersion = 1;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kPasswordKeySize = 32;
constexpr const char* kWrongPassword = "wrong master password, or the vault file was changed";

void cleanse(std::string& text) { OPENSSL_cleanse(text.data(), text.size()); }

[[noreturn]] void fail_file(const char* where, const std::string& doing,
                            const std::filesystem::path& path, int error) {
  throw VaultFileError(where,
                       "cannot " + doing + " '" + path.string() + "': " + std::strerror(error));
}

void random_bytes(std::span<unsigned char> out) {
  crypt::openssl::check(RAND_bytes(out.data(), static_cast<int>(out.size())) == 1, "RAND_bytes");
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string encrypt(const fernet::Key& key, std::string_view text) {
  fernet::Iv iv{};
  random_bytes(iv);
  const std::int64_t now = now_seconds();
  return fernet::encrypt(key, now < 0 ? 0 : static_cast<std::uint64_t>(now), iv, text);
}

// --- the file's outer document ---

const json& member(const json& object, const char* name, const std::filesystem::path& path) {
  const auto found = object.find(name);
  if (found == object.end()) {
    throw VaultFormatError("storage::read_sealed",
                           "'" + path.string() + "' is not a vault: no \"" + name + "\"");
  }
  return *found;
}

std::string string_member(const json& object, const char* name, const std::filesystem::path& path) {
  const json& value = member(object, name, path);
  if (!value.is_string()) {
    throw VaultFormatError("storage::read_sealed", "'" + path.string() + "' is not a vault: \"" +
                                                       name + "\" is not a text");
  }
  return value.get<std::string>();
}

std::uint64_t count_member(const json& object, const char* name,
                           const std::filesystem::path& path) {
  const json& value = member(object, name, path);
  if (!value.is_number_unsigned()) {
    throw VaultFormatError("storage::read_sealed", "'" + path.string() + "' is not a vault: \"" +
                                                       name + "\" is not a whole number");
  }
  return value.get<std::uint64_t>();
}

std::string sealed_text(const Sealed& sealed) {
  std::vector<unsigned char> salt(sealed.salt.begin(), sealed.salt.end());
  // In the documented order, for whoever reads the file.
  const nlohmann::ordered_json document = {{"format", kFormat},
                                           {"version", kVersion},
                                           {"kdf",
                                            {{"name", "scrypt"},
                                             {"salt", fernet::encode_base64url(salt)},
                                             {"n", sealed.kdf.n},
                                             {"r", sealed.kdf.r},
                                             {"p", sealed.kdf.p}}},
                                           {"key", sealed.key_token},
                                           {"entries", sealed.entries_token}};
  return document.dump() + "\n";
}

// --- the entries document ---

// Appends `text` as a JSON string in ASCII: other characters as \uXXXX
// escapes (surrogate pairs beyond U+FFFF). Returns false when `text` is not
// UTF-8.
bool append_json_string(std::string& out, std::string_view text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  const auto escape = [&](char32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
      out += kHex[(unit >> shift) & 0xFu];
    }
  };
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += c;  // the common case, first
      ++i;
      continue;
    }
    const std::optional<char32_t> code = utf8::next(text, i);
    if (!code) {
      return false;
    }
    if (*code == '"' || *code == '\\') {
      out += '\\';
      out += static_cast<char>(*code);
    } else if (*code >= 0x10000) {
      escape(0xD800 + ((*code - 0x10000) >> 10));
      escape(0xDC00 + ((*code - 0x10000) & 0x3FFu));
    } else {
      escape(*code);
    }
  }
  out += '"';
  return true;
}

std::string entries_text(const Entries& entries) {
  std::size_t size = 2;
  for (const Entry& entry : entries) {
    size += 120 + entry.title.size() + entry.username.size() + entry.password.size() +
            entry.url.size() + entry.notes.size();
  }
  // One buffer, sized for the common case, so that few copies are left to
  // wipe; every buffer it outgrows is wiped.
  Secret out;
  out.text().reserve(size + size / 8);
  const auto grow_if_needed = [&out](std::size_t more) {
    std::string& text = out.text();
    if (text.size() + more > text.capacity()) {
      Secret larger;
      larger.text().reserve((text.size() + more) * 2);
      larger.text().append(text);
      out = std::move(larger);
    }
  };
  out.text() += '[';
  for (const Entry& entry : entries) {
    if (&entry != entries.data()) {
      out.text() += ',';
    }
    const std::pair<const char*, const std::string*> fields[] = {
        {"{\"title\":", &entry.title},
        {",\"username\":", &entry.username},
        {",\"password\":", &entry.password},
        {",\"url\":", &entry.url},
        {",\"notes\":", &entry.notes}};
    for (const auto& [name, text] : fields) {
      grow_if_needed(16 + text->size() * 12);  // at worst, 12 bytes for 4 of UTF-8
      out.text() += name;
      if (!append_json_string(out.text(), *text)) {
        throw EntryError("storage::change", "an entry holds text that is not UTF-8");
      }
    }
    grow_if_needed(64);
    out.text() += ",\"created\":" + std::to_string(entry.created) +
                  ",\"modified\":" + std::to_string(entry.modified) + "}";
  }
  out.text() += ']';
  return std::move(out.text());
}

bool by_title(const Entry& a, const Entry& b) { return a.title < b.title; }

// Sorts `entries` by title; throws `Failure` when a title is empty or
// repeated.
template <typename Failure>
void sort_and_check(Entries& entries, const char* where) {
  std::sort(entries.begin(), entries.end(), by_title);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].title.empty()) {
      throw Failure(where, "an entry has no title");
    }
    if (i > 0 && entries[i].title == entries[i - 1].title) {
      throw Failure(where, "two entries are titled " + quote_title(entries[i].title));
    }
  }
}

// Reads the entries document as the parser goes through it, without
// building a tree: a tree of 10,000 entries costs several times the parse,
// and would hold a second copy of every password. Unknown fields are skipped,
// whatever they hold. Throws VaultFormatError from inside the parse.
class EntriesReader final : public nlohmann::json_sax<json> {
 public:
  explicit EntriesReader(Entries& entries) : entries_(entries) {}

  bool null() override { return value("null"); }
  bool boolean(bool /*value*/) override { return value("true or false"); }
  bool number_integer(std::int64_t number) override { return time(number); }
  bool number_unsigned(std::uint64_t number) override {
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return value("a number");
    }
    return time(static_cast<std::int64_t>(number));
  }
  bool number_float(double /*number*/, const std::string& /*text*/) override {
    return value("a number");
  }
  bool binary(json::binary_t& /*bytes*/) override { return value("bytes"); }

  bool string(std::string& text) override {
    if (ignoring()) {
      cleanse(text);  // a field of a later version may hold a secret too
      return true;
    }
    if (depth_ != 2 || field_ == nullptr) {
      return value("a text");
    }
    field_->swap(text);
    field_ = nullptr;
    return true;
  }

  bool start_object(std::size_t /*size*/) override {
    if (ignoring()) {
      ++skipping_;
      return true;
    }
    if (depth_ != 1) {
      return value("an object");
    }
    depth_ = 2;
    entries_.emplace_back();
    return true;
  }

  bool key(std::string& name) override {
    if (skipping_ > 0) {
      return true;
    }
    Entry& entry = entries_.back();
    field_name_ = name;
    field_ = nullptr;
    timed_ = nullptr;
    if (name == "title") {
      field_ = &entry.title;
    } else if (name == "username") {
      field_ = &entry.username;
    } else if (name == "password") {
      field_ = &entry.password;
    } else if (name == "url") {
      field_ = &entry.url;
    } else if (name == "notes") {
      field_ = &entry.notes;
    } else if (name == "created") {
      timed_ = &entry.created;
    } else if (name == "modified") {
      timed_ = &entry.modified;
    }
    return true;
  }

  bool end_object() override {
    if (skipping_ > 0) {
      --skipping_;
    } else {
      depth_ = 1;
    }
    return true;
  }

  bool start_array(std::size_t /*size*/) override {
    if (ignoring()) {
      ++skipping_;
      return true;
    }
    if (depth_ != 0) {
      return value("a list");
    }
    depth_ = 1;
    return true;
  }

  bool end_array() override {
    if (skipping_ > 0) {
      --skipping_;
    } else {
      depth_ = 0;
      done_ = true;
    }
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    // Whatever the parser saw stays untold: it would be the entries' text.
    throw VaultFormatError(kWhere, "the entries are not a list");
  }

  // Whether the whole list was read.
  bool done() const { return done_; }

 private:
  static constexpr const char* kWhere = "storage::open";

  // Whether the value at hand belongs to a field that readers ignore.
  bool ignoring() const {
    return skipping_ > 0 || (depth_ == 2 && field_ == nullptr && timed_ == nullptr);
  }

  bool time(std::int64_t number) {
    if (ignoring()) {
      return true;
    }
    if (depth_ != 2 || timed_ == nullptr) {
      return value("a number");
    }
    *timed_ = number;
    timed_ = nullptr;
    return true;
  }

  // A value of the kind `what` where it has no place: throws, unless it is
  // inside a field that readers ignore.
  bool value(const char* what) {
    if (ignoring()) {
      return true;
    }
    if (depth_ == 0) {
      throw VaultFormatError(kWhere, "the entries are not a list");
    }
    if (depth_ == 1) {
      throw VaultFormatError(kWhere, "an entry is not an object");
    }
    throw VaultFormatError(kWhere, "an entry's \"" + field_name_ + "\" is not " +
                                       (field_ != nullptr ? "a text" : "a whole number") + " but " +
                                       what);
  }

  Entries& entries_;
  int depth_ = 0;     // 0: before or after the list, 1: in it, 2: in an entry
  int skipping_ = 0;  // how deep inside a field that readers ignore
  std::string field_name_;
  std::string* field_ = nullptr;   // the text field whose value comes next
  std::int64_t* timed_ = nullptr;  // the time field whose value comes next
  bool done_ = false;
};

Entries parse_entries(std::string& text) {
  constexpr const char* kWhere = "storage::open";
  Entries entries;
  try {
    EntriesReader reader(entries);
    const bool parsed = json::sax_parse(text, &reader);
    cleanse(text);
    if (!parsed || !reader.done()) {
      throw VaultFormatError(kWhere, "the entries are not a list");
    }
    sort_and_check<VaultFormatError>(entries, kWhere);
  } catch (...) {
    cleanse(text);
    wipe(entries);
    throw;
  }
  return entries;
}

// --- files ---

std::filesystem::path folder_of(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

std::filesystem::path sibling(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path result = path;
  result += suffix;
  return result;
}

void sync_folder(const std::filesystem::path& path, const char* where) {
  const std::filesystem::path folder = folder_of(path);
  const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
    fail_file(where, "sync the folder", folder, errno);
  }
}

// The start of the names of a vault's temporary files.
std::string temp_prefix(const std::filesystem::path& path) {
  return "." + path.filename().string() + ".new-";
}

// Removes what a save killed midway left: temporary files are only made
// under the lock, so under the lock every one there is left over.
void remove_leftovers(const std::filesystem::path& path) {
  const std::string prefix = temp_prefix(path);
  std::error_code error;
  std::filesystem::directory_iterator item(folder_of(path), error);
  for (; !error && item != std::filesystem::directory_iterator(); item.increment(error)) {
    if (item->path().filename().string().starts_with(prefix)) {
      std::error_code ignored;  // one that can't go stays until the next save
      std::filesystem::remove(item->path(), ignored);
    }
  }
}

// A temporary file beside a vault, removed unless it got its final name.
class TempFile {
 public:
  TempFile(const std::filesystem::path& path, std::string_view content, const char* where)
      : name_((folder_of(path) / (temp_prefix(path) + "XXXXXX")).string()) {
    FileDescriptor file(::mkostemp(name_.data(), O_CLOEXEC));  // mode 0600
    if (file.get() < 0) {
      const int error = errno;
      name_.clear();  // nothing to remove
      fail_file(where, "write a new file beside", path, error);
    }
    for (std::size_t done = 0; done < content.size();) {
      const ssize_t written = ::write(file.get(), content.data() + done, content.size() - done);
      if (written < 0 && errno != EINTR) {
        fail_file(where, "write", name_, errno);
      }
      done += written < 0 ? 0 : static_cast<std::size_t>(written);
    }
    if (::fsync(file.get()) != 0 || file.close() != 0) {
      fail_file(where, "write", name_, errno);
    }
  }
  ~TempFile() {
    if (!name_.empty()) {
      ::unlink(name_.c_str());
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& name() const { return name_; }
  // The file has its final name: nothing to remove.
  void release() { name_.clear(); }

 private:
  std::string name_;
};

// Writes `text` as the vault at `path`, whole or not at all; the file it
// replaces stays as "<path>.bak".
void save(const std::filesystem::path& path, std::string_view text, const char* where) {
  remove_leftovers(path);
  TempFile temp(path, text, where);
  // The backup gets the current file through a temporary name of its own,
  // so that it too is always a whole vault.
  const std::filesystem::path backup = sibling(path, ".bak");
  const std::string backup_temp = temp.name() + ".bak";
  if (::link(path.c_str(), backup_temp.c_str()) != 0 ||
      ::rename(backup_temp.c_str(), backup.c_str()) != 0) {
    const int error = errno;
    ::unlink(backup_temp.c_str());
    fail_file(where, "keep the previous vault as", backup, error);
  }
  // When a killed save left the backup as a second name of the vault file,
  // the rename above does nothing and keeps both names; the temporary one goes.
  ::unlink(backup_temp.c_str());
  if (::rename(temp.name().c_str(), path.c_str()) != 0) {
    fail_file(where, "replace", path, errno);
  }
  temp.release();
  sync_folder(path, where);
}

// Holds the exclusive lock on "<vault>.lock" while alive.
class Lock {
 public:
  Lock(const std::filesystem::path& path, const char* where)
      : fd_(::open(sibling(path, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_.get() < 0) {
      fail_file(where, "open the lock", sibling(path, ".lock"), errno);
    }
    int result = 0;
    while ((result = ::flock(fd_.get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
      fail_file(where, "lock", sibling(path, ".lock"), errno);
    }
  }

 private:
  FileDescriptor fd_;  // closing it releases the lock
};

// A vault key as decoded from its key token's text.
fernet::Key decode_vault_key(const Secret& vault_key, const std::filesystem::path& path) {
  try {
    return fernet::decode_key(vault_key.text(), "storage::open");
  } catch (const crypt::InvalidKeyError&) {
    throw VaultFormatError("storage::open", "'" + path.string() + "' holds no vault key");
  }
}

// The vault key of `vault`, decoded.
fernet::Key vault_key_of(Vault& vault) {
  return decode_vault_key(VaultAccess::vault_key(vault), vault.path());
}

// Re-reads the vault under the lock and checks that its key token is still
// the one `vault` was unlocked with.
Sealed reread_locked(Vault& vault, const char* where) {
  Sealed sealed = read_sealed(vault.path());
  if (sealed.key_token != VaultAccess::key_token(vault)) {
    throw PasswordChangedError(where, "the master password of '" + vault.path().string() +
                                          "' changed since it was unlocked: unlock it again");
  }
  return sealed;
}

void check_params(const ScryptParams& params, const char* where) {
  if (!within_bounds(params)) {
    throw VaultFormatError(where,
                           "scrypt parameters out of bounds (n a power of two from 2^14 to 2^20, "
                           "r from 1 to 16, p from 1 to 4)");
  }
}

std::string new_salt() {
  std::array<unsigned char, kSaltSize> salt{};
  random_bytes(salt);
  return {salt.begin(), salt.end()};
}

// The key token of `vault_key` under a password key for `password`, with
// `sealed`'s salt and parameters.
std::string wrap_key(std::string_view password, const Sealed& sealed, const Secret& vault_key) {
  const Secret password_key = derive_password_key(password, sealed);
  return encrypt(fernet::decode_key(password_key.text(), "storage::create"), vault_key.text());
}

// Lower-case ASCII letters, for searching without regard to case.
unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

struct FoldedHash {
  std::size_t operator()(char c) const { return fold(static_cast<unsigned char>(c)); }
};
struct FoldedEqual {
  bool operator()(char a, char b) const {
    return fold(static_cast<unsigned char>(a)) == fold(static_cast<unsigned char>(b));
  }
};

}  // namespace

Entries decrypt_entries(const fernet::Key& vault_key, std::string_view token) {
  std::string text;
  try {
    text = fernet::decrypt(vault_key, token);
  } catch (const crypt::InvalidTokenError&) {
    throw VaultFormatError("storage::open", "the entries are damaged");
  }
  return parse_entries(text);
}

std::string encrypt_entries(const fernet::Key& vault_key, const Entries& entries) {
  std::string text = entries_text(entries);
  std::string token = encrypt(vault_key, text);
  cleanse(text);
  return token;
}

// --- Secret, entries ---

namespace {

// Overwrites the whole buffer of `text`, its spare room included (where an
// earlier, longer content or a short string's inline bytes may lie), and
// empties it; the buffer is kept.
void wipe_buffer(std::string& text) noexcept {
  text.resize(text.capacity());  // no allocation: it fits
  cleanse(text);
  text.clear();
}

}  // namespace

Secret::~Secret() { wipe_buffer(text_); }

// Swapping hands over the buffer itself, however large, and leaves nothing
// but a wiped one behind.
Secret::Secret(Secret&& other) noexcept {
  text_.swap(other.text_);
  wipe_buffer(other.text_);
}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe_buffer(text_);
    text_.swap(other.text_);
    wipe_buffer(other.text_);
  }
  return *this;
}

void wipe(Entries& entries) {
  for (Entry& entry : entries) {
    for (std::string* text :
         {&entry.title, &entry.username, &entry.password, &entry.url, &entry.notes}) {
      cleanse(*text);
    }
  }
  entries.clear();
}

// --- reading ---

bool within_bounds(const ScryptParams& params) {
  const bool n_ok = params.n >= (std::uint64_t{1} << 14) && params.n <= (std::uint64_t{1} << 20) &&
                    (params.n & (params.n - 1)) == 0;
  return n_ok && params.r >= 1 && params.r <= 16 && params.p >= 1 && params.p <= 4;
}

std::filesystem::path default_vault_path() {
  const char* data_home = std::getenv("XDG_DATA_HOME");  // NOLINT(concurrency-mt-unsafe)
  if (data_home != nullptr && *data_home != '\0') {
    return std::filesystem::path(data_home) / "vorlask" / "vault.json";
  }
  const char* home = std::getenv("HOME");  // NOLINT(concurrency-mt-unsafe)
  if (home == nullptr || *home == '\0') {
    throw VaultFileError("storage::default_vault_path",
                         "neither XDG_DATA_HOME nor HOME is set: name the vault file");
  }
  return std::filesystem::path(home) / ".local" / "share" / "vorlask" / "vault.json";
}

Sealed parse_sealed(std::string_view text, const std::filesystem::path& path) {
  constexpr const char* kWhere = "storage::read_sealed";
  const json document = json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    throw VaultFormatError(kWhere, "'" + path.string() + "' is not a vault: not a JSON object");
  }
  if (string_member(document, "format", path) != kFormat) {
    throw VaultFormatError(kWhere, "'" + path.string() + "' is not a vault: its format is not \"" +
                                       std::string(kFormat) + "\"");
  }
  const std::uint64_t version = count_member(document, "version", path);
  if (version > kVersion) {
    throw VaultFormatError(
        kWhere, "'" + path.string() + "' is a vault of version " + std::to_string(version) +
                    ", newer than this program reads (" + std::to_string(kVersion) + ")");
  }
  if (version != kVersion) {
    throw VaultFormatError(kWhere, "'" + path.string() + "' is not a vault: unknown version " +
                                       std::to_string(version));
  }
  const json& kdf = member(document, "kdf", path);
  if (!kdf.is_object() || string_member(kdf, "name", path) != "scrypt") {
    throw VaultFormatError(
        kWhere, "'" + path.string() + "' is not a vault: its key derivation is not scrypt");
  }
  Sealed sealed;
  const std::uint64_t n = count_member(kdf, "n", path);
  const std::uint64_t r = count_member(kdf, "r", path);
  const std::uint64_t p = count_member(kdf, "p", path);
  // r and p beyond 32 bits are out of bounds too, and must not wrap into them.
  constexpr std::uint64_t kTooLarge = 1000;
  sealed.kdf = {n, static_cast<std::uint32_t>(std::min(r, kTooLarge)),
                static_cast<std::uint32_t>(std::min(p, kTooLarge))};
  check_params(sealed.kdf, kWhere);

  const std::string salt_text = string_member(kdf, "salt", path);
  std::vector<unsigned char> salt(salt_text.size() / 4 * 3);
  const std::optional<std::size_t> salt_size = fernet::decode_base64url(salt_text, salt);
  if (!salt_size || *salt_size == 0) {
    throw VaultFormatError(
        kWhere, "'" + path.string() + "' is not a vault: its salt is not URL-safe base64");
  }
  sealed.salt.assign(salt.begin(), salt.begin() + static_cast<std::ptrdiff_t>(*salt_size));
  sealed.key_token = string_member(document, "key", path);
  sealed.entries_token = string_member(document, "entries", path);
  return sealed;
}

Sealed read_sealed(const std::filesystem::path& path) {
  constexpr const char* kWhere = "storage::read_sealed";
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
    fail_file(kWhere, "read", path, errno);
  }
  if (!S_ISREG(status.st_mode)) {
    throw VaultFileError(kWhere, "cannot read '" + path.string() + "': not a file");
  }
  if (static_cast<std::uintmax_t>(status.st_size) > kMaxVaultFileSize) {
    throw VaultFileError(kWhere, "'" + path.string() + "' is larger than 64 MiB, so not a vault");
  }
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t got = ::read(file.get(), text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      fail_file(kWhere, "read", path, errno);
    }
    if (got == 0) {
      break;  // shrunk meanwhile: what is there is parsed, and fails as truncated
    }
    done += static_cast<std::size_t>(got);
  }
  text.resize(done);
  return parse_sealed(text, path);
}

Secret derive_password_key(std::string_view password, const Sealed& sealed) {
  using crypt::openssl::check;
  using Kdf = std::unique_ptr<EVP_KDF, crypt::openssl::Deleter<&EVP_KDF_free>>;
  using KdfCtx = std::unique_ptr<EVP_KDF_CTX, crypt::openssl::Deleter<&EVP_KDF_CTX_free>>;
  static const Kdf kdf = [] {
    Kdf fetched(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_SCRYPT, nullptr));
    check(fetched != nullptr, "EVP_KDF_fetch");
    return fetched;
  }();
  const KdfCtx context(EVP_KDF_CTX_new(kdf.get()));
  check(context != nullptr, "EVP_KDF_CTX_new");

  std::uint64_t n = sealed.kdf.n;
  std::uint32_t r = sealed.kdf.r;
  std::uint32_t p = sealed.kdf.p;
  // What scrypt takes: 128 r (n + 2) bytes for its table, 128 r p for its
  // blocks; the default cap of 32 MiB is below the table of n = 2^17.
  std::uint64_t max_memory = 128 * std::uint64_t{r} * (n + 2 + p) + (std::uint64_t{1} << 20);
  std::array<OSSL_PARAM, 7> params = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(password.data()),
                                        password.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(sealed.salt.data()),
                                        sealed.salt.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &max_memory),
      OSSL_PARAM_construct_end()};
  std::array<unsigned char, kPasswordKeySize> key{};
  const bool derived = EVP_KDF_derive(context.get(), key.data(), key.size(), params.data()) == 1;
  Secret text(derived ? fernet::encode_base64url(key) : std::string());
  OPENSSL_cleanse(key.data(), key.size());
  check(derived, "EVP_KDF_derive");
  return text;
}

// --- unlocked vaults ---

Vault::Vault(std::filesystem::path path, Secret vault_key, std::string key_token,
             std::string entries_token, Entries entries)
    : path_(std::move(path)),
      vault_key_(std::move(vault_key)),
      key_token_(std::move(key_token)),
      entries_token_(std::move(entries_token)),
      entries_(std::move(entries)) {}

Vault::~Vault() { wipe(entries_); }

Vault create(const std::filesystem::path& path, std::string_view password,
             const ScryptParams& params) {
  constexpr const char* kWhere = "storage::create";
  check_params(params, kWhere);
  const std::filesystem::path folder = folder_of(path);
  std::error_code error;
  if (!std::filesystem::exists(folder, error)) {
    std::filesystem::create_directories(folder.parent_path().empty() ? "." : folder.parent_path(),
                                        error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      fail_file(kWhere, "create the folder", folder, errno);
    }
  }

  Sealed sealed;
  sealed.salt = new_salt();
  sealed.kdf = params;
  Secret vault_key(crypt::_createKey());
  sealed.key_token = wrap_key(password, sealed, vault_key);
  sealed.entries_token = encrypt_entries(fernet::decode_key(vault_key.text(), kWhere), Entries{});

  const Lock lock(path, kWhere);
  TempFile temp(path, sealed_text(sealed), kWhere);
  // A link fails when the name is taken: an existing vault is never replaced.
  if (::link(temp.name().c_str(), path.c_str()) != 0) {
    fail_file(kWhere, "create", path, errno);
  }
  sync_folder(path, kWhere);
  return {path, std::move(vault_key), std::move(sealed.key_token), std::move(sealed.entries_token),
          Entries{}};
}

Vault open(const std::filesystem::path& path, const Sealed& sealed, const Secret& password_key) {
  constexpr const char* kWhere = "storage::open";
  const fernet::Key password_key_bytes = fernet::decode_key(password_key.text(), kWhere);
  Secret vault_key;
  try {
    vault_key = Secret(fernet::decrypt(password_key_bytes, sealed.key_token));
  } catch (const crypt::InvalidTokenError&) {
    throw WrongPasswordError(kWhere, kWrongPassword);
  }
  Entries entries = decrypt_entries(decode_vault_key(vault_key, path), sealed.entries_token);
  return {path, std::move(vault_key), sealed.key_token, sealed.entries_token, std::move(entries)};
}

Vault unlock(const std::filesystem::path& path, std::string_view password) {
  const Sealed sealed = read_sealed(path);
  const Secret password_key = derive_password_key(password, sealed);
  return open(path, sealed, password_key);
}

Refreshed refresh(Vault& vault) {
  const Sealed sealed = read_sealed(vault.path());
  if (sealed.key_token != VaultAccess::key_token(vault)) {
    return Refreshed::password_changed;
  }
  if (sealed.entries_token == VaultAccess::entries_token(vault)) {
    return Refreshed::unchanged;
  }
  Entries entries = decrypt_entries(vault_key_of(vault), sealed.entries_token);
  wipe(VaultAccess::entries(vault));
  VaultAccess::entries(vault) = std::move(entries);
  VaultAccess::entries_token(vault) = sealed.entries_token;
  return Refreshed::reloaded;
}

void change(Vault& vault, const std::function<void(Entries& entries, std::int64_t now)>& edit) {
  constexpr const char* kWhere = "storage::change";
  const Lock lock(vault.path(), kWhere);
  Sealed sealed = reread_locked(vault, kWhere);
  const fernet::Key key = vault_key_of(vault);
  Entries entries = sealed.entries_token == VaultAccess::entries_token(vault)
                        ? VaultAccess::entries(vault)
                        : decrypt_entries(key, sealed.entries_token);
  try {
    edit(entries, now_seconds());
    sort_and_check<EntryError>(entries, kWhere);
    sealed.entries_token = encrypt_entries(key, entries);
    save(vault.path(), sealed_text(sealed), kWhere);
  } catch (...) {
    wipe(entries);
    throw;
  }
  wipe(VaultAccess::entries(vault));
  VaultAccess::entries(vault) = std::move(entries);
  VaultAccess::entries_token(vault) = std::move(sealed.entries_token);
}

void change_password(Vault& vault, std::string_view new_password, const ScryptParams& params) {
  constexpr const char* kWhere = "storage::change_password";
  check_params(params, kWhere);
  Sealed rewrapped;
  rewrapped.salt = new_salt();
  rewrapped.kdf = params;
  // Derived before the lock is taken: scrypt is slow, and needs nothing of the file.
  rewrapped.key_token = wrap_key(new_password, rewrapped, VaultAccess::vault_key(vault));

  const Lock lock(vault.path(), kWhere);
  const Sealed sealed = reread_locked(vault, kWhere);
  rewrapped.entries_token = sealed.entries_token;
  save(vault.path(), sealed_text(rewrapped), kWhere);
  VaultAccess::key_token(vault) = std::move(rewrapped.key_token);
  if (rewrapped.entries_token != VaultAccess::entries_token(vault)) {
    refresh(vault);
  }
}

// --- entries ---

const Entry* find(const Entries& entries, std::string_view title) {
  const auto found = std::lower_bound(
      entries.begin(), entries.end(), title,
      [](const Entry& entry, std::string_view wanted) { return entry.title < wanted; });
  return found != entries.end() && found->title == title ? &*found : nullptr;
}

Entry* find(Entries& entries, std::string_view title) {
  return const_cast<Entry*>(find(std::as_const(entries), title));
}

void add(Entries& entries, Entry entry) {
  if (entry.title.empty()) {
    throw EntryError("storage::add", "an entry needs a title");
  }
  const auto place = std::lower_bound(entries.begin(), entries.end(), entry, by_title);
  if (place != entries.end() && place->title == entry.title) {
    throw EntryError("storage::add",
                     "an entry titled " + quote_title(entry.title) + " exists already");
  }
  entries.insert(place, std::move(entry));
}

void remove(Entries& entries, std::string_view title) {
  const Entry* found = find(entries, title);
  if (found == nullptr) {
    throw EntryError("storage::remove", "no entry titled " + quote_title(title));
  }
  Entries gone;
  gone.push_back(std::move(entries[static_cast<std::size_t>(found - entries.data())]));
  entries.erase(entries.begin() + (found - entries.data()));
  wipe(gone);
}

std::vector<std::string> add_all(Entries& entries, Entries incoming) {
  for (const Entry& entry : incoming) {
    if (entry.title.empty()) {
      throw EntryError("storage::add", "an entry needs a title");
    }
  }
  std::vector<std::string> renamed;
  for (Entry& entry : incoming) {
    if (find(entries, entry.title) != nullptr) {
      renamed.push_back(entry.title);
      const std::string base = entry.title;
      for (int number = 2; find(entries, entry.title) != nullptr; ++number) {
        entry.title = base + " (" + std::to_string(number) + ")";
      }
    }
    add(entries, std::move(entry));
  }
  return renamed;
}

std::string quote_title(std::string_view title) {
  std::string text = "'";
  for (const char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      constexpr std::string_view kDigits = "0123456789abcdef";
      text += "\\x";
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0xFu];
    } else {
      text += c;
    }
  }
  return text + "'";
}

std::vector<std::size_t> matching(const Entries& entries, std::string_view filter) {
  std::vector<std::size_t> positions;
  const std::boyer_moore_horspool_searcher searcher(filter.begin(), filter.end(), FoldedHash{},
                                                    FoldedEqual{});
  const auto holds = [&](const std::string& text) {
    return text.size() >= filter.size() &&
           std::search(text.begin(), text.end(), searcher) != text.end();
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    if (filter.empty() || holds(entry.title) || holds(entry.username) || holds(entry.url) ||
        holds(entry.notes)) {
      positions.push_back(i);
    }
  }
  return positions;
}

}  // namespace vorlask::storage
