// One-time codes' texts as a vault file or a CSV import may hold them:
// every text must either give parameters within their bounds, whose code
// has their number of digits (or Steam's characters), or fail with OtpError.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "storage/errors.h"
#include "storage/otp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlask::storage;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const otp::Parameters parameters = otp::parse(text);
    const bool length_within = parameters.steam ? parameters.digits == otp::kSteamLength
                                                : parameters.digits >= 6 && parameters.digits <= 8;
    if (parameters.secret.empty() || !length_within || parameters.period < 1 ||
        parameters.period > otp::kMaxPeriod) {
      std::abort();
    }
    const std::string_view characters =
        parameters.steam ? otp::kSteamCharacters : std::string_view("0123456789");
    const Secret code = otp::code(parameters, 1'700'000'000);
    if (code.text().size() != static_cast<std::size_t>(parameters.digits) ||
        code.text().find_first_not_of(characters) != std::string_view::npos) {
      std::abort();
    }
  } catch (const OtpError&) {
    // Refused, as it may be.
  }
  return 0;
}
