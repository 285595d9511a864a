// One-time codes (TOTP, RFC 6238) from an entry's "otp" text: a URI in the
// Key URI format, otpauth://totp/LABEL?secret=BASE32&issuer=...&algorithm=
// SHA1|SHA256|SHA512&digits=6..8&period=SECONDS, or a bare base32 secret,
// which stands for that URI with the usual defaults (SHA1, 6 digits, 30
// seconds). Steam's codes, 5 characters of its own alphabet, come from such a
// URI with encoder=steam, or from steam://BASE32 as some managers export them.
#pragma once

#include <cstdint>
#include <string_view>

#include "crypt/primitives.h"
#include "storage/entries.h"

namespace vorlask::storage::otp {

// The most seconds a code may last: a day.
inline constexpr std::int64_t kMaxPeriod = 86400;

// The characters of Steam's codes, and how many a code has.
inline constexpr std::string_view kSteamCharacters = "23456789BCDFGHJKMNPQRTVWXY";
inline constexpr int kSteamLength = 5;

// What a code is made from.
struct Parameters {
  SecretVector<unsigned char> secret;  // never empty
  crypt::primitives::Hash hash = crypt::primitives::Hash::sha1;
  int digits = 6;            // the code's length: 6 to 8, or kSteamLength for Steam
  std::int64_t period = 30;  // seconds, 1 to kMaxPeriod
  bool steam = false;        // Steam's characters instead of decimal digits
};

// Reads `text`, an otpauth://totp/ URI, a steam:// URI or a bare base32
// secret (RFC 4648's alphabet in either case, spaces anywhere, padding
// optional), with spaces, tabs and line breaks around it. A URI's parameters
// other than secret, algorithm, digits, period and encoder are ignored, as
// is its label; with encoder=steam, so are the digits. Throws OtpError
// naming the part at fault: the scheme, a type other than totp (hotp's
// counters are not supported), a missing or empty secret, the place of a
// character that is not base32, an algorithm, digits, period or encoder out
// of the above, a parameter given twice or a broken %-escape; never the
// secret.
Parameters parse(std::string_view text);

// The code at `now` (Unix seconds): parameters.digits decimal digits,
// leading zeros kept, or for Steam that many of kSteamCharacters (RFC 6238's
// number read in base 26, its lowest place first). Throws PlatformError when
// the system's HMAC fails.
Secret code(const Parameters& parameters, std::int64_t now);

// The seconds from `now` until the code of `now` gives way to the next: 1
// to parameters.period.
std::int64_t seconds_left(const Parameters& parameters, std::int64_t now);

}  // namespace vorlask::storage::otp
