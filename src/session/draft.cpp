/*
 * Turns the editor's unsaved typing into one flat text that the vault's key seals, and back again.
 * seal_draft() writes length-prefixed fields with no names in them, so open_draft() must take them
 * in the same order; a field added to one needs its twin in the other. The history of the entry
 * shown is not carried.
 */
#include "session/draft.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "storage/errors.h"

namespace vorlask::session {
namespace {

constexpr char kWhere[] = "session::open_draft";

// Each field as its length in decimal, a colon, then its bytes: texts may
// hold any byte.
void put(storage::SecretText& out, std::string_view field) {
  // 24 characters are room enough: a 64-bit length has at most 20 digits.
  std::array<char, 24> length{};
  const auto end = std::to_chars(length.data(), length.data() + length.size(), field.size()).ptr;
  out.append(length.data(), end);
  out += ':';
  out += field;
}

std::string_view take(std::string_view& in) {
  std::size_t length = 0;
  const auto [end, error] = std::from_chars(in.data(), in.data() + in.size(), length);
  const std::size_t digits = static_cast<std::size_t>(end - in.data());
  // From "5:hello", digits is 1 and length 5, which just fits in the 7 - 1 - 1 bytes left. The
  // tests run in this order so that in[digits] stays in bounds and the subtraction can't wrap
  // below zero.
  if (error != std::errc() || digits >= in.size() || in[digits] != ':' ||
      length > in.size() - digits - 1) {
    throw storage::VaultFormatError(kWhere, "the unsaved entry is damaged");
  }
  const std::string_view field = in.substr(digits + 1, length);
  in.remove_prefix(digits + 1 + length);
  return field;
}

void put_number(storage::SecretText& out, std::uint64_t number) {
  put(out, std::to_string(number));
}

std::uint64_t take_number(std::string_view& in) {
  const std::string_view field = take(in);
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
  // The whole field must be digits: "12x" and an empty field are both refused.
  if (error != std::errc() || end != field.data() + field.size()) {
    throw storage::VaultFormatError(kWhere, "the unsaved entry is damaged");
  }
  return number;
}

void put_texts(storage::SecretText& out, const storage::Version& version) {
  for (const auto text : storage::kTexts) {
    put(out, version.*text);
  }
}

void take_texts(std::string_view& in, storage::Version& version) {
  for (const auto text : storage::kTexts) {
    version.*text = take(in);
  }
}

}  // namespace

std::string seal_draft(const storage::Vault& vault, const Draft& draft) {
  storage::SecretText text;
  put(text, draft.seen.id);
  put_texts(text, draft.seen);
  // A time before 1970 survives the cast: -1 is written as 18446744073709551615 and cast back to
  // -1.
  put_number(text, static_cast<std::uint64_t>(draft.seen.modified));
  put_number(text, static_cast<std::uint64_t>(draft.seen.created));
  put_number(text, draft.seen.clock);
  put_texts(text, draft.texts);
  return storage::seal_aside(vault, text);
}

Draft open_draft(const storage::Vault& vault, std::string_view sealed) {
  const storage::Secret text = storage::open_aside(vault, sealed);
  // `in` is a view into `text`, which has to live until the last field is taken.
  std::string_view in = text.text();
  Draft draft;
  draft.seen.id = take(in);
  take_texts(in, draft.seen);
  draft.seen.modified = static_cast<std::int64_t>(take_number(in));
  draft.seen.created = static_cast<std::int64_t>(take_number(in));
  draft.seen.clock = take_number(in);
  take_texts(in, draft.texts);
  // Bytes left over mean that the fields were not those seal_draft() writes, even if each of them
  // could be read.
  if (!in.empty()) {
    throw storage::VaultFormatError(kWhere, "the unsaved entry is damaged");
  }
  return draft;
}

}  // namespace vorlask::session
