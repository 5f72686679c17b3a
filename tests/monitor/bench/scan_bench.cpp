// Benchmark of one log scan at its limits: 128 log files in one home (four folders below "log"),
// each of which gained 64 KiB of Codex-like lines since the last cycle, so that every file is
// opened, measured and read to the full window, and every line is classified. Prints the time of
// each round and the fastest and median. Run by bench/monitor.sh, natively and under Wine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "monitor/classify.h"
#include "monitor/scan.h"
#include "platform/paths.h"
#include "support/doubles.h"

using namespace orvel;

namespace {

void append(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// 64 KiB of lines like those Codex writes: mostly long INFO span lines, a WARN retry now and then.
std::string block(int round) {
  const std::string info =
      "2026-12-15T15:03:12.241996Z  INFO plugins_for_config{otel.name=\"plugins_for_config\" plugins_enabled=true}: "
      "codex_core_plugins::manager: close time.busy=432us time.idle=98.7us round=" + std::to_string(round) + "\n";
  const std::string warn =
      "2026-12-15T15:03:48.975567Z  WARN codex_core::responses_retry: stream disconnected - retrying sampling "
      "request (1/5 in 218ms)... sampling_error=unexpected status 401 Unauthorized: Invalid token, url: "
      "http://127.0.0.1:18932/v1/responses\n";
  std::string out;
  for (int i = 0; out.size() < 65536; ++i) out += (i % 16 == 15) ? warn : info;
  out.resize(65535);
  out += '\n';
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: monitor_bench WORKDIR\n");
    return 2;
  }
  const std::string home = paths::join(argv[1], "home");
  const std::string log = paths::join(home, "log");
  std::vector<std::string> files;
  test::TestContext tc;
  tc.ctx.gateway.origin = "http://127.0.0.1:18932";
  for (int i = 0; i < 128; ++i) {
    const std::string dir = paths::join(log, "d" + std::to_string(i % 4));
    if (!tc.ctx.disk.createDirectories(dir)) return 1;
    files.push_back(paths::join(dir, "codex-" + std::to_string(i) + ".log"));
    append(files.back(), "2026-12-15T15:03:12.115407Z  INFO start\n");
  }
  monitor::MonitorState state;
  std::int64_t now = 1765800000;
  if (!monitor::scanLogs(tc.ctx, {home}, state, now)) return 1;  // the first cycle: cursors only

  // Unchanged files: the walk, and each file opened and measured but not read.
  std::vector<double> idle;
  for (int round = 0; round < 5; ++round) {
    now += 60;
    const auto t0 = std::chrono::steady_clock::now();
    if (!monitor::scanLogs(tc.ctx, {home}, state, now)) return 1;
    idle.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(idle.begin(), idle.end());
  std::printf("scan of 128 unchanged files: fastest %.1f ms, median %.1f ms\n", idle.front(), idle[idle.size() / 2]);

  // The classifier alone, on the same 8 MiB of lines in memory.
  {
    const std::string bytes = block(0);
    const auto t0 = std::chrono::steady_clock::now();
    std::size_t codes = 0;
    for (int f = 0; f < 128; ++f) {
      std::size_t from = 0;
      for (std::size_t lf; (lf = bytes.find('\n', from)) != std::string::npos; from = lf + 1) {
        codes += !monitor::startupError(std::string_view(bytes).substr(from, lf - from), "127.0.0.1").empty();
      }
    }
    const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("classifying the 8 MiB of lines in memory: %.1f ms (%zu codes)\n", t, codes);
  }

  std::vector<double> ms;
  for (int round = 0; round < 7; ++round) {
    const std::string bytes = block(round);
    for (const std::string& f : files) append(f, bytes);
    now += 60;
    state.Event.clear();
    const auto t0 = std::chrono::steady_clock::now();
    auto found = monitor::scanLogs(tc.ctx, {home}, state, now);
    const auto t1 = std::chrono::steady_clock::now();
    if (!found || !*found || state.Event != "auth_401") {
      std::fprintf(stderr, "scan failed: %s\n", found ? state.Event.c_str() : found.error().message().c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    std::printf("round %d: %.1f ms for 128 files x 64 KiB\n", round + 1, ms.back());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("scan of 128 files each gaining 64 KiB (8 MiB read): fastest %.1f ms, median %.1f ms\n", ms.front(),
              ms[ms.size() / 2]);
  return 0;
}
