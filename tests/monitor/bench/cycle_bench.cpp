// Benchmark of what the scheduled task and the pin action do each time: planning, applying and
// checking a pin over 200 ordinary files and over one 4 MiB file, and one watch cycle over that
// pin with 128 log files each grown by 64 KiB. The gateway is unreachable (a refused loopback
// port), so the figures are the cycle's own work without the network and the balloon. Prints one
// line per measurement.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "monitor/watch.h"
#include "pin/apply.h"
#include "pin/check.h"
#include "pin/plan.h"
#include "platform/paths.h"
#include "support/doubles.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace orvel;

constexpr char kToken[] = "orv-bench-token-0123456789ABCDEF";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class F>
double timed(F&& f) {
  const auto start = Clock::now();
  f();
  return ms(Clock::now() - start);
}

void must(const Status& s, const char* what) {
  if (!s) {
    std::fprintf(stderr, "%s: %s\n", what, s.error().message().c_str());
    std::exit(1);
  }
}

// A context of doubles whose scripts answer as Windows would with a working task (no persistent
// CODEX_HOME: the doubles have none).
struct Bench {
  explicit Bench(const std::string& dir) : home(paths::join(dir, ".codex")), c(CodexHome::forHome(home)) {
    t.env.home = dir;
    t.env.exe = paths::join(dir, "orvel-connect.exe");
    for (const char* line : {"orvel-monitor-installed", "orvel-monitor-intact", "orvel-monitor-removed"}) {
      t.scripts.on(line, std::string(line) + "\n");
    }
    t.ctx.gateway = platform::Endpoint{"http://127.0.0.1:1", 2000, {}};
    test::makeDir(home);
    test::writeAll(*t.env.exe, std::string(2 << 20, 'p'));
  }
  void pinRound(const char* what) {
    const double plan = timed([&] { must(pin::preparePin(t.ctx, c, {home}, {}), "plan"); });
    const double apply = timed([&] { must(pin::pin(t.ctx, c, {home}, kToken, {}, *t.env.exe), "pin"); });
    double check = 1e300;
    for (int i = 0; i < 5; ++i) check = std::min(check, timed([&] { must(pin::checkPin(t.ctx, c), "check"); }));
    std::printf("%s: planning %.1f ms, pinning (plan, write, check) %.1f ms, checking %.1f ms\n", what, plan, apply,
                check);
  }
  test::TestContext t;
  std::string home;
  CodexHome c;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  {
    Bench b(paths::join(dir, "ordinary"));
    test::writeAll(paths::join(b.home, "config.toml"), "model = \"o3\"\napproval_policy = \"never\"\n");
    for (int i = 0; i < 199; ++i) {
      test::writeAll(paths::join(b.home, "p" + std::to_string(i) + ".config.toml"),
                     "model = \"o3\"\nsandbox_mode = \"read-only\"\n[tools]\nweb_search = true\n");
    }
    b.pinRound("200 ordinary files");

    // One cycle: 128 log files that each grew by 64 KiB since the last one.
    const std::string logs = paths::join(b.home, "log");
    test::makeDir(logs);
    std::string chunk;
    while (chunk.size() < 65536 - 120) chunk += "2026-12-15T15:03:49Z  INFO codex_core::codex: turn completed in 1234 ms\n";
    for (int i = 0; i < 128; ++i) test::writeAll(paths::join(logs, "codex-" + std::to_string(i) + ".log"), "");
    (void)monitor::watch(b.t.ctx, b.c);  // the first cycle takes every log at its end
    for (int i = 0; i < 128; ++i) test::writeAll(paths::join(logs, "codex-" + std::to_string(i) + ".log"), chunk);
    b.t.clock.advance(60);
    const double cycle = timed([&] { (void)monitor::watch(b.t.ctx, b.c); });
    b.t.clock.advance(60);
    const double quiet = timed([&] { (void)monitor::watch(b.t.ctx, b.c); });
    std::printf("watch cycle, 200 pinned files, 128 logs each grown by 64 KiB: %.1f ms; the next cycle, nothing new: %.1f ms\n",
                cycle, quiet);
  }
  {
    Bench b(paths::join(dir, "large"));
    std::string text = "model = \"o3\"\n";
    // Written as the pinned file will be, so that it still fits the 4 MiB limit once pinned.
    for (int i = 0; text.size() < 4194304 - 1024; ++i) {
      text += "\n[projects.\"/work/p" + std::to_string(i) + "\"]\ntrust_level = \"untrusted\"\n";
    }
    test::writeAll(paths::join(b.home, "config.toml"), text);
    b.pinRound("one 4 MiB file");
  }
  return 0;
}
