// The last resort of the entry: an exception that escapes an action (memory exhausted, a library)
// ends the run with exit code 1; the runs that Codex and Task Scheduler start stay silent, every
// other run says "未完成：" and that it stopped, where its result would have gone.
#include <gtest/gtest.h>

#include <new>

#include "entry/entry.h"
#include "support/doubles.h"

namespace orvel::entry {
namespace {

// An environment that runs out of memory on every question.
class ExhaustedEnvironment final : public platform::Environment {
 public:
  std::optional<std::string> get(const std::string&) override { throw std::bad_alloc(); }
  Result<std::string> userHome() override { throw std::bad_alloc(); }
  Result<std::string> expand(std::string_view) override { throw std::bad_alloc(); }
  Result<std::string> executablePath() override { throw std::bad_alloc(); }
  Result<std::optional<std::string>> persistent(const std::string&, platform::EnvironmentScope) override {
    throw std::bad_alloc();
  }
};

TEST(LastResort, AnEscapedExceptionEndsTheRunAsAFailure) {
  const std::string unexpected = "未完成：程序遇到意外错误，已停止";
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    std::vector<std::string> shown;
  } rows[] = {
      {{"--auth"}, "", "", {}},
      {{"--pin-auth"}, "", "", {}},
      {{"--watch"}, "", "", {}},
      {{"--restore"}, "", unexpected + "\n", {}},
      {{"--check"}, "", unexpected + "\n", {}},
      {{}, "", "", {unexpected}},
      {{"--home", "h"}, "", "", {unexpected}},
  };
  for (const auto& row : rows) {
    std::string label;
    for (const auto& a : row.args) label += "[" + a + "] ";
    test::TestContext t;
    ExhaustedEnvironment env;
    const Context ctx{t.ctx.disk, t.clock, t.random, env, t.scripts, t.notifier, t.ctx.gateway};
#ifndef _WIN32
    // The stand-in writes to descriptors 1 and 2, which the test can catch.
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
#endif
    const int code = run(ctx, row.args);
#ifndef _WIN32
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, row.out) << label;
    EXPECT_EQ(err, row.err) << label;
#endif
    EXPECT_EQ(code, 1) << label;
    EXPECT_EQ(t.notifier.shown, row.shown) << label;
    EXPECT_TRUE(t.notifier.alerts.empty()) << label;
    EXPECT_TRUE(t.scripts.scripts.empty()) << label;
  }
}

}  // namespace
}  // namespace orvel::entry
