/*
 * Turns the text of an entry into one-time codes in two stages: parse reads the text into
 * Parameters, then code and seconds_left work from those and a time. Text with a ':' goes through
 * from_uri, any other straight to from_base32, where the secret of either URI form ends up too.
 * Bad input ends in refuse, with a message that names a place or a parameter but never quotes the
 * secret. Both later functions count periods with steps, so they agree on when a code changes;
 * they divide by the period without checking it, which from_uri has kept at 1 or more.
 */
#include "storage/otp.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <string>
#include <utility>

#include "common/secret.h"
#include "storage/ascii.h"
#include "storage/errors.h"

namespace vorlask::storage::otp {
namespace {

using crypt::primitives::Hash;

// Being [[noreturn]], this lets hash_named end on a call to it without returning a value.
[[noreturn]] void refuse(const std::string& reason) { throw OtpError("storage::otp", reason); }

// The bytes of the base32 text `text` (RFC 4648): letters of either case,
// spaces anywhere, '=' padding at the end or none. Failures name a
// character by its place in `text`, counting from 1.
SecretVector<unsigned char> from_base32(std::string_view text) {
  SecretVector<unsigned char> bytes;
  // At least as many bytes as the text can yield, so the vector never grows and leaves no earlier
  // buffer of the secret behind.
  bytes.reserve(text.size() * 5 / 8 + 1);
  unsigned bits = 0;  // the last `count` of them not yet in a byte
  unsigned count = 0;
  std::size_t characters = 0;
  bool padded = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') {
      continue;
    }
    if (c == '=') {
      padded = true;
      continue;
    }
    unsigned value = 0;
    if (c >= 'A' && c <= 'Z') {
      value = static_cast<unsigned>(c - 'A');
    } else if (c >= 'a' && c <= 'z') {
      value = static_cast<unsigned>(c - 'a');
    } else if (c >= '2' && c <= '7') {
      value = static_cast<unsigned>(c - '2') + 26;
    } else {
      refuse("character " + std::to_string(i + 1) +
             " of the secret is not base32 (the letters A to Z and the digits 2 to 7)");
    }
    if (padded) {
      refuse("character " + std::to_string(i + 1) + " of the secret follows its '=' padding");
    }
    // At most 7 bits wait from before, so 5 more make 12 and the mask loses none that are still
    // needed. "MY" is 12 and 24: bits becomes 408 with count 10, and 408 >> 2 gives the byte 102.
    bits = ((bits << 5) | value) & 0x1FFFu;
    count += 5;
    ++characters;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<unsigned char>(bits >> count));
    }
  }
  // Spaces and '=' don't count as characters, so a text of those alone is refused here. Together
  // with the next check, this leaves at least one byte in the result.
  if (characters == 0) {
    refuse("the secret is empty");
  }
  // 8 characters carry 5 bytes; 1, 3 or 6 left over carry no whole byte.
  const std::size_t left = characters % 8;
  // In these cases the last character completes no byte: 3 characters hold 15 bits, still one
  // byte, which 2 would have carried.
  if (left == 1 || left == 3 || left == 6) {
    refuse("the secret's base32 ends in an incomplete group of characters");
  }
  return bytes;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  // Setting bit 0x20 turns 'A' to 'F' into 'a' to 'f' and brings no other character but those into
  // that range.
  const char lower = static_cast<char>(c | 0x20);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The URI parameter `value` with its %-escapes decoded.
Secret decoded(std::string_view value, std::string_view name) {
  Secret decoded;
  SecretText& text = decoded.text();
  text.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      text += value[i];
      continue;
    }
    // Both digits must lie inside `value`, so a '%' with fewer than two characters after it is
    // refused, not read past the end. A bad first digit makes `low` negative as well, so one test
    // covers both. "%41" gives 4 * 16 + 1 = 65, 'A'.
    const int high = i + 2 < value.size() ? hex_digit(value[i + 1]) : -1;
    const int low = high >= 0 ? hex_digit(value[i + 2]) : -1;
    if (low < 0) {
      refuse("the parameter '" + std::string(name) + "' has a '%' without two hex digits");
    }
    text += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

// `text` as a whole number from `low` to `high`, or `low` - 1 when it is not one.
std::int64_t number_within(std::string_view text, std::int64_t low, std::int64_t high) {
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be used up: "30s" fails on its end, "-0" on its sign, and a number too
  // large for 64 bits on the error.
  const bool whole = !text.empty() && text.front() != '-' && error == std::errc() &&
                     end == text.data() + text.size();
  return whole && number >= low && number <= high ? number : low - 1;
}

Hash hash_named(std::string_view name) {
  const std::string lower = ascii::lower(name);
  if (lower == "sha1") {
    return Hash::sha1;
  }
  if (lower == "sha256") {
    return Hash::sha256;
  }
  if (lower == "sha512") {
    return Hash::sha512;
  }
  refuse("the algorithm is not SHA1, SHA256 or SHA512");
}

// The parameters of the URI `uri`, which has a scheme: otpauth://totp/, or
// steam:// followed by the secret alone.
Parameters from_uri(std::string_view uri) {
  constexpr std::string_view kNotOurs = "not an otpauth:// or steam:// URI, nor a base32 secret";
  // parse calls this only for text with a ':', so the search succeeds.
  const std::size_t colon = uri.find(':');
  const std::string scheme = ascii::lower(uri.substr(0, colon));
  std::string_view rest = uri.substr(colon + 1);
  if ((scheme != "otpauth" && scheme != "steam") || !rest.starts_with("//")) {
    refuse(std::string(kNotOurs));
  }
  rest.remove_prefix(2);
  // All that follows the slashes is the secret here: no %-escapes are decoded and no query is
  // split off, so a '?' is refused as not base32.
  if (scheme == "steam") {
    Parameters parameters;
    parameters.secret = from_base32(rest);
    parameters.digits = kSteamLength;
    parameters.steam = true;
    return parameters;
  }
  // The fragment goes first, so that a '?' inside it isn't taken for the start of the query.
  rest = rest.substr(0, rest.find('#'));
  const std::size_t query = rest.find('?');
  // The type ends at the first '/' or '?'. A missing one is npos, the greatest value, so std::min
  // passes it over.
  const std::string type = ascii::lower(rest.substr(0, std::min(rest.find('/'), query)));
  if (type == "hotp") {
    refuse("counter-based codes (hotp) are not supported, only time-based ones (totp)");
  }
  if (type != "totp") {
    refuse("the URI's type is not totp");
  }

  Parameters parameters;
  std::array<bool, 5> seen{};  // secret, algorithm, digits, period, encoder
  const auto first_time = [&seen](std::size_t which, std::string_view name) {
    if (std::exchange(seen.at(which), true)) {
      refuse("the parameter '" + std::string(name) + "' is given twice");
    }
  };
  std::string_view rest_of_query =
      query == std::string_view::npos ? std::string_view{} : rest.substr(query + 1);
  while (!rest_of_query.empty()) {
    const std::string_view piece = rest_of_query.substr(0, rest_of_query.find('&'));
    // Drops the piece and its '&'. The last piece has no '&', and the minimum keeps remove_prefix
    // within the text.
    rest_of_query.remove_prefix(std::min(piece.size() + 1, rest_of_query.size()));
    // Splitting comes before decoding, so an escaped '&' or '=' stays part of its value.
    const std::size_t equals = piece.find('=');
    const std::string name = ascii::lower(piece.substr(0, equals));
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view{} : piece.substr(equals + 1);
    if (name == "secret") {
      first_time(0, name);
      parameters.secret = from_base32(decoded(value, name).text());
    } else if (name == "algorithm") {
      first_time(1, name);
      parameters.hash = hash_named(decoded(value, name).text());
    } else if (name == "digits") {
      // A bad value is stored as 5, one below the range, since an encoder=steam further on may
      // still make the digits irrelevant.
      first_time(2, name);
      // Checked once the encoder is known.
      parameters.digits = static_cast<int>(number_within(decoded(value, name).text(), 6, 8));
    } else if (name == "period") {
      first_time(3, name);
      parameters.period = number_within(decoded(value, name).text(), 1, kMaxPeriod);
      if (parameters.period < 1) {
        refuse("the period is not a whole number of seconds from 1 to " +
               std::to_string(kMaxPeriod));
      }
    } else if (name == "encoder") {
      first_time(4, name);
      if (ascii::lower(decoded(value, name).text()) != "steam") {
        refuse("the encoder is not steam");
      }
      parameters.steam = true;
    }
  }
  if (!seen[0]) {
    refuse("the URI has no secret");
  }
  // Steam's codes have 5 characters whatever the digits say: KeePassXC, for
  // one, writes its default of 6 beside encoder=steam.
  if (parameters.steam) {
    parameters.digits = kSteamLength;
  } else if (parameters.digits < 6) {
    refuse("the digits are not 6, 7 or 8");
  }
  return parameters;
}

// `now` in whole periods, rounded down.
std::int64_t steps(std::int64_t now, std::int64_t period) {
  // Division in C++ rounds toward zero, so a time before 1970 needs one less: with a period of 30,
  // -1 gives 0 - 1 = -1, while -30 divides evenly and stays -1.
  return now / period - (now % period < 0 ? 1 : 0);
}

}  // namespace

Parameters parse(std::string_view text) {
  text = ascii::trimmed(text);
  // Base32 has no ':', a URI has.
  if (text.find(':') != std::string_view::npos) {
    return from_uri(text);
  }
  Parameters parameters;
  parameters.secret = from_base32(text);
  return parameters;
}

Secret code(const Parameters& parameters, std::int64_t now) {
  // RFC 4226's HOTP over the count of periods since 1970 (RFC 6238).
  auto counter_value = static_cast<std::uint64_t>(steps(now, parameters.period));
  std::array<unsigned char, 8> counter{};
  // Filled from the last byte back, which puts the counter in the big-endian order that HOTP
  // requires on any machine.
  for (auto byte = counter.rbegin(); byte != counter.rend(); ++byte) {
    *byte = static_cast<unsigned char>(counter_value & 0xFFu);
    counter_value >>= 8;
  }
  std::array<unsigned char, crypt::primitives::digest_size(Hash::sha512)> mac{};
  const std::span<unsigned char> used(mac.data(), crypt::primitives::digest_size(parameters.hash));
  crypt::primitives::hmac(parameters.hash, parameters.secret, counter, used);
  // The low four bits of the digest's last byte choose where to read. The offset is at most 15, so
  // the four bytes end at index 18 at the latest, inside even SHA-1's 20. The mask 0x7F then keeps
  // the number to 31 bits.
  const std::size_t offset = used.back() & 0x0Fu;
  std::uint32_t value = (std::uint32_t{mac.at(offset)} & 0x7Fu) << 24 |
                        std::uint32_t{mac.at(offset + 1)} << 16 |
                        std::uint32_t{mac.at(offset + 2)} << 8 | std::uint32_t{mac.at(offset + 3)};
  wipe(mac.data(), mac.size());
  Secret text;
  SecretText& characters = text.text();
  characters.assign(static_cast<std::size_t>(parameters.digits), '0');
  if (parameters.steam) {
    constexpr auto kBase = static_cast<std::uint32_t>(kSteamCharacters.size());
    // Lowest place first: 27 gives index 1, then 1 again, then zeros, so "33222".
    for (char& character : characters) {
      character = kSteamCharacters[value % kBase];
      value /= kBase;
    }
    return text;
  }
  // Filled from the right, so the lowest digits are kept and unused places stay zero: with 6
  // digits, 1234567 gives "234567" and 42 gives "000042".
  for (auto digit = characters.rbegin(); digit != characters.rend(); ++digit) {
    *digit = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return text;
}

std::int64_t seconds_left(const Parameters& parameters, std::int64_t now) {
  // The start of the next period less `now`: with a period of 30, 59 gives 2 * 30 - 59 = 1, and 60
  // gives the full 30, never 0.
  return (steps(now, parameters.period) + 1) * parameters.period - now;
}

}  // namespace vorlask::storage::otp
