// The public Fernet acceptance vectors, read from VORLASK_FERNET_VECTORS.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "common/trace.h"
#include "crypt/crypt.h"
#include "crypt/fernet.h"

namespace vorlask::crypt {
namespace {

using nlohmann::json;

// Throws when the file cannot be opened or parsed, or has no cases. The tests loop over the
// result, and a loop over nothing would pass without checking anything.
json load(const char* name) {
  const std::string path = std::string(VORLASK_FERNET_VECTORS) + "/" + name;
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("the Fernet test vectors are missing: cannot open " + path);
  }
  json cases = json::parse(in);
  if (!cases.is_array() || cases.empty()) {
    throw std::runtime_error(path + " holds no cases");
  }
  return cases;
}

// Seconds since the Unix epoch of an RFC 3339 time with a numeric offset or
// "Z", such as "1985-10-26T01:20:00-07:00".
std::uint64_t unix_seconds(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int consumed = 0;
  // %n stores how many characters were read and does not count towards the result, so six means
  // that all the numbers were found. For \"1985-10-26T01:20:00-07:00\" it stores 19, and the zone
  // is the rest, \"-07:00\".
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                  &second, &consumed) != 6) {
    throw std::runtime_error("not an RFC 3339 time: " + text);
  }
  int offset_minutes = 0;
  const std::string zone = text.substr(static_cast<std::size_t>(consumed));
  int zone_hours = 0, zone_minutes = 0;
  if (zone != "Z" && zone != "z") {
    // A fraction of a second would end up at the start of the zone and is refused here.
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') ||
        std::sscanf(zone.c_str() + 1, "%2d:%2d", &zone_hours, &zone_minutes) != 2) {
      throw std::runtime_error("not an RFC 3339 offset: " + text);
    }
    // The sign applies to hours and minutes alike: \"-07:00\" gives -420.
    offset_minutes = (zone[0] == '-' ? -1 : 1) * (zone_hours * 60 + zone_minutes);
  }
  using namespace std::chrono;
  const sys_days date =
      year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day));
  // Counts the local time as if it were UTC. Taking away the offset then corrects it: 01:20 minus
  // -420 minutes is 08:20 UTC.
  const auto local = date.time_since_epoch() + hours(hour) + minutes(minute) + seconds(second);
  return static_cast<std::uint64_t>(
      duration_cast<seconds>(local - minutes(offset_minutes)).count());
}

TEST(FernetVectors, TimeParsing) {
  EXPECT_EQ(unix_seconds("1970-01-01T00:00:00Z"), 0u);
  EXPECT_EQ(unix_seconds("1985-10-26T01:20:00-07:00"), 499162800u);
  EXPECT_EQ(unix_seconds("1985-10-26T08:20:00+00:00"), 499162800u);
}

// Time and IV come from the vector, which makes the token reproducible to the last character.
// _encryptThis takes neither, so this goes to fernet::encrypt directly.
TEST(FernetVectors, GenerateReproducesEachToken) {
  for (const json& c : load("generate.json")) {
    // Adds the whole case to a failure message, since one test runs through them all.
    SCOPED_TRACE(c.dump());
    fernet::Iv iv{};
    const auto& bytes = c.at("iv");
    // Has to stop the test on a mismatch, because the loop below indexes the array without a check
    // of its own.
    ASSERT_EQ(bytes.size(), iv.size());
    for (std::size_t i = 0; i < iv.size(); ++i) {
      iv[i] = bytes[i].get<unsigned char>();
    }
    const fernet::Key key = fernet::decode_key(c.at("secret").get<std::string>(), "test");
    EXPECT_EQ(fernet::encrypt(key, unix_seconds(c.at("now")), iv, c.at("src").get<std::string>()),
              c.at("token").get<std::string>());
  }
}

TEST(FernetVectors, VerifyDecryptsEachToken) {
  const trace::Redirect quiet(nullptr);
  for (const json& c : load("verify.json")) {
    SCOPED_TRACE(c.dump());
    EXPECT_EQ(
        _decryptThis(c.at("secret").get<std::string>(), "k", c.at("token").get<std::string>()),
        c.at("src").get<std::string>());
  }
}

// Our tokens have no age limit, so the two cases that are invalid only
// against the verifier's clock (too old for their TTL, or too far in its
// future) are valid here: their HMAC and padding hold. They must decrypt.
const std::set<std::string> kValidWithoutAgeLimit = {"expired TTL",
                                                     "far-future TS (unacceptable clock skew)"};

TEST(FernetVectors, InvalidTokensFail) {
  const trace::Redirect quiet(nullptr);
  int rejected = 0;
  for (const json& c : load("invalid.json")) {
    const std::string desc = c.at("desc").get<std::string>();
    SCOPED_TRACE(desc);
    const std::string secret = c.at("secret").get<std::string>();
    const std::string token = c.at("token").get<std::string>();
    // Matches the description word for word, so a case reworded in the vector file would be
    // expected to fail and break the test.
    if (kValidWithoutAgeLimit.contains(desc)) {
      // Only the absence of an exception counts; the text is not compared.
      EXPECT_NO_THROW(_decryptThis(secret, "k", token));
    } else {
      EXPECT_THROW(_decryptThis(secret, "k", token), InvalidTokenError);
      // Counted so that a run that never reached this branch cannot pass.
      ++rejected;
    }
  }
  EXPECT_GT(rejected, 0) << "every case was skipped";
}

}  // namespace
}  // namespace vorlask::crypt
