// The catalog transformation of a 4 MiB response: parse, checks, target rewrite, compaction.
// Prints the best and median time of several runs and the throughput.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "gateway/catalog.h"

namespace {

// A catalog the size of the limit: many realistic model entries, pretty-printed, the target last.
std::string makeCatalog() {
  std::string body = "{\n  \"models\": [\n";
  // Also closes the array and the object, so it has to come last; the entries before it can
  // therefore all end with a comma.
  const std::string target =
      "    {\n      \"slug\": \"gpt-6.2-astra\",\n      \"display_name\": \"GPT-6.2 Astra\",\n"
      "      \"priority\": 5,\n      \"context_window\": 272000\n    }\n  ]\n}\n";
  // The 600 bytes leave room for one more entry, which takes fewer than 400. The loop thus stops
  // with the finished body at most 600 bytes under the limit and never above it.
  for (int i = 0; body.size() + target.size() + 600 < orvel::gateway::kCatalogMaxBytes; ++i) {
    body += "    {\n      \"slug\": \"model-" + std::to_string(i) + "\",\n      \"display_name\": \"Model " +
            std::to_string(i) + " \\u00e9\",\n      \"description\": \"A model for tests, with \\\"quotes\\\" and 中文\",\n"
            "      \"priority\": " + std::to_string(i) + ",\n      \"scale\": 1.0e2,\n"
            "      \"supported_reasoning_levels\": [ { \"effort\": \"low\" }, { \"effort\": \"high\" } ],\n"
            "      \"shell_type\": \"default\", \"visibility\": \"list\", \"supported_in_api\": true\n    },\n";
  }
  body += target;
  return body;
}

}  // namespace

int main() {
  const std::string body = makeCatalog();
  const std::string token = "orvel-bench-token-0123456789abcdef";
  std::vector<double> ms;
  std::size_t out = 0;
  for (int run = 0; run < 15; ++run) {
    const auto start = std::chrono::steady_clock::now();
    auto file = orvel::gateway::catalogFile(body, token);
    // The clock is read before the result is examined, so only the transformation is timed; the
    // body is built once, outside the loop.
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // A refusal ends the program, since the time of an early error would pass for a very fast run.
    if (!file) {
      std::fprintf(stderr, "catalog refused: %s\n", file.error().message().c_str());
      return 1;
    }
    out = file->size();
  }
  // Sorting puts the best time in front and the median in the middle: with 15 runs, index 7 has
  // seven times on either side.
  std::sort(ms.begin(), ms.end());
  const double mib = static_cast<double>(body.size()) / (1024.0 * 1024.0);
  std::printf("catalog transformation: %zu bytes in, %zu bytes out\n", body.size(), out);
  // Throughput counts input bytes in millions: 4,000,000 bytes at a median of 20 ms would print
  // 200 MB/s.
  std::printf("best %.1f ms, median %.1f ms, %.0f MB/s (median)\n", ms.front(), ms[ms.size() / 2],
              static_cast<double>(body.size()) / 1e6 / (ms[ms.size() / 2] / 1000.0));
  (void)mib;
  return 0;
}
