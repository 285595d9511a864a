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

// The texts of two versions compared bytewise in the order of kTexts.
int compare_texts(const Version& a, const Version& b) {
  for (SecretText Version::*text : kTexts) {
    const int order = (a.*text).compare(b.*text);
    if (order != 0) {
      return order < 0 ? -1 : 1;
    }
  }
  return 0;
}

template <typename T>
int compare_numbers(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Which of two versions is newer: by counter, then by time, then by texts,
// so that every device picks the same one. Negative when `a` is older, 0 for
// the same version.
int compare_versions(const Version& a, const Version& b) {
  if (const int order = compare_numbers(a.clock, b.clock); order != 0) {
    return order;
  }
  if (const int order = compare_numbers(a.modified, b.modified); order != 0) {
    return order;
  }
  return compare_texts(a, b);
}

// A version's identity: its time and texts. Copies of one version may carry
// other counters (an undeletion raises the current one's), which merge by
// their maximum.
int compare_identity(const Version& a, const Version& b) {
  if (const int order = compare_numbers(a.modified, b.modified); order != 0) {
    return order;
  }
  return compare_texts(a, b);
}

bool identical(const Version& a, const Version& b) {
  return compare_versions(a, b) == 0 && a.replaced == b.replaced && a.unknown == b.unknown;
}

bool identical(const Entry& a, const Entry& b) {
  return identical(static_cast<const Version&>(a), static_cast<const Version&>(b)) &&
         a.created == b.created &&
         std::equal(a.history.begin(), a.history.end(), b.history.begin(), b.history.end(),
                    [](const Version& x, const Version& y) { return identical(x, y); });
}

bool identical(const Deletion& a, const Deletion& b) {
  return a.id == b.id && a.deleted == b.deleted && a.clock == b.clock && a.unknown == b.unknown &&
         a.in_trash() == b.in_trash() && (!a.in_trash() || identical(*a.trashed, *b.trashed));
}

// Whether two documents hold the same, to the letter.
bool identical(const Document& a, const Document& b) {
  return a.unknown == b.unknown &&
         std::equal(
             a.entries.begin(), a.entries.end(), b.entries.begin(), b.entries.end(),
             [](const Entry& x, const Entry& y) { return x.id == y.id && identical(x, y); }) &&
         std::equal(a.deleted.begin(), a.deleted.end(), b.deleted.begin(), b.deleted.end(),
                    [](const Deletion& x, const Deletion& y) { return identical(x, y); });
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

// One version among those of an entry's copies, and whether it was a
// current version there (whose unknown members are the entry's, not its own).
struct Seen {
  const Version* version;
  bool current;
};

// One version as the copies of an entry hold it, once: its counters the
// highest of its copies, its unknown members those of its copies as earlier
// versions, united.
struct Group {
  const Version* version = nullptr;  // one of its copies, for its time and texts
  std::uint64_t clock = 0;
  std::uint64_t replaced = 0;
  bool current = false;  // a current version of some copy
  bool earlier = false;  // an earlier version of some copy
  std::string_view unknown;
  SecretText united;  // `unknown`'s text, when several copies' members were united
};

// As compare_versions(), with the group's counter.
int compare_groups(const Group& a, const Group& b) {
  if (const int order = compare_numbers(a.clock, b.clock); order != 0) {
    return order;
  }
  return compare_identity(*a.version, *b.version);
}

// The order of a history, most recently replaced first, so that the cap
// drops the versions replaced longest ago; then the newer first.
bool comes_first(const Group& a, const Group& b) {
  if (a.replaced != b.replaced) {
    return a.replaced > b.replaced;
  }
  if (const int order = compare_groups(a, b); order != 0) {
    return order > 0;
  }
  return a.unknown > b.unknown;
}

// Makes `entry` one from the copies `bodies` of it (the same id; live or in
// the trash, on either side): every version of each kept once, the newest
// current version current, the other current versions the most recently
// replaced earlier ones.
void merge_bodies(const std::vector<const Entry*>& bodies, Entry& entry,
                  std::vector<Seen>& versions) {
  versions.clear();
  for (const Entry* body : bodies) {
    versions.push_back({body, true});
    for (const Version& earlier : body->history) {
      versions.push_back({&earlier, false});
    }
  }
  std::sort(versions.begin(), versions.end(), [](const Seen& x, const Seen& y) {
    return compare_identity(*x.version, *y.version) < 0;
  });

  std::vector<Group> groups;
  groups.reserve(versions.size());
  for (std::size_t i = 0; i < versions.size();) {
    Group& group = groups.emplace_back();
    group.version = versions[i].version;
    std::size_t next = i;
    for (; next < versions.size() &&
           compare_identity(*versions[next].version, *versions[i].version) == 0;
         ++next) {
      const Seen& seen = versions[next];
      group.clock = std::max(group.clock, seen.version->clock);
      if (seen.current) {
        group.current = true;  // its unknown members are the entry's
        continue;
      }
      group.replaced = std::max(group.replaced, seen.version->replaced);
      if (!group.earlier) {
        group.unknown = seen.version->unknown;
      } else if (seen.version->unknown != group.unknown) {
        group.united = merged_unknown(group.unknown, seen.version->unknown, Newer::neither);
        group.unknown = group.united;
      }
      group.earlier = true;
    }
    i = next;
  }
  const auto winner =
      std::max_element(groups.begin(), groups.end(), [](const Group& x, const Group& y) {
        return x.current != y.current ? y.current : compare_groups(x, y) < 0;
      });
  for (SecretText Version::*text : kTexts) {
    entry.*text = winner->version->*text;
  }
  entry.modified = winner->version->modified;
  entry.clock = winner->clock;
  entry.replaced = 0;
  entry.id = bodies.front()->id;

  // The entry's own unknown members, the newer copy's value first.
  std::vector<const Entry*> by_age(bodies);
  std::sort(by_age.begin(), by_age.end(),
            [](const Entry* x, const Entry* y) { return compare_versions(*x, *y) < 0; });
  entry.unknown = by_age.front()->unknown;
  entry.created = by_age.front()->created;
  for (std::size_t i = 1; i < by_age.size(); ++i) {
    const int order = compare_versions(*by_age[i], *by_age[i - 1]);
    entry.unknown = merged_unknown(entry.unknown, by_age[i]->unknown,
                                   order > 0 ? Newer::second : Newer::neither);
    entry.created = std::min(entry.created, by_age[i]->created);
  }

  // Another copy's current version is replaced by this merge: with the
  // winner's counter (1 where there is none yet) it comes before every
  // version replaced earlier.
  const std::uint64_t replaced_now = std::max<std::uint64_t>(entry.clock, 1);
  std::vector<Group*> earlier;
  earlier.reserve(groups.size());
  for (Group& group : groups) {
    if (&group == &*winner) {
      continue;
    }
    if (group.current) {
      // The same texts as the winner lose nothing, unless some copy keeps
      // the version among its earlier ones.
      if (!group.earlier && group.version->same_texts(entry)) {
        continue;
      }
      group.replaced = std::max(group.replaced, replaced_now);
    }
    earlier.push_back(&group);
  }
  const std::size_t kept = std::min(earlier.size(), kMaxHistory);
  std::partial_sort(earlier.begin(), earlier.begin() + static_cast<std::ptrdiff_t>(kept),
                    earlier.end(),
                    [](const Group* x, const Group* y) { return comes_first(*x, *y); });
  entry.history.clear();
  entry.history.resize(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    const Group& group = *earlier[i];
    Version& version = entry.history[i];
    for (SecretText Version::*text : kTexts) {
      version.*text = group.version->*text;
    }
    version.modified = group.version->modified;
    version.clock = group.clock;
    version.replaced = group.replaced;
    version.unknown = group.unknown;
  }
}

// How many versions of `history` `before` lacks (by time and texts).
std::size_t new_versions(const SecretVector<Version>& history,
                         const SecretVector<Version>& before) {
  return static_cast<std::size_t>(
      std::count_if(history.begin(), history.end(), [&](const Version& version) {
        return std::none_of(before.begin(), before.end(), [&](const Version& earlier) {
          return compare_identity(version, earlier) == 0;
        });
      }));
}

// Whether the deletion `record` came after `entry`'s current version: by
// counter when both have one, else by time, as before counters, when an
// entry modified strictly after a deletion outlived it.
bool deletion_wins(const Deletion& record, const Version& current) {
  if (record.clock != 0 && current.clock != 0) {
    return record.clock > current.clock;
  }
  return record.deleted >= current.modified;
}

// The deletion records `records` of one id made one: the highest counter,
// the latest time, removed for good when a record of the highest counter
// says so, and their unknown members, the newer record's value first.
Deletion merged_record(const std::vector<const Deletion*>& records, bool& purged) {
  std::vector<const Deletion*> by_age(records);
  std::sort(by_age.begin(), by_age.end(), [](const Deletion* x, const Deletion* y) {
    if (x->clock != y->clock) {
      return x->clock < y->clock;
    }
    return x->deleted != y->deleted ? x->deleted < y->deleted : x->unknown < y->unknown;
  });
  Deletion record;
  record.id = by_age.front()->id;
  record.deleted = by_age.front()->deleted;
  record.clock = by_age.front()->clock;
  record.unknown = by_age.front()->unknown;
  for (std::size_t i = 1; i < by_age.size(); ++i) {
    const Deletion& newer = *by_age[i];
    const bool later = newer.clock != record.clock || newer.deleted != record.deleted;
    record.unknown =
        merged_unknown(record.unknown, newer.unknown, later ? Newer::second : Newer::neither);
    record.deleted = std::max(record.deleted, newer.deleted);
    record.clock = newer.clock;
  }
  purged = std::any_of(records.begin(), records.end(), [&](const Deletion* r) {
    return r->clock == record.clock && r->clock != 0 && !r->in_trash();
  });
  return record;
}

// One id's copies on the two sides.
struct Copies {
  std::string_view id;
  const Entry* mine = nullptr;  // live in `mine`
  const Entry* theirs = nullptr;
  std::vector<const Deletion*> records;
};

// Everything both documents hold, one Copies for each id, in order of id.
// Throws EntryError when a document holds two live entries with one id.
std::vector<Copies> copies_by_id(const Document& mine, const Document& theirs) {
  struct Item {
    std::string_view id;
    const Entry* mine = nullptr;
    const Entry* theirs = nullptr;
    const Deletion* record = nullptr;
  };
  std::vector<Item> items;
  items.reserve(mine.entries.size() + theirs.entries.size() + mine.deleted.size() +
                theirs.deleted.size());
  for (const Entry& entry : mine.entries) {
    items.push_back({entry.id, &entry, nullptr, nullptr});
  }
  for (const Entry& entry : theirs.entries) {
    items.push_back({entry.id, nullptr, &entry, nullptr});
  }
  for (const Document* document : {&mine, &theirs}) {
    for (const Deletion& record : document->deleted) {
      items.push_back({record.id, nullptr, nullptr, &record});
    }
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.id < b.id; });
  std::vector<Copies> copies;
  for (const Item& item : items) {
    if (copies.empty() || copies.back().id != item.id) {
      copies.push_back({item.id, nullptr, nullptr, {}});
    }
    Copies& of = copies.back();
    for (auto [from, to] : {std::pair{item.mine, &of.mine}, std::pair{item.theirs, &of.theirs}}) {
      if (from != nullptr) {
        if (*to != nullptr) {
          throw EntryError(kWhere, "two entries have the id " + printable(item.id));
        }
        *to = from;
      }
    }
    if (item.record != nullptr) {
      of.records.push_back(item.record);
    }
  }
  return copies;
}

}  // namespace

Merged merge(const Document& mine, const Document& theirs) {
  Merged merged;
  Entries& entries = merged.document.entries;
  SecretVector<Deletion>& deleted = merged.document.deleted;
  entries.reserve(std::max(mine.entries.size(), theirs.entries.size()));
  std::vector<Seen> versions;
  std::vector<const Entry*> bodies;
  // In `mine`'s order, which is title order but where a merge changes a
  // title, with the ids it lacks after it: then sorting the result by
  // title, whose comparisons fold case, has little or nothing to do.
  std::vector<Copies> all = copies_by_id(mine, theirs);
  const auto place = [&](const Copies& of) {
    return of.mine != nullptr ? static_cast<std::size_t>(of.mine - mine.entries.data())
                              : mine.entries.size();
  };
  std::stable_sort(all.begin(), all.end(),
                   [&](const Copies& a, const Copies& b) { return place(a) < place(b); });
  for (const Copies& of : all) {
    if (of.records.empty() && of.mine != nullptr && of.theirs != nullptr &&
        identical(*of.mine, *of.theirs)) {
      entries.push_back(*of.mine);  // as most entries are: nothing to merge
      continue;
    }
    bodies.clear();
    for (const Entry* body : {of.mine, of.theirs}) {
      if (body != nullptr) {
        bodies.push_back(body);
      }
    }
    for (const Deletion* record : of.records) {
      if (record->in_trash()) {
        bodies.push_back(&*record->trashed);
      }
    }
    Entry entry;
    if (!bodies.empty() && std::all_of(bodies.begin() + 1, bodies.end(), [&](const Entry* body) {
          return identical(*body, *bodies.front());
        })) {
      entry = *bodies.front();  // one copy, or copies alike: kept as it is
    } else if (!bodies.empty()) {
      merge_bodies(bodies, entry, versions);
    }
    bool purged = false;
    std::optional<Deletion> record;
    if (!of.records.empty()) {
      record = merged_record(of.records, purged);
    }
    const bool live = !bodies.empty() && (!record || !deletion_wins(*record, entry));
    if (live) {
      // A record that the entry outlived goes.
      if (of.mine == nullptr) {
        ++merged.report.added;
      } else {
        merged.report.updated += compare_identity(entry, *of.mine) != 0 ? 1 : 0;
        merged.report.kept_in_history += new_versions(entry.history, of.mine->history);
      }
      entries.push_back(std::move(entry));
      continue;
    }
    if (!bodies.empty() && !purged) {
      record->trashed = std::move(entry);
    }
    if (of.mine != nullptr) {
      ++merged.report.removed;
      if (record->in_trash()) {
        merged.report.trashed.emplace_back(of.mine->title);
      }
    }
    deleted.push_back(std::move(*record));
  }
  sort_by_title(entries);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const SecretText& title = entries[i].title;
    if (title == entries[i - 1].title &&
        (merged.report.doubled.empty() ||
         merged.report.doubled.back() != std::string_view(title)) &&
        titled(mine.entries, title).size() < 2) {
      merged.report.doubled.emplace_back(title);
    }
  }
  std::sort(deleted.begin(), deleted.end(), [](const Deletion& a, const Deletion& b) {
    return a.deleted != b.deleted ? a.deleted < b.deleted : a.id < b.id;
  });
  merged.document.unknown = merged_unknown(mine.unknown, theirs.unknown, Newer::neither);
  merged.changed = !identical(merged.document, mine);
  return merged;
}

}  // namespace vorlask::storage
