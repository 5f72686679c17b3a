#include <gtest/gtest.h>

#include "platform/platform.h"

namespace orvel::platform {
namespace {

TEST(Crypt, RoundTripsAndDiffersEachTime) {
  for (const std::string& input : {std::string("x"), std::string(16, 't'), std::string(4096, '\xFE'),
                                   std::string("\0\x01中文", 8)}) {
    auto a = seal(input);
    auto b = seal(input);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_TRUE(*a != input);
    EXPECT_TRUE(*a != *b);
    auto back = unseal(*a);
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(*back == input);
  }
}

TEST(Crypt, DamagedOrEmptyInputFails) {
  EXPECT_EQ(seal("").error().message(), "empty token");
  EXPECT_EQ(unseal("").error().message(), "empty token");
  auto sealed = seal("abcdefghijklmnopq");
  ASSERT_TRUE(sealed.ok());
  for (std::size_t i : {std::size_t{0}, sealed->size() / 2, sealed->size() - 1}) {
    std::string damaged = *sealed;
    damaged[i] ^= 0x01;
    auto r = unseal(damaged);
    ASSERT_FALSE(r.ok()) << "byte " << i;
    EXPECT_EQ(r.error().message(), "Windows credential protection failed");
  }
  EXPECT_FALSE(unseal(sealed->substr(0, sealed->size() - 1)).ok());
  EXPECT_FALSE(unseal("not protected at all").ok());
}

}  // namespace
}  // namespace orvel::platform
