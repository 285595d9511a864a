#include "storage/document.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/rng.h"
#include "crypt/errors.h"
#include "crypt/primitives.h"
#include "storage/json_text.h"

namespace vorlask::storage {
namespace {

constexpr const char* kWhere = "storage::open";

// --- reading ---

// Where the reader is: each object or list it is inside.
enum class Place { document, entries, entry, history, version, deleted, deletion };

// Reads the entries document as the parser goes through it, without a tree:
// a tree of 10,000 entries costs several times the parse, and would hold a
// second copy of every password.
class DocumentReader final : public json_text::Reader {
 public:
  // Holds a reference and adds to `document` while parsing, so the document must outlive the
  // reader and is left half filled when a callback throws.
  DocumentReader(Document& document, int version)
      : Reader(kWhere, "the entries document is damaged: "),
        document_(document),
        version_(version) {}

  // Whether the whole document was read.
  bool done() const { return done_; }

 private:
  void on_string(SecretText& text) override {
    if (text_ != nullptr) {
      *text_ = text;
    } else if (id_ != nullptr) {
      id_->assign(text);
    } else {
      wrong_kind("a text");
    }
    // Cleared last, because wrong_kind() looks at the targets to name what was expected.
    expect_nothing();
  }

  void on_integer(std::int64_t number) override {
    if (time_ != nullptr) {
      *time_ = number;
    } else if (clock_ != nullptr) {
      if (number < 0 || static_cast<std::uint64_t>(number) > kMaxClock) {
        fail("\"" + member_ + "\" is not a counter from 0 to 2^53 - 1");
      }
      *clock_ = static_cast<std::uint64_t>(number);
    } else {
      wrong_kind("a whole number");
    }
    expect_nothing();
  }

  void on_other(const char* what) override { wrong_kind(what); }

  void on_start(char bracket) override {
    if (places_.empty()) {
      if (done_ || bracket != (version_ == 1 ? '[' : '{')) {
        fail(version_ == 1 ? "it is not a list" : "it is not an object");
      }
      places_.push_back(version_ == 1 ? Place::entries : Place::document);
      return;
    }
    if (list_) {
      if (bracket != '[') {
        wrong_kind("an object");
      }
      places_.push_back(*list_);
      expect_nothing();
      return;
    }
    if (trashed_) {
      if (bracket != '{') {
        wrong_kind("a list");
      }
      entry_ = &document_.deleted.back().trashed.emplace();
      places_.push_back(Place::entry);
      expect_nothing();
      return;
    }
    if (bracket != '{' || !expecting_object()) {
      wrong_kind(bracket == '[' ? "a list" : "an object");
    }
    switch (places_.back()) {
      case Place::entries:
        entry_ = &document_.entries.emplace_back();
        places_.push_back(Place::entry);
        break;
      case Place::history:
        entry_->history.emplace_back();
        places_.push_back(Place::version);
        break;
      default:
        document_.deleted.emplace_back();
        places_.push_back(Place::deletion);
        break;
    }
  }

  void on_key(SecretText& name) override {
    expect_nothing();
    member_.assign(name);
    switch (places_.back()) {
      case Place::document:
        if (name == "entries") {
          list_ = Place::entries;
        } else if (name == "deleted") {
          list_ = Place::deleted;
        } else {
          keep_unknown(document_.unknown, name);
        }
        break;
      case Place::entry:
        if (name == "id") {
          id_ = &entry_->id;
        } else if (name == "created") {
          time_ = &entry_->created;
        } else if (name == "history") {
          list_ = Place::history;
        } else {
          version_member(*entry_, name);
        }
        break;
      case Place::version:
        version_member(entry_->history.back(), name);
        break;
      default: {  // a deletion
        Deletion& deletion = document_.deleted.back();
        if (name == "id") {
          id_ = &deletion.id;
        } else if (name == "deleted") {
          time_ = &deletion.deleted;
        } else if (name == "clock") {
          clock_ = &deletion.clock;
        } else if (name == "entry") {
          trashed_ = true;
        } else {
          keep_unknown(deletion.unknown, name);
        }
        break;
      }
    }
  }

  // For {"entries":[{"title":"a"}]} the stack grows to document, entries, entry; three ends then
  // empty it and set `done_`.
  void on_end(char /*bracket*/) override {
    places_.pop_back();
    done_ = places_.empty();
  }

  void version_member(Version& version, std::string_view name) {
    if (name == "title") {
      text_ = &version.title;
    } else if (name == "username") {
      text_ = &version.username;
    } else if (name == "password") {
      text_ = &version.password;
    } else if (name == "url") {
      text_ = &version.url;
    } else if (name == "notes") {
      text_ = &version.notes;
    } else if (name == "otp") {
      text_ = &version.otp;
    } else if (name == "modified") {
      time_ = &version.modified;
    } else if (name == "clock") {
      clock_ = &version.clock;
    } else if (name == "replaced" && places_.back() == Place::version) {
      clock_ = &version.replaced;
    } else {
      keep_unknown(version.unknown, name);
    }
  }

  // True directly inside a list, where items come without a key and so without a target.
  bool expecting_object() const {
    const Place place = places_.back();
    return place == Place::entries || place == Place::history || place == Place::deleted;
  }

  void expect_nothing() {
    text_ = nullptr;
    id_ = nullptr;
    time_ = nullptr;
    clock_ = nullptr;
    list_.reset();
    trashed_ = false;
  }

  // A value of the kind `what` where another belongs.
  [[noreturn]] void wrong_kind(const char* what) {
    if (places_.empty()) {
      fail(version_ == 1 ? "it is not a list" : "it is not an object");
    }
    std::string expected = "a value";
    if (text_ != nullptr || id_ != nullptr) {
      expected = "a text";
    } else if (time_ != nullptr || clock_ != nullptr) {
      expected = "a whole number";
    } else if (trashed_) {
      expected = "an object";
    } else if (list_ || expecting_object()) {
      expected = list_ ? "a list" : "an object";
    }
    const std::string where = expecting_object() && !list_ && !trashed_
                                  ? "an item of a list"
                                  : std::string("\"").append(printable(member_)).append("\"");
    fail(where + " is " + what + ", not " + expected);
  }

  Document& document_;
  const int version_;
  std::vector<Place> places_;
  std::string member_;  // the name of the member whose value comes next
  // Where the value that comes next goes; none when it has no place.
  SecretText* text_ = nullptr;
  std::string* id_ = nullptr;
  std::int64_t* time_ = nullptr;
  std::uint64_t* clock_ = nullptr;
  std::optional<Place> list_;
  bool trashed_ = false;    // the value is a deletion record's entry
  Entry* entry_ = nullptr;  // the entry being read, live or in the trash
  bool done_ = false;
};

// A format 1 entry's id: the same on every device and at every read, so
// that two devices that upgrade one file agree on it, and different for
// every vault. HMAC-SHA256 under the vault key's signing half of a message
// that no Fernet token starts with (tokens start with 0x80): the label, then
// each text as its length (8 bytes, big-endian) and its bytes, then
// `created`, `modified` and `place` (the entry's place among entries with
// all of these equal, from 0) as 8 bytes big-endian each; the first 16 bytes
// of the MAC as hex.
std::string format_1_id(const crypt::fernet::Key& vault_key, const Entry& entry,
                        std::uint64_t place) {
  SecretText message = "vorlask format 1 id";
  const auto append_number = [&message](std::uint64_t number) {
    for (int shift = 56; shift >= 0; shift -= 8) {
      message += static_cast<char>((number >> shift) & 0xFFu);
    }
  };
  for (const SecretText Version::*text :
       {&Version::title, &Version::username, &Version::password, &Version::url, &Version::notes}) {
    append_number((entry.*text).size());
    message += entry.*text;
  }
  append_number(static_cast<std::uint64_t>(entry.created));
  append_number(static_cast<std::uint64_t>(entry.modified));
  append_number(place);
  std::array<unsigned char, 32> mac{};
  crypt::primitives::hmac_sha256(
      vault_key.signing(),
      std::span(reinterpret_cast<const unsigned char*>(message.data()), message.size()), mac);
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string id;
  for (std::size_t i = 0; i < 16; ++i) {
    id += kHex[mac[i] >> 4];
    id += kHex[mac[i] & 0xFu];
  }
  return id;
}

// Gives each entry of a format 1 document its derived id.
void give_format_1_ids(Document& document, const crypt::fernet::Key& vault_key) {
  // Equal entries are told apart by their place among themselves.
  std::map<std::string, std::uint64_t> seen;
  for (Entry& entry : document.entries) {
    entry.id.clear();
    const std::string first = format_1_id(vault_key, entry, 0);
    const std::uint64_t place = seen[first]++;
    entry.id = place == 0 ? first : format_1_id(vault_key, entry, place);
  }
}

// Checks what the parser can't: titles, ids and the history's length.
void check(Document& document) {
  const auto damaged = [](const std::string& problem) {
    throw VaultFormatError(kWhere, "the entries document is damaged: " + problem);
  };
  const auto check_entry = [&](const Entry& entry) {
    if (entry.title.empty()) {
      damaged("an entry has no title");
    }
    if (entry.history.size() > kMaxHistory) {
      damaged("an entry has more than " + std::to_string(kMaxHistory) + " earlier versions");
    }
    if (std::any_of(entry.history.begin(), entry.history.end(),
                    [](const Version& earlier) { return earlier.title.empty(); })) {
      damaged("an earlier version of an entry has no title");
    }
  };
  std::unordered_set<std::string_view> ids;
  for (const Entry& entry : document.entries) {
    if (!is_id(entry.id)) {
      damaged("an entry has no id of 32 lowercase hex digits");
    }
    if (!ids.insert(entry.id).second) {
      damaged("two entries have the id " + entry.id);
    }
    check_entry(entry);
  }
  for (Deletion& deletion : document.deleted) {
    if (!is_id(deletion.id)) {
      damaged("a deletion record has no id of 32 lowercase hex digits");
    }
    if (deletion.trashed) {
      if (!deletion.trashed->id.empty() && deletion.trashed->id != deletion.id) {
        damaged("an entry in the trash has another id than its record");
      }
      deletion.trashed->id = deletion.id;
      check_entry(*deletion.trashed);
    }
  }
  sort_by_title(document.entries);
}

// --- writing ---

void append_text(SecretText& out, std::string_view name, std::string_view text) {
  // `name` is written as it stands, with its quotes, colon and any leading comma; `text` goes
  // through append_string().
  out += name;
  if (!json_text::append_string(out, text)) {
    throw EntryError("storage::change", "an entry holds text that is not UTF-8");
  }
}

// `first` carries all that precedes the title's value: for an entry it also closes the id's quote,
// for an earlier version it opens the object.
void append_texts(SecretText& out, const Version& version, const char* first) {
  append_text(out, first, version.title);
  append_text(out, ",\"username\":", version.username);
  append_text(out, ",\"password\":", version.password);
  append_text(out, ",\"url\":", version.url);
  append_text(out, ",\"notes\":", version.notes);
  // Only when there is one, so that a vault without codes is written as
  // before, and older programs keep it as a member they don't know.
  if (!version.otp.empty()) {
    append_text(out, ",\"otp\":", version.otp);
  }
}

// A counter, only when there is one: a file without counters is written as
// before.
void append_clock(SecretText& out, std::string_view name, std::uint64_t clock) {
  if (clock != 0) {
    out += name;
    out += std::to_string(clock);
  }
}

// An entry's members after its id and the brace that closes it.
void append_entry(SecretText& out, const Entry& entry) {
  append_texts(out, entry, "\"title\":");
  out += ",\"created\":" + std::to_string(entry.created) +
         ",\"modified\":" + std::to_string(entry.modified);
  append_clock(out, ",\"clock\":", entry.clock);
  out += ",\"history\":[";
  for (const Version& earlier : entry.history) {
    if (&earlier != entry.history.data()) {
      out += ',';
    }
    append_texts(out, earlier, "{\"title\":");
    out += ",\"modified\":" + std::to_string(earlier.modified);
    append_clock(out, ",\"clock\":", earlier.clock);
    append_clock(out, ",\"replaced\":", earlier.replaced);
    out += earlier.unknown;
    out += '}';
  }
  out += ']';
  out += entry.unknown;
  out += '}';
}

}  // namespace

SecretText document_text(const Document& document) {
  // Room for every text and its member names, so that the buffer rarely
  // grows: a grown one is copied and wiped whole.
  const auto room = [](const Version& version) {
    return 160 + version.title.size() + version.username.size() + version.password.size() +
           version.url.size() + version.notes.size() + version.otp.size() + version.unknown.size();
  };
  const auto entry_room = [&room](const Entry& entry) {
    std::size_t size = 100 + room(entry);
    for (const Version& earlier : entry.history) {
      size += room(earlier);
    }
    return size;
  };
  std::size_t size = 64;
  for (const Entry& entry : document.entries) {
    size += entry_room(entry);
  }
  for (const Deletion& deletion : document.deleted) {
    size += 100 + deletion.unknown.size() + (deletion.trashed ? entry_room(*deletion.trashed) : 0);
  }
  SecretText out;
  out.reserve(size);  // outgrown buffers are wiped by the allocator
  out += "{\"entries\":[";
  for (const Entry& entry : document.entries) {
    if (&entry != document.entries.data()) {
      out += ',';
    }
    out += "{\"id\":\"";
    out += entry.id;
    out += "\",";
    append_entry(out, entry);
  }
  out += "],\"deleted\":[";
  for (const Deletion& deletion : document.deleted) {
    if (&deletion != document.deleted.data()) {
      out += ',';
    }
    out += "{\"id\":\"" + deletion.id + "\",\"deleted\":" + std::to_string(deletion.deleted);
    append_clock(out, ",\"clock\":", deletion.clock);
    if (deletion.trashed) {
      out += ",\"entry\":{";
      append_entry(out, *deletion.trashed);
    }
    out += deletion.unknown;
    out += '}';
  }
  out += ']';
  out += document.unknown;
  out += '}';
  return out;
}

Document read_document(std::string_view text, int version, const crypt::fernet::Key& vault_key) {
  Document document;
  DocumentReader reader(document, version);
  if (!json_text::parse(text, reader) || !reader.done()) {
    throw VaultFormatError(kWhere, "the entries document is damaged: it is not JSON");
  }
  if (version == 1) {
    give_format_1_ids(document, vault_key);
  }
  check(document);
  return document;
}

std::string seal(const crypt::fernet::Key& key, std::string_view text) {
  crypt::fernet::Iv iv{};
  // Must fill `iv` before encrypt(); a new one for each call makes equal texts give different
  // tokens.
  rng::buffered_bytes(iv);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // A clock before 1970 gives a negative count, which the cast would turn into a huge time, so 0
  // is used.
  return crypt::fernet::encrypt(key, now < 0 ? 0 : static_cast<std::uint64_t>(now), iv, text);
}

std::string seal_document(const crypt::fernet::Key& vault_key, const Document& document) {
  return seal(vault_key, document_text(document));
}

Document open_document(const crypt::fernet::Key& vault_key, std::string_view token, int version) {
  std::string text;
  try {
    text = crypt::fernet::decrypt(vault_key, token);
  } catch (const crypt::InvalidTokenError&) {
    throw VaultFormatError(kWhere, "the entries are damaged");
  }
  const Secret wiped(std::move(text));
  return read_document(wiped.text(), version, vault_key);
}

}  // namespace vorlask::storage
