#include "standin.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "tasks.h"

namespace orvel::standin {
namespace {

constexpr int kBadCall = 90;

std::filesystem::path native(const std::string& p) { return std::filesystem::path(std::u8string(p.begin(), p.end())); }

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(native(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
  std::ifstream in(native(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(std::FILE* f, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fflush(f);
}

// Strict standard Base64: the standard alphabet, length a multiple of four, '=' only as padding.
std::optional<std::string> unbase64(const std::string& s) {
  if (s.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < s.size(); i += 4) {
    unsigned v = 0;
    int pad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = s[i + k];
      int d;
      if (c >= 'A' && c <= 'Z') d = c - 'A';
      else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
      else if (c >= '0' && c <= '9') d = c - '0' + 52;
      else if (c == '+') d = 62;
      else if (c == '/') d = 63;
      else if (c == '=' && i + 4 == s.size() && k >= 2) d = 0, ++pad;
      else return std::nullopt;
      if (pad && c != '=') return std::nullopt;
      v = v << 6 | static_cast<unsigned>(d);
    }
    out += static_cast<char>(v >> 16);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Strict UTF-16LE: an even number of bytes, surrogates only in pairs.
std::optional<std::string> fromUtf16le(const std::string& b) {
  if (b.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < b.size(); i += 2) {
    char32_t u = static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8;
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= b.size()) return std::nullopt;
      const char32_t lo = static_cast<unsigned char>(b[i + 2]) | static_cast<unsigned char>(b[i + 3]) << 8;
      if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    }
    appendUtf8(out, u);
  }
  return out;
}

// Saves the script as DIR/NNNN.ps1, numbered on from the scripts already there.
void logScript(const std::string& dir, const std::string& script) {
  std::error_code ec;
  std::filesystem::create_directories(native(dir), ec);
  int last = 0;
  for (const auto& e : std::filesystem::directory_iterator(native(dir), ec)) {
    const std::u8string u = e.path().filename().u8string();
    const std::string name(u.begin(), u.end());
    if (name.size() == 8 && name.substr(4) == ".ps1") last = std::max(last, std::atoi(name.substr(0, 4).c_str()));
  }
  char name[16];
  std::snprintf(name, sizeof name, "%04d.ps1", last + 1);
  std::ofstream out(native(dir) / name, std::ios::binary | std::ios::trunc);
  out.write(script.data(), static_cast<std::streamsize>(script.size()));
}

// The answer of the first MARKER.out in DIR (names in byte order) whose MARKER the script holds.
std::optional<Answer> scriptedAnswer(const std::string& dir, const std::string& script) {
  std::vector<std::string> markers;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(native(dir), ec)) {
    const std::u8string u = e.path().filename().u8string();
    const std::string name(u.begin(), u.end());
    if (name.size() >= 4 && name.substr(name.size() - 4) == ".out") markers.push_back(name.substr(0, name.size() - 4));
  }
  std::sort(markers.begin(), markers.end());
  for (const auto& m : markers) {
    if (script.find(m) == std::string::npos) continue;
    const std::string base = dir + "/" + m;
    const std::string code = readFile(base + ".exit");
    return Answer{readFile(base + ".out"), static_cast<int>(std::strtol(code.c_str(), nullptr, 10)), ""};
  }
  return std::nullopt;
}

}  // namespace

int run(const std::vector<std::string>& args, const Seen& seen) {
  put(stderr, "stand-in: this goes to standard error\n");
  if (auto facts = env("ORVEL_STANDIN_FACTS")) {
    std::ostringstream f;
    f << "self=" << seen.self << "\n"
      << "stdin=" << (seen.stdinIsNull ? "null" : "other") << "\n"
      << "window=" << (seen.windowShown ? "shown" : "none") << "\n"
      << "argc=" << args.size() << "\n";
    for (const auto& a : args) f << "arg=" << a << "\n";
    writeFile(*facts, f.str());
  }

  const std::vector<std::string> fixed{"-NoProfile", "-NonInteractive", "-STA", "-EncodedCommand"};
  if (args.size() != 5 || !std::equal(fixed.begin(), fixed.end(), args.begin())) {
    put(stderr, "stand-in: wrong arguments\n");
    return kBadCall;
  }
  const auto bytes = unbase64(args[4]);
  const auto script = bytes ? fromUtf16le(*bytes) : std::nullopt;
  if (!script) {
    put(stderr, "stand-in: the script is not Base64 of UTF-16LE\n");
    return kBadCall;
  }
  if (auto hold = env("ORVEL_STANDIN_HOLD"); hold && script->find(env("ORVEL_STANDIN_HOLD_ON").value_or("")) != std::string::npos) {
    writeFile(*hold + ".started.part", std::to_string(seen.pid));
    std::error_code ec;
    std::filesystem::rename(native(*hold + ".started.part"), native(*hold + ".started"), ec);
    for (int i = 0; i < 3000 && !std::filesystem::exists(native(*hold), ec); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (auto record = env("ORVEL_STANDIN_RECORD")) writeFile(*record, *script);
  if (auto log = env("ORVEL_STANDIN_LOG")) logScript(*log, *script);

  std::optional<Answer> answer;
  if (auto answers = env("ORVEL_STANDIN_ANSWERS")) answer = scriptedAnswer(*answers, *script);
  if (!answer) {
    if (auto tasks = env("ORVEL_STANDIN_TASKS")) answer = taskScheduler(*tasks, *script);
  }
  if (answer) {
    put(stderr, answer->err);
    put(stdout, answer->out);
    return answer->exitCode;
  }

  if (auto noise = env("ORVEL_STANDIN_NOISE")) {
    std::size_t left = std::strtoull(noise->c_str(), nullptr, 10);
    const std::string chunk(65536, 'e');
    for (std::size_t n = 0; left > 0; left -= n) {
      n = std::min(left, chunk.size());
      put(stderr, chunk.substr(0, n));
      std::string out(n, 'o');
      out.back() = '\n';
      put(stdout, out);
    }
  }
  if (auto out = env("ORVEL_STANDIN_STDOUT")) put(stdout, readFile(*out));
  return static_cast<int>(std::strtol(env("ORVEL_STANDIN_EXIT").value_or("0").c_str(), nullptr, 10));
}

}  // namespace orvel::standin
