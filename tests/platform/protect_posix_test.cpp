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

// The test main gives every run a fresh key folder: the stand-in's key is made there, never in
// the account's own data folder.
TEST(Crypt, StandInKeyLivesInThisRunsFolder) {
  const auto data = getEnv("XDG_DATA_HOME");
  ASSERT_TRUE(data && !data->empty());
  EXPECT_NE(data->find("orvel-test-data-"), std::string::npos) << *data;
  ASSERT_TRUE(seal("some bytes to seal").ok());
  struct stat st;
  EXPECT_EQ(::stat((*data + "/orvel-connect-standin/user.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 32);
}

}  // namespace
}  // namespace orvel::platform
