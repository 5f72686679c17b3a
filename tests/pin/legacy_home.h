// A home of the older form, as an editor on Windows saves it, for the tests that cut pins and
// unpins short: a byte-order mark, CR LF, comments, a profile in force and two embedded profiles
// whose values differ from the pinned ones; a profile file of its own; a trusted project with its
// own configuration.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pin/pin_fixture.h"
#include "pin/plan.h"
#include "platform/paths.h"

namespace orvel::test {

struct LegacyHome {
  explicit LegacyHome(const PinHome& h) : h(h), project(h.dir / "project") {
    config = h.put("config.toml",
                   "\xEF\xBB\xBF# my Codex settings\r\n"
                   "profile = \"a\"\r\n"
                   "model = \"o3\" # the usual one\r\n"
                   "\r\n"
                   "[profiles.a]\r\n"
                   "model = \"o4-mini\"\r\n"
                   "approval_policy = \"never\"\r\n"
                   "\r\n"
                   "[profiles.zed]\r\n"
                   "model = \"gpt-5\"\r\n"
                   "sandbox_mode = \"read-only\"\r\n"
                   "\r\n"
                   "[projects.'" + project + "']\r\n"
                   "trust_level = \"trusted\"\r\n");
    work = h.put("work.config.toml", "# work\r\nmodel_reasoning_effort = \"low\"\r\n");
    projectConfig = h.putAt(paths::join(project, ".codex/config.toml"), "model = \"o3\"\n# project\n");
    a = h.at("a.config.toml");
    zed = h.at("zed.config.toml");
  }

  std::vector<std::string> all() const { return {a, config, work, zed, projectConfig}; }

  // Every file's bytes, "<none>" for a missing one.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    for (const std::string& p : all()) out[p] = test::exists(p) ? readAll(p) : "<none>";
    return out;
  }

  const PinHome& h;
  std::string project, config, work, projectConfig, a, zed;
};

// The pin that nothing interrupts, as planned before it starts.
inline std::map<std::string, std::string> uninterrupted(const LegacyHome& l) {
  auto plan = pin::preparePin(l.h.ctx(), l.h.c, {l.h.home}, {});
  EXPECT_TRUE(plan.ok()) << plan.error().message();
  std::map<std::string, std::string> out;
  for (const std::string& p : l.all()) out[p] = plan.ok() ? plan->planned.at(p) : "";
  return out;
}

}  // namespace orvel::test
