// The monitor status file and the alert texts, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "monitor/alert.h"
#include "monitor/status_file.h"
#include "platform/disk.h"
#include "support/temp_dir.h"

namespace orvel::monitor {
namespace {

TEST(MonitorStatus, ExactTextWithoutCodes) {
  monitorStatus s;
  s.CheckedAt = 1748764800;  // 2025-06-01T08:00:00Z
  s.LastUploadedAt = 0;
  s.Report = {"0123456789abcdef0123456789abcdef", "1.2.0", {}, 0, false};
  s.Uploaded = false;
  EXPECT_EQ(encodeMonitorStatus(s),
            "{\n"
            "  \"checkedAt\": \"2025-06-01T08:00:00Z\",\n"
            "  \"lastUploadedAt\": 0,\n"
            "  \"report\": {\n"
            "    \"instance\": \"0123456789abcdef0123456789abcdef\",\n"
            "    \"version\": \"1.2.0\",\n"
            "    \"codes\": [],\n"
            "    \"configCount\": 0,\n"
            "    \"logAvailable\": false\n"
            "  },\n"
            "  \"uploaded\": false\n"
            "}\n");
}

TEST(MonitorStatus, WrittenWithSortedCodes) {
  test::TempDir dir;
  const std::string path = dir / "monitor-status.json";
  monitorStatus s;
  s.CheckedAt = 1765800061;
  s.LastUploadedAt = 1765800000;
  s.Report = {"ffffffffffffffffffffffffffffffff", "1.2.0", {"home_changed", "auth_401"}, 3, true};
  s.Uploaded = true;
  ASSERT_TRUE(writeMonitorStatus(path, s, platform::systemDisk(), platform::systemRandom()));
  EXPECT_EQ(test::readAll(path),
            "{\n"
            "  \"checkedAt\": \"2025-12-15T12:01:01Z\",\n"
            "  \"lastUploadedAt\": 1765800000,\n"
            "  \"report\": {\n"
            "    \"instance\": \"ffffffffffffffffffffffffffffffff\",\n"
            "    \"version\": \"1.2.0\",\n"
            "    \"codes\": [\n"
            "      \"auth_401\",\n"
            "      \"home_changed\"\n"
            "    ],\n"
            "    \"configCount\": 3,\n"
            "    \"logAvailable\": true\n"
            "  },\n"
            "  \"uploaded\": true\n"
            "}\n");
  EXPECT_EQ(test::listDir(dir.path()), "monitor-status.json");
}

TEST(MonitorStatus, Rfc3339) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},          {1748764800, "2025-06-01T08:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},  {4107542399, "2100-02-28T23:59:59Z"},
      {-1, "1969-12-31T23:59:59Z"},         {253402300799, "9999-12-31T23:59:59Z"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(rfc3339(seconds), text) << seconds;
}

TEST(MonitorStatus, WriteRefusesANonFile) {
  test::TempDir dir;
  test::makeDir(dir / "monitor-status.json");
  monitorStatus s;
  EXPECT_FALSE(writeMonitorStatus(dir / "monitor-status.json", s, platform::systemDisk(), platform::systemRandom()));
}

TEST(AlertMessage, Table) {
  const std::string mismatch =
      "模型与固化设置不匹配。切换模型名不会切换 Key/接口；请打开 Orvel 连接器检查。Grok 请用 Cursor 分组及 Cursor "
      "Orvel，GPT 请用 OpenAI 分组。";
  const std::string rate =
      "Codex 返回 429，请停止反复重试并核对 Key 分组、模型和额度。429 不能单独证明 Key 错配或被封；请打开连接器检查。";
  const std::pair<const char*, std::string> cases[] = {
      {"model_mismatch", mismatch},
      {"model_mismatch,rate_limited", mismatch},
      {"auth_401,model_mismatch,rate_limited", mismatch},
      {"rate_limited", rate},
      {"config_drift,rate_limited", rate},
      {"auth_401,home_changed", "Codex 连接异常，请打开 Orvel 连接器检查。错误类型：auth_401,home_changed"},
      {"network_error", "Codex 连接异常，请打开 Orvel 连接器检查。错误类型：network_error"},
      {"model_mismatch_x,rate_limited_x", "Codex 连接异常，请打开 Orvel 连接器检查。错误类型：model_mismatch_x,rate_limited_x"},
      {"", "Codex 连接异常，请打开 Orvel 连接器检查。错误类型："},
  };
  for (const auto& [codes, text] : cases) EXPECT_EQ(alertMessage(codes), text) << codes;
}

}  // namespace
}  // namespace orvel::monitor
