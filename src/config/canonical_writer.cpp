// The canonical TOML writer. Nothing of the form a value was read in survives: the output is a
// function of the tree alone, which is what makes text comparison a value comparison.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "config/toml_text.h"
#include "core/utf.h"

namespace orvel::config {

namespace {

using Entry = std::pair<std::string_view, const toml::node*>;

bool bareKey(std::string_view k) {
  if (k.empty()) return false;
  for (const char c : k) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// An array written as [[sections]]: non-empty, and every element a table.
bool arrayOfTables(const toml::node& n) {
  const toml::array* a = n.as_array();
  if (a == nullptr || a->empty()) return false;
  for (const toml::node& e : *a) {
    if (!e.is_table()) return false;
  }
  return true;
}

bool section(const toml::node& n) { return n.is_table() || arrayOfTables(n); }

std::vector<Entry> entries(const toml::table& t) {
  std::vector<Entry> out;
  out.reserve(t.size());
  for (const auto& [k, v] : t) out.emplace_back(k.str(), &v);
  return out;
}

bool validDate(const toml::date& d) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > kDays[d.month - 1]) return false;
  if (d.month == 2 && d.day == 29) {
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    if (!leap) return false;
  }
  return true;
}

bool validTime(const toml::time& t) {
  return t.hour < 24 && t.minute < 60 && t.second < 60 && t.nanosecond < 1000000000u;
}

class Writer {
 public:
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  std::string take() { return std::move(out_); }

  // The body of a table: its plain keys, then its sub-tables and arrays of tables as sections.
  // `header` is the dotted, quoted path of the table, empty for the root.
  void body(const std::vector<Entry>& items, const std::string& header, int depth) {
    if (depth > kMaxDepth) return fail("nesting deeper than the limit");
    for (const auto& [k, v] : items) {
      if (section(*v)) continue;
      key(k);
      out_ += " = ";
      inlineValue(*v, depth + 1);
      out_ += '\n';
      if (failed()) return;
    }
    for (const auto& [k, v] : items) {
      if (!section(*v)) continue;
      std::string path = header;
      if (!path.empty()) path += '.';
      path += keyText(k);
      if (const toml::table* t = v->as_table()) {
        const std::vector<Entry> sub = entries(*t);
        bool plain = sub.empty();
        for (const auto& e : sub) plain = plain || !section(*e.second);
        // A table holding only sections needs no header of its own: theirs create it.
        if (plain) {
          openSection();
          out_ += '[' + path + "]\n";
        }
        body(sub, path, depth + 1);
      } else {
        if (depth + 1 > kMaxDepth) return fail("nesting deeper than the limit");
        for (const toml::node& element : *v->as_array()) {
          openSection();
          out_ += "[[" + path + "]]\n";
          body(entries(*element.as_table()), path, depth + 2);
          if (failed()) return;
        }
      }
      if (failed()) return;
    }
  }

  void key(std::string_view k) {
    if (!utf8::valid(k)) return fail("a key is not valid UTF-8");
    out_ += keyText(k);
  }

 private:
  void fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
  }

  void openSection() {
    if (!out_.empty()) out_ += '\n';
  }

  static std::string keyText(std::string_view k) {
    if (bareKey(k)) return std::string(k);
    std::string s;
    quoted(s, k);
    return s;
  }

  // A basic string: quotes, backslashes and control characters escaped, all else as it is.
  static void quoted(std::string& out, std::string_view s) {
    out += '"';
    for (const char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
          } else {
            out += ch;
          }
      }
    }
    out += '"';
  }

  void string(std::string_view s) {
    if (!utf8::valid(s)) return fail("a string is not valid UTF-8");
    quoted(out_, s);
  }

  void integer(std::int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }

  void floating(double v) {
    if (std::isnan(v)) {
      out_ += "nan";
      return;
    }
    if (std::isinf(v)) {
      out_ += v < 0 ? "-inf" : "inf";
      return;
    }
    // The shortest text that reads back as the same double.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    out_ += text;
    if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
  }

  void two(unsigned v) {
    out_ += static_cast<char>('0' + v / 10 % 10);
    out_ += static_cast<char>('0' + v % 10);
  }

  void date(const toml::date& d) {
    if (!validDate(d)) return fail("an impossible date");
    two(d.year / 100u);
    two(d.year % 100u);
    out_ += '-';
    two(d.month);
    out_ += '-';
    two(d.day);
  }

  void time(const toml::time& t) {
    if (!validTime(t)) return fail("an impossible time");
    two(t.hour);
    out_ += ':';
    two(t.minute);
    out_ += ':';
    two(t.second);
    if (t.nanosecond != 0) {
      char buf[16];
      std::snprintf(buf, sizeof buf, ".%09u", static_cast<unsigned>(t.nanosecond));
      std::string_view fraction(buf);
      while (fraction.back() == '0') fraction.remove_suffix(1);
      out_ += fraction;
    }
  }

  void dateTime(const toml::date_time& dt) {
    date(dt.date);
    out_ += 'T';
    time(dt.time);
    if (!dt.offset) return;
    int minutes = dt.offset->minutes;
    if (minutes <= -24 * 60 || minutes >= 24 * 60) return fail("an impossible time offset");
    if (minutes == 0) {
      out_ += 'Z';
      return;
    }
    out_ += minutes < 0 ? '-' : '+';
    if (minutes < 0) minutes = -minutes;
    two(static_cast<unsigned>(minutes / 60));
    out_ += ':';
    two(static_cast<unsigned>(minutes % 60));
  }

  void inlineValue(const toml::node& n, int depth) {
    if (depth > kMaxDepth) return fail("nesting deeper than the limit");
    switch (n.type()) {
      case toml::node_type::string: return string(n.as_string()->get());
      case toml::node_type::integer: return integer(n.as_integer()->get());
      case toml::node_type::floating_point: return floating(n.as_floating_point()->get());
      case toml::node_type::boolean: out_ += n.as_boolean()->get() ? "true" : "false"; return;
      case toml::node_type::date: return date(n.as_date()->get());
      case toml::node_type::time: return time(n.as_time()->get());
      case toml::node_type::date_time: return dateTime(n.as_date_time()->get());
      case toml::node_type::array: {
        out_ += '[';
        bool first = true;
        for (const toml::node& e : *n.as_array()) {
          if (!first) out_ += ", ";
          first = false;
          inlineValue(e, depth + 1);
          if (failed()) return;
        }
        out_ += ']';
        return;
      }
      case toml::node_type::table: {
        const toml::table& t = *n.as_table();
        if (t.empty()) {
          out_ += "{}";
          return;
        }
        out_ += "{ ";
        bool first = true;
        for (const auto& [k, v] : t) {
          if (!first) out_ += ", ";
          first = false;
          key(k.str());
          out_ += " = ";
          inlineValue(v, depth + 1);
          if (failed()) return;
        }
        out_ += " }";
        return;
      }
      case toml::node_type::none: break;
    }
    fail("a value of no TOML kind");
  }

  std::string out_;
  std::string error_;
};

Result<std::string> finish(Writer& w) {
  // What failed stays out of the message: the user reads one sentence.
  if (w.failed()) return Error(kCannotWriteConfig);
  return w.take();
}

}  // namespace

Result<std::string> writeToml(const Table& table) {
  Writer w;
  w.body(entries(table), "", 0);
  return finish(w);
}

Result<std::string> writeEntry(std::string_view key, const toml::node* value) {
  if (value == nullptr) return std::string();
  Writer w;
  w.body({Entry(key, value)}, "", 0);
  return finish(w);
}

}  // namespace orvel::config
