// libFuzzer target over key verification's judgement of the gateway's model list: the body of a
// 200 answer, of which the first JSON value counts.
// Properties: nothing crashes or hangs; the verdict is acceptance or one of the messages of key
// verification; it is the verdict that an independent reading predicts (nlohmann's event reader,
// which also stops after the first value, with the model list rules applied to its events); and
// stopping the read where the client's first-value detector stops, whatever the pieces the body
// arrives in, changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "gateway/verify_key.h"
#include "support/json_reference.h"
#include "support/verify_key_messages.h"

namespace {

using orvel::test::kKeyListMalformedText;
using orvel::test::kMismatchGlm;
using orvel::test::kMismatchGrok;
using orvel::test::kMismatchPlain;

constexpr char kAccepted[] = "(accepted)";

using Json = nlohmann::json;

void check(bool condition) {
  if (!condition) std::abort();
}

std::string verdict(std::string_view body) {
  const orvel::Status s = orvel::gateway::modelListVerdict(200, body);
  return s ? kAccepted : s.error().message();
}

// The model list rules on nlohmann's events: the first value is an object; its last "data" member
// is null (no ids) or an array of objects; every "id" member of an element is a string, the last one
// its id (none: an empty id).
class ListEvents final : public nlohmann::json_sax<Json> {
 public:
  bool malformed = false;
  bool outOfRange = false;  // a number beyond a double: nlohmann stops there, the rules cannot say
  std::vector<std::string> ids;

  bool null() override { return scalar('n'); }
  bool boolean(bool) override { return scalar('x'); }
  bool number_integer(number_integer_t) override { return scalar('x'); }
  bool number_unsigned(number_unsigned_t) override { return scalar('x'); }
  bool number_float(number_float_t, const string_t&) override { return scalar('x'); }
  bool string(string_t& s) override { return scalar('s', &s); }
  bool binary(binary_t&) override { return scalar('x'); }
  bool start_object(std::size_t) override {
    open_.push_back({begin('{'), ""});
    return true;
  }
  bool key(string_t& name) override {
    open_.back().key = name;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    open_.push_back({begin('['), ""});
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    outOfRange = e.id == 406;
    malformed = true;
    return false;
  }

 private:
  // What a container is to the model list: the first value, the list ("data"), an element of it.
  enum class Role { other, top, list, element };
  struct Open {
    Role role;
    std::string key;  // the member being read, in an object
  };

  bool scalar(char kind, const std::string* text = nullptr) {
    begin(kind, text);
    return true;
  }
  bool close() {
    open_.pop_back();
    if (open_.empty()) malformed = malformed || broken_;
    return true;
  }
  // A value begins: `kind` is '{', '[', 's' (a string), 'n' (null) or 'x' (another scalar).
  Role begin(char kind, const std::string* text = nullptr) {
    if (open_.empty()) {
      if (kind != '{') malformed = true;
      return Role::top;
    }
    const Open& parent = open_.back();
    switch (parent.role) {
      case Role::top:
        if (parent.key != "data") return Role::other;
        ids.clear();  // a later "data" replaces an earlier one
        broken_ = false;
        if (kind == '[') return Role::list;
        if (kind != 'n') broken_ = true;
        return Role::other;
      case Role::list:
        if (kind != '{') {
          broken_ = true;
          return Role::other;
        }
        ids.emplace_back();
        return Role::element;
      case Role::element:
        if (parent.key == "id") {
          if (kind == 's') ids.back() = *text;
          else broken_ = true;
        }
        return Role::other;
      case Role::other: return Role::other;
    }
    return Role::other;
  }

  std::vector<Open> open_;
  bool broken_ = false;  // the last "data" breaks a rule
};

// The verdict the rules give, or empty when they cannot say.
std::string predict(std::string_view body) {
  if (orvel::test::startsWithByteOrderMark(body)) return kKeyListMalformedText;
  ListEvents events;
  Json::sax_parse(body.begin(), body.end(), &events, nlohmann::json::input_format_t::json, /*strict=*/false);
  if (events.outOfRange) return "";
  if (events.malformed) return kKeyListMalformedText;
  const char* mismatch = kMismatchPlain;
  for (const std::string& id : events.ids) {
    if (id == "gpt-6.2-astra") return kAccepted;
  }
  for (const std::string& id : events.ids) {
    if (id.rfind("grok-", 0) == 0) return kMismatchGrok;
    if (id.rfind("glm-", 0) == 0) mismatch = kMismatchGlm;
  }
  return mismatch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::string got = verdict(body);
  check(got == kAccepted || got == kKeyListMalformedText || got == kMismatchPlain || got == kMismatchGrok ||
        got == kMismatchGlm);
  const std::string expected = predict(body);
  check(expected.empty() || got == expected);

  // The client stops reading once the detector sees the first value end: byte by byte, where?
  orvel::json::FirstValue bytewise;
  std::size_t end = 0;
  while (end < body.size() && !bytewise.feed(body.substr(end, 1))) ++end;
  if (end == body.size()) return 0;  // read to the end
  ++end;                             // the byte that ended it is kept
  check(verdict(body.substr(0, end)) == got);
  // In pieces of any size it stops in the piece that holds that byte, and the client keeps the
  // whole piece.
  for (std::size_t piece : {2u, 3u, 7u, 64u}) {
    orvel::json::FirstValue pieces;
    std::size_t at = 0;
    bool done = false;
    while (at < body.size() && !done) {
      done = pieces.feed(body.substr(at, piece));
      at += piece;
    }
    check(done && at >= end && at - piece < end);
    check(verdict(body.substr(0, at)) == got);
  }
  return 0;
}
