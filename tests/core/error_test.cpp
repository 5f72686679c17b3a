#include <gtest/gtest.h>

#include "core/error.h"

namespace orvel {
namespace {

TEST(Error, WrapKeepsTheCauseAndItsCodeFindable) {
  const Error inner = Error::coded("model_mismatch", "模型不一致");
  const Error outer = Error::wrap("C:\\a\\config.toml", Error::wrap("D:\\b", inner));
  EXPECT_EQ(outer.message(), "C:\\a\\config.toml：D:\\b：模型不一致");
  EXPECT_TRUE(outer.code().empty());
  ASSERT_NE(outer.findCoded(), nullptr);
  EXPECT_EQ(outer.findCoded()->code(), "model_mismatch");
  EXPECT_EQ(outer.findCoded()->message(), "模型不一致");
  EXPECT_EQ(Error("plain").findCoded(), nullptr);
}

TEST(Error, NotFoundSurvivesWrapping) {
  const Error e = Error::context("open x", Error::systemNotFound("gone"));
  EXPECT_TRUE(e.notFound());
  EXPECT_EQ(e.message(), "open x: gone");
}

TEST(Result, HoldsValueOrError) {
  Result<int> good = 7;
  Result<int> bad = Error("no");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "no");
  Status fromBad = bad;
  EXPECT_FALSE(fromBad.ok());
  EXPECT_TRUE(Status(good).ok());
}

}  // namespace
}  // namespace orvel
