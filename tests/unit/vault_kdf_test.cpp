// The password key is the same on every platform, so that a vault moves
// between Linux and Windows; the answers were computed with Python's
// hashlib.scrypt.
#include <gtest/gtest.h>

#include <string>

#include "storage/errors.h"
#include "storage/kdf.h"

namespace vorlask::storage {
namespace {

const std::string kPassword = "correct horse battery staple \u00B7 \u00DCn\u00EFcode";

// The bytes 0 to 15.
std::string counting_salt() {
  std::string salt;
  for (char c = 0; c < 16; ++c) {
    salt += c;
  }
  return salt;
}

TEST(PasswordKey, NewVaultsParametersGiveHashlibsKey) {
  const ScryptParams defaults;
  EXPECT_EQ(derive_password_key(kPassword, counting_salt(), defaults).text(),
            "zabGAiTJPJlEeSKqIAm7vikytCr663BTnEkIiSSEkmk=");
}

TEST(PasswordKey, ABlockSizeOtherThanEightIsDerivedOrRefusedByName) {
  const ScryptParams params{std::uint64_t{1} << 14, 4, 2};
#ifdef _WIN32
  try {
    derive_password_key(kPassword, counting_salt(), params);
    ADD_FAILURE() << "derived with r = 4";
  } catch (const VaultFormatError& e) {
    EXPECT_NE(std::string(e.what()).find("r = 4"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("r = 8 only"), std::string::npos) << e.what();
  }
#else
  EXPECT_EQ(derive_password_key(kPassword, counting_salt(), params).text(),
            "AnMJdZ8Hlrb2jJ88GLaqjl9P_teuxnG1xyLopQlgORc=");
#endif
}

}  // namespace
}  // namespace vorlask::storage
