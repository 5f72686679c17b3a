#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/windows/security.h"
#include "support/temp_dir.h"

namespace orvel::platform {
namespace {

TEST(ProtectDir, DescriptorAllowsOnlyTheCurrentUser) {
  auto sid = win::currentUserSid();
  ASSERT_TRUE(sid.ok()) << sid.error().message();
  EXPECT_EQ(sid->rfind("S-1-", 0), 0u) << *sid;
  EXPECT_EQ(win::ownerOnlyDescriptor("S-1-5-21-1-2-3-1001"), "D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001)");
}

TEST(ProtectDir, AppliesToAnExistingDirectoryTwice) {
  test::TempDir t;
  test::makeDir(t / "state");
  // Wine accepts the call but reports its own default list when read back, so the call's result
  // is what can be checked here.
  ASSERT_TRUE(protectDir(t / "state").ok());
  ASSERT_TRUE(protectDir(t / "state").ok());
  EXPECT_FALSE(protectDir(t / "missing").ok());
}

}  // namespace
}  // namespace orvel::platform
