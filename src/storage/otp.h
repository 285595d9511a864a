// One-time codes (TOTP, RFC 6238) from an entry's "otp" text: a URI in the
// Key URI format, otpauth://totp/LABEL?secret=BASE32&issuer=...&algorithm=
// SHA1|SHA256|SHA512&digits=6..8&period=SECONDS, or a bare base32 secret,
// which stands for that URI with the usual defaults (SHA1, 6 digits, 30
// seconds).
#pragma once

#include <cstdint>
#include <string_view>

#include "crypt/primitives.h"
#include "storage/entries.h"

namespace vorlask::storage::otp {

// The most seconds a code may last: a day.
inline constexpr std::int64_t kMaxPeriod = 86400;

// What a code is made from.
struct Parameters {
  SecretVector<unsigned char> secret;  // never empty
  crypt::primitives::Hash hash = crypt::primitives::Hash::sha1;
  int digits = 6;            // 6 to 8
  std::int64_t period = 30;  // seconds, 1 to kMaxPeriod
};

// Reads `text`, an otpauth://totp/ URI or a bare base32 secret (RFC 4648's
// alphabet in either case, spaces anywhere, padding optional), with spaces,
// tabs and line breaks around it. A URI's parameters other than secret,
// algorithm, digits and period are ignored, as is its label. Throws OtpError
// naming the part at fault: the scheme, a type other than totp (hotp's
// counters are not supported), a missing or empty secret, the place of a
// character that is not base32, an algorithm, digits or period out of the
// above, a parameter given twice or a broken %-escape; never the secret.
Parameters parse(std::string_view text);

// The code at `now` (Unix seconds): parameters.digits decimal digits,
// leading zeros kept. Throws PlatformError when the system's HMAC fails.
Secret code(const Parameters& parameters, std::int64_t now);

// The seconds from `now` until the code of `now` gives way to the next: 1
// to parameters.period.
std::int64_t seconds_left(const Parameters& parameters, std::int64_t now);

}  // namespace vorlask::storage::otp
