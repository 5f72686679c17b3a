// Benchmark of discovery and of the pinned field set: discoverConfigs over a home with 200
// configuration files (and one with 201, which is refused after the same work), and pinFields on
// 4 MiB documents. Prints one line per measurement.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/discovery.h"
#include "config/read_config.h"
#include "config/toml_text.h"
#include "files/safe_files.h"
#include "pin/pin_fields.h"
#include "platform/paths.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace orvel;
using namespace orvel::config;

class SilentNotifier final : public Notifier {
 public:
  void show(std::string_view) override {}
  void alert(std::string_view) override {}
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <class F>
double bestOf(int runs, F&& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, seconds(Clock::now() - start));
  }
  return best;
}

void write(const std::string& path, const std::string& bytes) {
  if (!files::atomicWrite(path, bytes, files::kDataMode, platform::systemDisk(), orvel::platform::systemRandom())) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Tables of `unit` text, numbered, up to just under the 4 MiB limit.
std::string fill(const char* unit) {
  std::string s = "model = \"o3\"\n";
  for (int i = 0;; ++i) {
    char buf[256];
    std::snprintf(buf, sizeof buf, unit, i, i % 7);
    if (s.size() + std::char_traits<char>::length(buf) > kMaxConfigBytes) break;
    s += buf;
  }
  return s;
}

Table parsed(const std::string& text) {
  Result<Table> t = parseToml(text);
  if (!t) std::abort();
  return std::move(t).value();
}

void pinBench(const char* what, const std::string& text, const std::string& home) {
  const Table source = parsed(text);
  const std::string state = paths::join(home, "orvel-connect");
  std::size_t changes = 0;
  Table pinned;
  // The copy of the parsed document is made outside the measurement.
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    Table doc = source;
    const auto start = Clock::now();
    auto r = pin::pinFields(doc, home, state, {});
    best = std::min(best, seconds(Clock::now() - start));
    if (!r) std::abort();
    changes = r->size();
    pinned = std::move(doc);
  }
  const double serialise = bestOf(3, [&] {
    if (!writeToml(pinned)) std::abort();
  });
  const Table* tables = source.get_as<toml::table>(what);
  std::printf("pinFields, 4 MiB of %zu %s tables (%.2f MB, %zu changes): %.0f ms; writing the pinned text: %.0f ms\n",
              tables ? tables->size() : 0, what, static_cast<double>(text.size()) / 1e6, changes, best * 1e3,
              serialise * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  platform::Disk& disk = platform::systemDisk();
  SilentNotifier notifier;
  Context ctx{disk, platform::systemClock(), platform::systemRandom(), platform::systemEnvironment(),
              script::powershellRunner(), notifier, platform::Endpoint{"http://127.0.0.1:1", 1000, {}}};

  // A home with config.toml (two trusted projects) and 199 profile files: 200 files in all.
  const std::string home = paths::join(dir, "home");
  if (!disk.createDirectories(home)) return 1;
  std::string homeConfig = "model = \"o3\"\n";
  for (const char* p : {"p1", "p2"}) {
    const std::string project = paths::join(dir, p);
    homeConfig += "[projects.'" + project + "']\ntrust_level = \"trusted\"\n";
  }
  write(paths::join(home, "config.toml"), homeConfig);
  for (int i = 0; i < 199; ++i) write(paths::join(home, "p" + std::to_string(i) + ".config.toml"), "model = \"x\"\n");
  std::size_t found = 0;
  const double discover = bestOf(20, [&] {
    auto r = discoverConfigs(ctx, {home}, {});
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().message().c_str());
      std::abort();
    }
    found = r->size();
  });
  std::printf("discoverConfigs, one home, %zu files: %.2f ms\n", found, discover * 1e3);
  write(paths::join(home, "p199.config.toml"), "");
  const double refused = bestOf(20, [&] {
    if (discoverConfigs(ctx, {home}, {})) std::abort();
  });
  std::printf("discoverConfigs, one home with 200 profile files (201 files, refused): %.2f ms\n", refused * 1e3);

  const std::string codexHome = paths::join(dir, ".codex");
  pinBench("profiles",
           fill("\n[profiles.p%05d]\nmodel = \"gpt-6.2-astra\"\nmodel_provider = \"orvel-connect\"\neffort = %d\n"),
           codexHome);
  pinBench("projects",
           fill("\n[projects.'C:\\\\work\\\\project%05d']\ntrust_level = \"trusted\"\nn = %d\n"), codexHome);
  return 0;
}
