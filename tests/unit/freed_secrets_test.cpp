// Secrets are wiped before their memory goes back to the heap: every block
// freed through operator delete is looked at for them.
#include <gtest/gtest.h>

#include "common/secret.h"
#include "crypt/fernet.h"
#include "storage/document.h"
#include "unit/freed_blocks.h"

namespace vorlask {
namespace {

TEST(FreedSecrets, ReadingAnEntriesDocumentLeavesNoTextOfItInFreedBlocks) {
  // Longer than any text kept inside a string object, so that every copy of
  // it is on the heap.
  static constexpr char kPassword[] = "freed-secret-7f3a9c2e-longer-than-a-string-keeps-inline";
  SecretText text = R"({"entries":[{"id":"0123456789abcdef0123456789abcdef","title":"t",)";
  text += R"("username":"u","password":")";
  text += kPassword;
  text += R"(","url":"","notes":"","created":1,"modified":2,"history":[]}],"deleted":[]})";
  freed_blocks::watch(kPassword);
  {
    const crypt::fernet::Key key =
        crypt::fernet::decode_key("JsEvaACXJgxELKMObwD1ZQDjC1dHWy87V35Y3e16RuA=", "test");
    const storage::Document document = storage::read_document(text, 2, key);
    ASSERT_EQ(document.entries.size(), 1U);
    EXPECT_TRUE(document.entries[0].password == kPassword);
  }
  EXPECT_EQ(freed_blocks::stop(), 0U);
}

}  // namespace
}  // namespace vorlask
