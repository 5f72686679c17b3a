// The hand-written log pattern matchers against PCRE2 on the very pattern texts: a table of lines,
// the lines of the checked-in corpus (and of a fuzzing corpus when ORVEL_LOG_CORPUS names one),
// and a large seeded set of lines built from the pieces the patterns care about. Native build
// only: PCRE2 is a test dependency and is not built for Windows.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "monitor/patterns.h"
#include "support/temp_dir.h"

namespace orvel::monitor {
namespace {

// One pattern compiled by PCRE2 (8-bit code units, no UTF mode: any bytes are a valid subject).
class Pcre {
 public:
  explicit Pcre(const char* pattern) {
    int err = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &err, &offset, nullptr);
    if (code_ == nullptr) std::abort();
    data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    // The long lines of the corpus need room: PCRE2's default heap limit is 20 MB.
    context_ = pcre2_match_context_create(nullptr);
    pcre2_set_heap_limit(context_, 1u << 20);
    pcre2_set_match_limit(context_, 1u << 30);
  }
  ~Pcre() {
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  bool matches(std::string_view text) const {
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data_, context_);
    if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
      ADD_FAILURE() << "PCRE2 error " << rc;
    }
    return rc >= 0;
  }
  std::string removeAll(std::string_view text) const {
    std::string out(text.size() + 1, '\0');
    PCRE2_SIZE size = out.size();
    const int rc = pcre2_substitute(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                    PCRE2_SUBSTITUTE_GLOBAL, data_, context_, reinterpret_cast<PCRE2_SPTR>(""), 0,
                                    reinterpret_cast<PCRE2_UCHAR*>(out.data()), &size);
    if (rc < 0) ADD_FAILURE() << "PCRE2 substitute error " << rc;
    out.resize(rc < 0 ? 0 : size);
    return out;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  pcre2_match_context* context_ = nullptr;
};

const Pcre& colour() {
  static const Pcre p(kColourPattern);
  return p;
}
const Pcre& level() {
  static const Pcre p(kLevelPattern);
  return p;
}
const Pcre& rate() {
  static const Pcre p(kRatePattern);
  return p;
}

// Compares all three matchers on one line; the line is printed escaped when they differ.
void compare(std::string_view line, const std::string& where) {
  auto show = [&] {
    std::string s;
    for (unsigned char c : line.substr(0, 200)) {
      if (c >= 0x20 && c < 0x7f) {
        s += static_cast<char>(c);
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        s += buf;
      }
    }
    return where + ": \"" + s + "\"";
  };
  EXPECT_EQ(stripColour(line), colour().removeAll(line)) << show();
  EXPECT_EQ(levelPrefix(line), level().matches(line)) << show();
  EXPECT_EQ(rateLimit(line), rate().matches(line)) << show();
}

const char* const kLines[] = {
    "",
    "ERROR",
    "error",
    "WARN",
    "WARNING",
    "warn:",
    "ERRORS",
    "ERROR_",
    "ERROR-",
    "2025-06-01T08:00:00.123Z ERROR codex: unexpected status 401",
    "2025-06-01 08:00:00 WARN x",
    "2025-06-01t08:00:00 warn x",
    "2025-06-01T08:00:00ERROR",
    "2025-06-01T ERROR",
    "2025-06-01TERROR",
    "2025-06-01T\rERROR",
    "2025-06-01T\r\r ERROR",
    "2025-06-01Tx\ry ERROR",
    "2025-06-01T\tERROR",
    "2025-06-01T \t\v\f\r\nWARN",
    "2025-06-01T08:00\x1b[0m ERROR",
    "2025-6-01T08:00 ERROR",
    "20250-06-01T08 ERROR",
    "2025-06-01T08:00:00Z  ERROR",
    "2025-06-01T08:00:00Z\xa0" "ERROR",
    "  ERROR",
    "ERROR\xff",
    "unexpected status 429",
    "UNEXPECTED STATUS 429",
    "unexpected status429",
    "unexpected status\t\r\n 429.",
    "unexpected status 4290",
    "unexpected status 429_",
    "unexpected status unexpected status 429",
    "last status:429",
    "last status: \v429",
    "last status : 429",
    "last status:4291",
    "429 too many requests",
    "a429 too many requests",
    "_429 too many requests",
    "-429 too many requests",
    "429 too many requestsx",
    "429 Too Many Requests!",
    "\x1b[31m",
    "\x1b[m",
    "\x1b[1;31;40mERROR\x1b[0m",
    "\x1b[\x1b[31m",
    "\x1b\x1b[0m[0m",
    "\x1b[31",
    "\x1b[31M",
    "\x1b[3a1m",
};

TEST(PatternsMatchPcre2, Table) {
  for (const char* line : kLines) compare(line, "table");
}

// Every line of every file in the folder (and each file's whole text, line breaks included).
void compareCorpus(const std::string& dir) {
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string text = test::readAll(entry.path().string());
    compare(text, entry.path().filename().string());
    std::size_t from = 0;
    while (from <= text.size()) {
      std::size_t lf = text.find('\n', from);
      if (lf == std::string::npos) lf = text.size();
      compare(std::string_view(text).substr(from, lf - from), entry.path().filename().string());
      from = lf + 1;
    }
    ++files;
  }
  EXPECT_GT(files, 0u) << dir;
}

TEST(PatternsMatchPcre2, CheckedInCorpus) { compareCorpus(test::sourcePath("tests/monitor/fuzz/seeds")); }

TEST(PatternsMatchPcre2, FuzzingCorpus) {
  const char* dir = std::getenv("ORVEL_LOG_CORPUS");
  if (dir == nullptr || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "no fuzzing corpus (ORVEL_LOG_CORPUS)";
  compareCorpus(dir);
}

TEST(PatternsMatchPcre2, SeededPieces) {
  // Lines of up to 12 pieces that the patterns turn on, in every kind of order.
  const std::vector<std::string> pieces = {
      "2025",  "-",    "06",  "01",       "2025-06-01", "T",      "t",    " ",     "\t",    "\r",  "\v",
      "\n",    "\f",   "x",   "_",        "ERROR",      "error",  "WARN", "warn",  "ING",   ":",   "429",
      "4",     "29",   "0",   "unexpected status",      "UNEXPECTED STATUS", "last status:", "too many requests",
      "429 too many requests", "\x1b",   "[",    "m",     "31",    ";",   "\x1b[", "\x1b[0m", "\xff",
      std::string(1, '\0'),   "2025-06-01T08:00:00Z", "status", "unexpected",
  };
  std::mt19937 gen(20261215);
  std::uniform_int_distribution<std::size_t> count(0, 12), pick(0, pieces.size() - 1);
  for (int n = 0; n < 200000; ++n) {
    std::string line;
    const std::size_t k = count(gen);
    for (std::size_t i = 0; i < k; ++i) line += pieces[pick(gen)];
    compare(line, "seeded " + std::to_string(n));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace orvel::monitor
