// Benchmark of the configuration layer: reading and canonically writing a 4 MiB document, and
// copying and comparing single settings. Prints one line per measurement.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/read_config.h"
#include "config/toml_text.h"
#include "config/value.h"
#include "files/safe_files.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace orvel;
using namespace orvel::config;

// About 38,000 small tables, just under the 4 MiB limit.
std::string bigDocument() {
  std::string s = "model = \"gpt-6.2-astra\"\nmodel_provider = \"orvel-connect\"\n";
  const std::string limitNote = "# generated\n";
  for (int i = 0;; ++i) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "\n[profiles.p%05d]\nmodel = \"gpt-6.2-astra\"\nmodel_provider = \"orvel-connect\"\neffort = %d\n"
                  "enabled = %s\nratio = %d.5\n",
                  i, i % 7, i % 2 ? "true" : "false", i % 13);
    if (s.size() + std::char_traits<char>::length(buf) > kMaxConfigBytes) break;
    s += buf;
  }
  return s;
}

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

template <class F>
double nsPerCall(int calls, F&& f) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) f();
  return seconds(Clock::now() - start) * 1e9 / calls;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  const std::string path = dir + "/bench-config.toml";
  const std::string doc = bigDocument();
  if (!files::atomicWrite(path, doc, files::kDataMode, orvel::platform::systemDisk(), orvel::platform::systemRandom())) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  const double mb = static_cast<double>(doc.size()) / 1e6;

  Table table;
  const double read = bestOf(5, [&] {
    Result<ConfigDocument> r = readConfig(path, orvel::platform::systemDisk(), orvel::platform::systemRandom());
    if (!r) std::abort();
    table = std::move(r->table);
  });
  std::string written;
  const double write = bestOf(5, [&] {
    Result<std::string> w = writeToml(table);
    if (!w) std::abort();
    written = std::move(w).value();
  });
  std::printf("document: %.2f MB, %zu tables\n", mb, table.get_as<toml::table>("profiles")->size());
  std::printf("readConfig 4 MiB: %.0f ms (%.1f MB/s)\n", read * 1e3, mb / read);
  std::printf("writeToml 4 MiB: %.0f ms (%.1f MB/s)\n", write * 1e3, mb / write);
  std::printf("read + write 4 MiB: %.0f ms (goal < 600 ms)\n", (read + write) * 1e3);

  const Table small = [] {
    Result<Table> t = parseToml(
        "model = \"gpt-6.2-astra\"\n"
        "[provider]\nname = \"orvel-connect\"\nbase_url = \"https://orvel.example.com/v1\"\n"
        "wire_api = \"responses\"\nauth = { command = 'C:\\x\\orvel-pin-1.2.0.exe', args = [\"--pin-auth\"] }\n");
    if (!t) std::abort();
    return std::move(t).value();
  }();
  const toml::node* setting = small.get("model");
  const toml::node* provider = small.get("provider");
  volatile bool sink = false;
  const int calls = 100000;
  const double eqString = nsPerCall(calls, [&] { sink = equalValue(setting, setting); });
  const double eqTable = nsPerCall(calls, [&] { sink = equalValue(provider, provider); });
  const double cloneString = nsPerCall(calls, [&] { sink = cloneValue(setting).absent(); });
  const double cloneTable = nsPerCall(calls, [&] { sink = cloneValue(provider).absent(); });
  const double both = nsPerCall(calls, [&] {
    const Value copy = cloneValue(provider);
    sink = equalValue(copy.get(), provider);
  });
  (void)sink;
  std::printf("equalValue string: %.0f ns/call\n", eqString);
  std::printf("equalValue provider table: %.0f ns/call\n", eqTable);
  std::printf("cloneValue string: %.0f ns/call\n", cloneString);
  std::printf("cloneValue provider table: %.0f ns/call\n", cloneTable);
  std::printf("clone + compare provider table: %.0f ns (goal < 20000 ns)\n", both);
  return 0;
}
