// The window's forms take typed master passwords into wiping strings only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <memory>

#include "app/qt/vault_forms.h"
#include "app/vault_design.h"
#include "unit/freed_blocks.h"

namespace vorlask {
namespace {

TEST(FreedSecrets, ANewMasterPasswordTypedInTheFormLeavesNoCopyInFreedBlocks) {
  static constexpr char kPassword[] = "typed-master-9b1e4d7a-longer-than-a-string-keeps-inline";
  int argc = 1;
  char name[] = "freed_secrets";
  char* argv[] = {name, nullptr};
  const QApplication application(argc, argv);  // offscreen, as the test's environment says
  app::NewPasswordForm form(app::vault_design::kCreateForm, nullptr);
  const QList<QLineEdit*> fields = form.findChildren<QLineEdit*>();
  // The index used below rests on this: with exactly two fields, fields[1] is the second one,
  // whose Enter key is taken as submitting the form.
  ASSERT_EQ(fields.size(), 2);
  std::shared_ptr<storage::Secret> chosen;
  QObject::connect(
      &form, &app::NewPasswordForm::chosen,
      [&chosen](std::shared_ptr<storage::Secret> password) { chosen = std::move(password); });
  // Starts once the form is built, so that blocks freed while building it are not counted.
  freed_blocks::watch(kPassword);
  for (QLineEdit* field : fields) {
    field->setText(QString::fromLatin1(kPassword));
  }
  // A functor connected without a receiver runs directly, so `chosen` is expected to be set when
  // this emit returns.
  emit fields[1]->returnPressed();
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(chosen->text() == kPassword);
  // Let go before stop(), so that if this was the last reference, the freeing of the secret is
  // itself looked at.
  chosen.reset();
  EXPECT_EQ(freed_blocks::stop(), 0U);
}

}  // namespace
}  // namespace vorlask
