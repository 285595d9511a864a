// One-time codes' texts as a vault file or a CSV import may hold them:
// every text must either give parameters within their bounds, whose code
// has their number of digits, or fail with OtpError.
#include <algorithm>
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
    if (parameters.secret.empty() || parameters.digits < 6 || parameters.digits > 8 ||
        parameters.period < 1 || parameters.period > otp::kMaxPeriod) {
      std::abort();
    }
    const Secret code = otp::code(parameters, 1'700'000'000);
    if (code.text().size() != static_cast<std::size_t>(parameters.digits) ||
        !std::all_of(code.text().begin(), code.text().end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      std::abort();
    }
  } catch (const OtpError&) {
    // Refused, as it may be.
  }
  return 0;
}
