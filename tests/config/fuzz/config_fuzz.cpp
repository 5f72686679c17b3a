// libFuzzer target over reading a configuration file and writing it canonically.
// Properties: nothing crashes or hangs; a document that reads is always writable; its canonical
// text reads back and writes to the same bytes (a fixed point); the depth pre-pass never refuses
// a text the library accepts, and a text it passes is no deeper than the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "config/depth_scan.h"
#include "config/read_config.h"
#include "config/toml_text.h"
#include "config/value.h"
#include "core/utf.h"
#include "support/input_disk.h"

namespace {

// The messages these tests expect, as the user reads them.
constexpr char kConfigUnparsableText[] = "原 config.toml 无法解析，未修改；请先修复原配置";
constexpr char kConfigTooLargeText[] = "配置文件过大，未修改";

using namespace orvel;
using namespace orvel::config;

using test::InputDisk;

int depthOf(const toml::node& n) {
  int deepest = 0;
  if (const toml::table* t = n.as_table()) {
    for (const auto& [k, v] : *t) deepest = std::max(deepest, 1 + depthOf(v));
  } else if (const toml::array* a = n.as_array()) {
    for (const toml::node& e : *a) deepest = std::max(deepest, 1 + depthOf(e));
  }
  return deepest;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

// toml++ 3.3 reaches a switch default it marks unreachable for ordinary non-ASCII characters
// (see tests/config/library_fault_test.cpp). Before fuzzing, prove that this compiler's build of
// the parser still keeps each such character after a line-ending backslash.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (char32_t c = 0xA1; c <= 0xFEFE; ++c) {
    if ((c > 0x499 && c < 0x2F3E) || (c > 0x3337 && c < 0xFAD6) || c == 0x3000) continue;
    std::string ch;
    utf8::append(ch, c);
    Result<Table> t = parseToml("a = \"\"\"x\\\n  " + ch + "y\"\"\"\n");
    check(t.ok() && t->get_as<std::string>("a") && t->get_as<std::string>("a")->get() == "x" + ch + "y");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  InputDisk disk(bytes);
  Result<ConfigDocument> read = readConfig("config.toml", disk);
  if (read) {
    check(read->raw == bytes);
    Result<std::string> first = writeToml(read->table);
    check(first.ok());
    Result<Table> again = parseToml(*first);
    check(again.ok());
    Result<std::string> second = writeToml(*again);
    check(second.ok() && *second == *first);
    // Each top-level value copies and compares equal to itself.
    for (const auto& [k, v] : read->table) {
      const Value copy = Value::copyOf(&v);
      check(!copy.absent() && equalValue(copy.get(), &v));
    }
  } else {
    check(read.error().message() == std::string(kConfigUnparsableText) ||
          read.error().message() == std::string(kConfigTooLargeText));
  }

  // The pre-pass against the library itself, on inputs small enough that the library's own
  // recursion is harmless.
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (size <= 4096 && text.substr(0, 3) != "\xEF\xBB\xBF") {
    const DepthScan scan = scanDepth(text, kMaxDepth);
    toml::parse_result direct = toml::parse(text);
    if (direct) {
      check(scan != DepthScan::unsure);
      if (scan == DepthScan::fine) check(depthOf(direct.table()) <= kMaxDepth);
      check(read.ok() == (scan == DepthScan::fine));
    }
  }
  return 0;
}
