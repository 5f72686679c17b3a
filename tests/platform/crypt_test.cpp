#include <gtest/gtest.h>

#include "platform/platform.h"

namespace orvel::platform {
namespace {

TEST(Crypt, RoundTripsAndDiffersEachTime) {
  for (const std::string& input : {std::string("x"), std::string(16, 't'), std::string(4096, '\xFE'),
                                   std::string("\0\x01中文", 8)}) {
    auto a = crypt(input, false);
    auto b = crypt(input, false);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_TRUE(*a != input);
    EXPECT_TRUE(*a != *b);
    auto back = crypt(*a, true);
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(*back == input);
  }
}

TEST(Crypt, DamagedOrEmptyInputFails) {
  EXPECT_EQ(crypt("", false).error().message(), "empty token");
  EXPECT_EQ(crypt("", true).error().message(), "empty token");
  auto sealed = crypt("abcdefghijklmnopq", false);
  ASSERT_TRUE(sealed.ok());
  for (std::size_t i : {std::size_t{0}, sealed->size() / 2, sealed->size() - 1}) {
    std::string damaged = *sealed;
    damaged[i] ^= 0x01;
    auto r = crypt(damaged, true);
    ASSERT_FALSE(r.ok()) << "byte " << i;
    EXPECT_EQ(r.error().message(), "Windows credential protection failed");
  }
  EXPECT_FALSE(crypt(sealed->substr(0, sealed->size() - 1), true).ok());
  EXPECT_FALSE(crypt("not protected at all", true).ok());
}

}  // namespace
}  // namespace orvel::platform
