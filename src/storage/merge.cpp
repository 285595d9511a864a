#include "storage/merge.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlask::storage {
namespace {

constexpr const char* kWhere = "storage::merge";

// Versions in time order, then by their texts bytewise: negative when `a`
// comes first, 0 when they have the same time and texts.
int compare_versions(const Version& a, const Version& b) {
  if (a.modified != b.modified) {
    return a.modified < b.modified ? -1 : 1;
  }
  for (SecretText Version::*text : kTexts) {
    const int order = (a.*text).compare(b.*text);
    if (order != 0) {
      return order < 0 ? -1 : 1;
    }
  }
  return 0;
}

bool identical(const Version& a, const Version& b) {
  return compare_versions(a, b) == 0 && a.unknown == b.unknown;
}

bool identical(const Entry& a, const Entry& b) {
  return identical(static_cast<const Version&>(a), static_cast<const Version&>(b)) &&
         a.created == b.created &&
         std::equal(a.history.begin(), a.history.end(), b.history.begin(), b.history.end(),
                    [](const Version& x, const Version& y) { return identical(x, y); });
}

// One member of an `unknown` text: its name as written (a JSON string,
// quotes and escapes included) and `"name":value` whole. Both point into the
// text they came from, so that no secret is copied.
struct Member {
  std::string_view name;
  std::string_view text;

  bool operator==(const Member&) const = default;
};

Member member_of(std::string_view piece) {
  if (piece.front() == '"') {
    bool escaped = false;
    for (std::size_t i = 1; i < piece.size(); ++i) {
      if (escaped) {
        escaped = false;
      } else if (piece[i] == '\\') {
        escaped = true;
      } else if (piece[i] == '"') {
        if (i + 1 < piece.size() && piece[i + 1] == ':') {
          return {piece.substr(0, i + 1), piece};
        }
        break;
      }
    }
  }
  // Not `"name":value`: kept whole, as a member of its own.
  return {piece, piece};
}

// The members of an `unknown` text (`,"name":value` for each), one per name
// (of a name given twice, the greater text), in order of name.
std::vector<Member> members_of(std::string_view text) {
  std::vector<Member> members;
  const auto add = [&](std::size_t begin, std::size_t end) {
    if (end > begin) {
      members.push_back(member_of(text.substr(begin, end - begin)));
    }
  };
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      add(begin, i);
      begin = i + 1;
    }
  }
  add(begin, text.size());
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    return a.name != b.name ? a.name < b.name : a.text > b.text;
  });
  members.erase(std::unique(members.begin(), members.end(),
                            [](const Member& a, const Member& b) { return a.name == b.name; }),
                members.end());
  return members;
}

// Which of two things being merged is the newer.
enum class Newer { first, second, neither };

// The members of `a` and `b` united by name. A name both have with different
// values takes the newer one's value, or, when neither is newer, the greater
// text, so that the side a member came from never decides. When the union is
// just one side's members, that side's text is kept as it was written;
// otherwise the members come in order of name.
SecretText merged_unknown(std::string_view a, std::string_view b, Newer newer) {
  if (a == b) {
    return SecretText(a);
  }
  const std::vector<Member> ours = members_of(a);
  const std::vector<Member> others = members_of(b);
  std::vector<Member> united;
  united.reserve(ours.size() + others.size());
  auto x = ours.begin();
  auto y = others.begin();
  while (x != ours.end() || y != others.end()) {
    if (y == others.end() || (x != ours.end() && x->name < y->name)) {
      united.push_back(*x++);
    } else if (x == ours.end() || y->name < x->name) {
      united.push_back(*y++);
    } else {
      const bool take_ours =
          newer == Newer::first || (newer == Newer::neither && x->text >= y->text);
      united.push_back(take_ours ? *x : *y);
      ++x;
      ++y;
    }
  }
  const bool as_ours = united == ours;
  const bool as_others = united == others;
  if (as_ours && as_others) {
    return SecretText(std::min(a, b));  // the same members, written in another order
  }
  if (as_ours || as_others) {
    return SecretText(as_ours ? a : b);
  }
  SecretText text;
  for (const Member& member : united) {
    text += ',';
    text += member.text;
  }
  return text;
}

// Makes `entry` (empty) one from the two sides' versions of it (same id).
void merge_entry(const Entry& a, const Entry& b, Entry& entry,
                 std::vector<const Version*>& versions) {
  if (identical(a, b)) {
    entry = a;  // and its history keeps the order it had
    return;
  }
  const int order = compare_versions(a, b);
  const Entry& current = order >= 0 ? a : b;
  const Entry& other = order >= 0 ? b : a;

  for (SecretText Version::*text : kTexts) {
    entry.*text = current.*text;
  }
  entry.modified = current.modified;
  entry.unknown = merged_unknown(a.unknown, b.unknown,
                                 order > 0   ? Newer::first
                                 : order < 0 ? Newer::second
                                             : Newer::neither);
  entry.id = a.id;
  entry.created = std::min(a.created, b.created);

  // The replaced version joins the history as update() keeps it: its texts
  // and time, the entry's own unknown members staying with the entry.
  const Version* replaced = other.same_texts(current) ? nullptr : &other;
  const auto unknown_of = [replaced](const Version* version) {
    return version == replaced ? std::string_view() : std::string_view(version->unknown);
  };
  versions.clear();
  for (const Entry* side : {&a, &b}) {
    for (const Version& earlier : side->history) {
      versions.push_back(&earlier);
    }
  }
  if (replaced != nullptr) {
    versions.push_back(replaced);
  }
  // Newest first; at the same time and texts, by members unknown, so that
  // equal versions from either side are folded together in one order.
  std::sort(versions.begin(), versions.end(), [&](const Version* x, const Version* y) {
    const int newer = compare_versions(*x, *y);
    return newer != 0 ? newer > 0 : unknown_of(x) > unknown_of(y);
  });

  entry.history.reserve(std::min(versions.size(), kMaxHistory));
  for (std::size_t i = 0; i < versions.size() && entry.history.size() < kMaxHistory;) {
    const Version* first = versions[i];
    std::size_t next = i + 1;
    while (next < versions.size() && compare_versions(*versions[next], *first) == 0) {
      ++next;
    }
    if (compare_versions(*first, entry) != 0) {
      Version& kept = entry.history.emplace_back();
      for (SecretText Version::*text : kTexts) {
        kept.*text = first->*text;
      }
      kept.modified = first->modified;
      kept.unknown = unknown_of(first);
      for (std::size_t same = i + 1; same < next; ++same) {
        kept.unknown = merged_unknown(kept.unknown, unknown_of(versions[same]), Newer::neither);
      }
    }
    i = next;
  }
}

// How many versions of `history` `before` lacks (by time and texts).
std::size_t new_versions(const SecretVector<Version>& history,
                         const SecretVector<Version>& before) {
  return static_cast<std::size_t>(
      std::count_if(history.begin(), history.end(), [&](const Version& version) {
        return std::none_of(before.begin(), before.end(), [&](const Version& earlier) {
          return compare_versions(version, earlier) == 0;
        });
      }));
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// An id and its place in a list, its first 16 bytes also as two numbers (in
// the order of the bytes), so that sorting and joining compare numbers in
// one array instead of following every entry to its id.
struct IdKey {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::string_view id;
  std::size_t position = 0;
};

bool key_before(const IdKey& a, const IdKey& b) {
  if (a.high != b.high) {
    return a.high < b.high;
  }
  return a.low != b.low ? a.low < b.low : a.id < b.id;
}

// The keys of the ids of `list` (entries or deletion records), sorted.
template <typename List>
std::vector<IdKey> keys_of(const List& list) {
  std::vector<IdKey> keys(list.size());
  for (std::size_t position = 0; position < list.size(); ++position) {
    IdKey& key = keys[position];
    key.id = list[position].id;
    key.position = position;
    for (std::size_t i = 0; i < 16; ++i) {
      const std::uint64_t byte = i < key.id.size() ? static_cast<unsigned char>(key.id[i]) : 0;
      std::uint64_t& half = i < 8 ? key.high : key.low;
      half = (half << 8) | byte;
    }
  }
  std::sort(keys.begin(), keys.end(), key_before);
  return keys;
}

// Throws EntryError when an id is in `keys` twice.
void check_once(const std::vector<IdKey>& keys) {
  const auto twice = std::adjacent_find(
      keys.begin(), keys.end(), [](const IdKey& a, const IdKey& b) { return a.id == b.id; });
  if (twice != keys.end()) {
    std::string problem = "two entries have the id ";
    problem += printable(twice->id);
    throw EntryError(kWhere, problem);
  }
}

// For each position of a list of `count` whose keys are `left`, the
// position of its id in the list whose keys are `right` (each id once), or
// kNone.
std::vector<std::size_t> matches(const std::vector<IdKey>& left, std::size_t count,
                                 const std::vector<IdKey>& right) {
  std::vector<std::size_t> match(count, kNone);
  auto other = right.begin();
  for (const IdKey& key : left) {
    while (other != right.end() && key_before(*other, key)) {
      ++other;
    }
    if (other != right.end() && other->id == key.id) {
      match[key.position] = other->position;
    }
  }
  return match;
}

// The deletion records of both, one per id: the latest, with the members
// unknown of every record of that id.
std::vector<Deletion> united_deletions(const Document& mine, const Document& theirs) {
  std::vector<const Deletion*> records;
  records.reserve(mine.deleted.size() + theirs.deleted.size());
  for (const Document* document : {&mine, &theirs}) {
    for (const Deletion& record : document->deleted) {
      records.push_back(&record);
    }
  }
  std::sort(records.begin(), records.end(), [](const Deletion* a, const Deletion* b) {
    if (a->id != b->id) {
      return a->id < b->id;
    }
    return a->deleted != b->deleted ? a->deleted < b->deleted : a->unknown < b->unknown;
  });
  std::vector<Deletion> united;
  for (const Deletion* record : records) {
    if (united.empty() || united.back().id != record->id) {
      united.push_back(*record);
      continue;
    }
    Deletion& kept = united.back();  // earlier or at the same time
    kept.unknown = merged_unknown(kept.unknown, record->unknown,
                                  record->deleted > kept.deleted ? Newer::second : Newer::neither);
    kept.deleted = record->deleted;
  }
  return united;
}

}  // namespace

Merged merge(const Document& mine, const Document& theirs) {
  // The two sides and the deletion records are joined by id once, in order
  // of id, rather than each entry looked up.
  const std::vector<IdKey> my_keys = keys_of(mine.entries);
  check_once(my_keys);
  const std::vector<IdKey> their_keys = keys_of(theirs.entries);
  check_once(their_keys);
  const std::vector<Deletion> deletions = united_deletions(mine, theirs);
  const std::vector<IdKey> deletion_keys = keys_of(deletions);
  const std::vector<std::size_t> their_match = matches(my_keys, mine.entries.size(), their_keys);
  const std::vector<std::size_t> my_match = matches(their_keys, theirs.entries.size(), my_keys);
  const std::vector<std::size_t> my_deletion = matches(my_keys, mine.entries.size(), deletion_keys);
  const std::vector<std::size_t> their_deletion =
      matches(their_keys, theirs.entries.size(), deletion_keys);

  std::vector<bool> outlived(deletions.size(), false);
  // Whether an entry last modified at `modified` stays: a deletion of it is
  // undone by a change made strictly after, and the record goes then.
  const auto stays = [&](std::size_t deletion, std::int64_t modified) {
    if (deletion == kNone) {
      return true;
    }
    if (modified > deletions[deletion].deleted) {
      outlived[deletion] = true;
      return true;
    }
    return false;
  };

  Merged merged;
  Entries& entries = merged.document.entries;
  entries.reserve(mine.entries.size() +
                  static_cast<std::size_t>(std::count(my_match.begin(), my_match.end(), kNone)));
  std::vector<const Version*> versions;
  for (std::size_t i = 0; i < mine.entries.size(); ++i) {
    const Entry& own = mine.entries[i];
    const Entry* their = their_match[i] == kNone ? nullptr : &theirs.entries[their_match[i]];
    if (!stays(my_deletion[i],
               their == nullptr ? own.modified : std::max(own.modified, their->modified))) {
      ++merged.removed;
      continue;
    }
    Entry& entry = their == nullptr ? entries.emplace_back(own) : entries.emplace_back();
    if (their != nullptr) {
      merge_entry(own, *their, entry, versions);
    }
    if (compare_versions(entry, own) != 0) {
      ++merged.updated;
    }
    merged.kept_in_history += new_versions(entry.history, own.history);
  }
  for (std::size_t i = 0; i < theirs.entries.size(); ++i) {
    const Entry& their = theirs.entries[i];
    if (my_match[i] == kNone && stays(their_deletion[i], their.modified)) {
      ++merged.added;
      entries.push_back(their);
    }
  }
  sort_by_title(entries);

  std::vector<Deletion>& deleted = merged.document.deleted;
  for (std::size_t i = 0; i < deletions.size(); ++i) {
    if (!outlived[i]) {
      deleted.push_back(deletions[i]);
    }
  }
  std::sort(deleted.begin(), deleted.end(), [](const Deletion& a, const Deletion& b) {
    return a.deleted != b.deleted ? a.deleted < b.deleted : a.id < b.id;
  });
  merged.document.unknown = merged_unknown(mine.unknown, theirs.unknown, Newer::neither);
  return merged;
}

}  // namespace vorlask::storage
