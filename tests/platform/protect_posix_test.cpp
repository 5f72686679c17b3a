#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace orvel::platform {
namespace {

TEST(ProtectDir, StandInLeavesOnlyTheOwner) {
  test::TempDir t;
  test::makeDir(t / "state");
  ::chmod((t / "state").c_str(), 0777);
  ASSERT_TRUE(protectDir(t / "state").ok());
  ASSERT_TRUE(protectDir(t / "state").ok());
  struct stat st;
  ASSERT_EQ(::stat((t / "state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(protectDir(t / "missing").ok());
}

}  // namespace
}  // namespace orvel::platform
