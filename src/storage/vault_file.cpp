#include "storage/vault_file.h"

#include <array>
#include <istream>
#include <optional>
#include <span>
#include <streambuf>
#include <vector>

#include "crypt/fernet.h"
#include "storage/durable_files.h"
#include "storage/errors.h"
#include "storage/json_text.h"

namespace vorlask::storage {
namespace {

constexpr const char* kWhere = "storage::read_sealed";
constexpr std::string_view kFormat = "vorlask-vault";

// The members a vault file must have, in the order they are written.
enum Member { format, version, kdf, name, salt, n, r, p, key, entries, kMembers };
// Indexed by Member, as are kInKdf and the reader's arrays: a new member needs its place in the
// enum and in both tables.
constexpr std::array<const char*, kMembers> kNames = {
    "format", "version", "kdf", "name", "salt", "n", "r", "p", "key", "entries"};
constexpr std::array<bool, kMembers> kInKdf = {false, false, false, true,  true,
                                               true,  true,  true,  false, false};

// Reads the outer document as the parser goes: a file of nested brackets is
// refused at the readers' depth limit, without a tree.
class SealedReader final : public json_text::Reader {
 public:
  SealedReader(Sealed& sealed, const std::filesystem::path& path)
      : Reader(kWhere, std::string("'").append(path.string()).append("' is not a vault: ")),
        sealed_(sealed) {}

  // Checks that every member was there, and returns the numbers read.
  std::array<std::uint64_t, kMembers> numbers() const {
    // Goes in the enum's order, so of several missing members the first in kNames is the one
    // named.
    for (int member = 0; member < kMembers; ++member) {
      if (!seen_[member]) {
        fail(std::string("no \"") + kNames[member] + "\"");
      }
    }
    return numbers_;
  }

  std::string& text(Member member) { return texts_[member]; }

  // The version of a vault newer than this program reads, once its format
  // and version were read: such a vault may be shaped otherwise throughout.
  std::optional<std::uint64_t> newer_version() const {
    // Depends on how far the parse came: with format and version 3 read, a "kdf" that is a list is
    // told as version 3. If the bad member comes before them, its own error stands.
    if (seen_[format] && texts_[format] == kFormat && seen_[version] &&
        numbers_[version] > static_cast<std::uint64_t>(kVaultVersion)) {
      return numbers_[version];
    }
    return std::nullopt;
  }

 private:
  void on_string(SecretText& text) override {
    if (!member_ || kind_of(*member_) != Kind::text) {
      wrong_kind("a text");
    }
    texts_[*member_].assign(text);
    seen(*member_);
  }

  void on_integer(std::int64_t number) override {
    // A negative number is refused before the cast, which would turn -1 into a huge count.
    if (!member_ || kind_of(*member_) != Kind::count || number < 0) {
      wrong_kind("a number");
    }
    numbers_[*member_] = static_cast<std::uint64_t>(number);
    seen(*member_);
  }

  void on_other(const char* what) override {
    // A count beyond 2^63 is out of bounds whatever it is for.
    if (member_ && kind_of(*member_) == Kind::count && std::string_view(what) == "a number") {
      // The maximum then fails in finish(): as a version it is newer than kVaultVersion, as r or p
      // it is cut to kTooLarge.
      numbers_[*member_] = UINT64_MAX;
      seen(*member_);
      return;
    }
    wrong_kind(what);
  }

  void on_start(char bracket) override {
    if (depth_ == 0 && bracket == '{') {
      depth_ = 1;
    } else if (depth_ == 1 && member_ == kdf && bracket == '{') {
      depth_ = 2;
      // Counts as seen once it opens; what is missing inside it is found by numbers().
      seen(kdf);
    } else {
      wrong_kind(bracket == '{' ? "an object" : "a list");
    }
  }

  void on_key(SecretText& text) override {
    member_.reset();
    for (int member = 0; member < kMembers; ++member) {
      if (text == kNames[member] && kInKdf[member] == (depth_ == 2)) {
        member_ = static_cast<Member>(member);
      }
    }
    if (!member_) {
      keep_unknown(depth_ == 2 ? sealed_.kdf_unknown : sealed_.unknown, text);
    }
  }

  void on_end(char /*bracket*/) override {
    --depth_;
    member_.reset();
  }

  // wrong_kind() indexes kExpected by this enum, so both must keep the same order.
  enum class Kind { text, count, object };
  static Kind kind_of(Member member) {
    switch (member) {
      case version:
      case n:
      case r:
      case p:
        return Kind::count;
      case kdf:
        return Kind::object;
      // A new member is taken for a text unless it is listed above.
      default:
        return Kind::text;
    }
  }

  void seen(Member member) {
    seen_[member] = true;
    member_.reset();
  }

  // Words the error by where the parser stands: a file that is just a list ends as "not a JSON
  // object", and a quoted n as "n" is a text, not a whole number.
  [[noreturn]] void wrong_kind(const char* what) {
    if (depth_ == 0) {
      fail("not a JSON object");
    }
    if (!member_) {
      fail(std::string("it holds ") + what + " where none belongs");
    }
    static constexpr std::array<const char*, 3> kExpected = {"a text", "a whole number",
                                                             "an object"};
    fail(std::string("\"") + kNames[*member_] + "\" is " + what + ", not " +
         kExpected[static_cast<int>(kind_of(*member_))]);
  }

  Sealed& sealed_;
  int depth_ = 0;  // 1 in the document, 2 in "kdf"
  // The known member whose value comes next; empty before a key, after a value and for an unknown
  // key.
  std::optional<Member> member_;
  std::array<bool, kMembers> seen_{};
  std::array<std::uint64_t, kMembers> numbers_{};
  std::array<std::string, kMembers> texts_{};
};

VaultFormatError newer_than_read(const std::filesystem::path& path, std::uint64_t version) {
  return VaultFormatError(
      kWhere, "'" + path.string() + "' is a vault of version " + std::to_string(version) +
                  ", newer than this program reads (" + std::to_string(kVaultVersion) + ")");
}

// Checks what was read and fills `sealed` from it.
void finish(Sealed& sealed, SealedReader& reader, const std::filesystem::path& path) {
  const auto not_a_vault = [&path](const std::string& problem) {
    return VaultFormatError(kWhere, "'" + path.string() + "' is not a vault: " + problem);
  };
  // Throws if a member is missing, so the checks below can take each one as read.
  const std::array<std::uint64_t, kMembers> numbers = reader.numbers();
  // Checked before the version, so that another program's file with a high version is not told as
  // a newer vault.
  if (reader.text(format) != kFormat) {
    throw not_a_vault("its format is not \"" + std::string(kFormat) + "\"");
  }
  if (numbers[version] > static_cast<std::uint64_t>(kVaultVersion)) {
    throw newer_than_read(path, numbers[version]);
  }
  if (numbers[version] == 0) {
    throw not_a_vault("unknown version 0");
  }
  // Only 1 to kVaultVersion gets here, so the cast loses nothing.
  sealed.version = static_cast<int>(numbers[version]);
  if (reader.text(name) != "scrypt") {
    throw not_a_vault("its key derivation is not scrypt");
  }
  // r and p beyond 32 bits are out of bounds too, and must not wrap into them.
  constexpr std::uint64_t kTooLarge = 1000;
  // Cutting keeps a large value large: an r of 2^32 + 8 would wrap to 8, but becomes 1000. This
  // rests on within_bounds() refusing kTooLarge. n keeps its 64 bits and needs no cut.
  sealed.kdf = {numbers[n], static_cast<std::uint32_t>(std::min(numbers[r], kTooLarge)),
                static_cast<std::uint32_t>(std::min(numbers[p], kTooLarge))};
  if (!within_bounds(sealed.kdf)) {
    throw VaultFormatError(kWhere, "'" + path.string() + "' has scrypt parameters out of bounds (" +
                                       kBoundsText + ")");
  }
  const std::string& salt_text = reader.text(salt);
  // Four characters hold at most three bytes: a padded salt of 16 bytes has 24 characters, which
  // gives room for 18, and the decoded size then cuts it to 16.
  std::vector<unsigned char> bytes(salt_text.size() / 4 * 3);
  const std::optional<std::size_t> size = crypt::fernet::decode_base64url(salt_text, bytes);
  if (!size || *size == 0) {
    throw not_a_vault("its salt is not URL-safe base64");
  }
  sealed.salt.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(*size));
  // Moved out last, after the checks that can throw. The tokens are not looked into here; a wrong
  // one shows when the vault is unlocked.
  sealed.key_token = std::move(reader.text(key));
  sealed.entries_token = std::move(reader.text(entries));
}

// An InputFile as the buffer of a stream, so that the parser reads the file
// as it goes and never more of it than InputFile allows.
class FileBuffer final : public std::streambuf {
 public:
  explicit FileBuffer(files::InputFile& file) : file_(file) {}

 private:
  int_type underflow() override {
    const std::size_t got = file_.read(bytes_);
    if (got == 0) {
      return traits_type::eof();
    }
    setg(bytes_.data(), bytes_.data(), bytes_.data() + got);
    return traits_type::to_int_type(bytes_[0]);
  }

  static constexpr std::size_t kChunk = std::size_t{64} * 1024;  // read at once

  files::InputFile& file_;
  std::array<char, kChunk> bytes_{};
};

template <typename Input>
Sealed parse(Input&& input, const std::filesystem::path& path) {
  Sealed sealed;
  SealedReader reader(sealed, path);
  try {
    // Thrown inside the try, so that text which stops being JSON after a newer version was read is
    // also told as that version.
    if (!json_text::parse(std::forward<Input>(input), reader)) {
      throw VaultFormatError(kWhere, "'" + path.string() + "' is not a vault: it is not JSON");
    }
    finish(sealed, reader, path);
  } catch (const VaultFormatError&) {
    // A later version may change any member: what this program can't read
    // of it is told as the version it can't read.
    if (const std::optional<std::uint64_t> newer = reader.newer_version()) {
      throw newer_than_read(path, *newer);
    }
    throw;
  }
  return sealed;
}

}  // namespace

Sealed parse_sealed(std::string_view text, const std::filesystem::path& path) {
  return parse(text, path);
}

Sealed read_sealed(const std::filesystem::path& path) {
  files::InputFile file(path, kMaxVaultFileSize, kWhere);
  FileBuffer buffer(file);
  std::istream stream(&buffer);
  return parse(stream, path);
}

// The tokens go in unescaped, so they must hold nothing that JSON would escape, such as a quote or
// a backslash.
std::string sealed_text(const Sealed& sealed) {
  std::string text = "{\"format\":\"";
  text += kFormat;
  text += "\",\"version\":" + std::to_string(kVaultVersion) + ",\"kdf\":{\"name\":\"scrypt\"";
  text += ",\"salt\":\"" +
          crypt::fernet::encode_base64url(std::span(
              reinterpret_cast<const unsigned char*>(sealed.salt.data()), sealed.salt.size()));
  text += "\",\"n\":" + std::to_string(sealed.kdf.n) + ",\"r\":" + std::to_string(sealed.kdf.r) +
          ",\"p\":" + std::to_string(sealed.kdf.p);
  // Nothing here adds a separator, so unknown text that isn't empty must bring its own leading
  // comma.
  text += sealed.kdf_unknown;
  text += "},\"key\":\"" + sealed.key_token + "\",\"entries\":\"" + sealed.entries_token + "\"";
  text += sealed.unknown;
  text += "}\n";
  return text;
}

}  // namespace vorlask::storage
