// A second opinion on JSON text for the fuzz targets: nlohmann's strict reader, which shares no
// code with the project's own. It tells whether a whole text is valid and whether some object in it
// names a member twice (the project's readers give such members their own rules, which a document
// tree cannot show, so the targets leave those texts to their other properties).
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

namespace orvel::test {

struct JsonReference {
  enum Kind {
    valid,
    invalid,
    // A number beyond the range of a double: valid JSON that nlohmann refuses to hold.
    outOfRange,
  };
  Kind kind = invalid;
  bool duplicates = false;  // some object holds a member name twice
  nlohmann::ordered_json value;
};

inline bool startsWithByteOrderMark(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

// The whole text as one JSON value, white space around it allowed. A leading byte-order mark is
// invalid: nlohmann would skip it, the project's readers (like the gateway's and Codex's) do not.
// So is a NUL byte anywhere, where nlohmann would see the end of the text.
inline JsonReference referenceRead(std::string_view text) {
  JsonReference r;
  if (startsWithByteOrderMark(text) || text.find('\0') != std::string_view::npos) return r;
  std::vector<std::vector<std::string>> names;  // the member names of each open object
  const auto watch = [&](int, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json& parsed) {
    using E = nlohmann::ordered_json::parse_event_t;
    if (event == E::object_start) {
      names.emplace_back();
    } else if (event == E::object_end) {
      names.pop_back();
    } else if (event == E::key) {
      std::vector<std::string>& seen = names.back();
      const std::string& name = parsed.get_ref<const std::string&>();
      for (const std::string& s : seen) r.duplicates = r.duplicates || s == name;
      seen.push_back(name);
    }
    return true;
  };
  try {
    r.value = nlohmann::ordered_json::parse(text.begin(), text.end(), watch);
    r.kind = JsonReference::valid;
  } catch (const nlohmann::ordered_json::out_of_range&) {
    r.kind = JsonReference::outOfRange;
  } catch (const nlohmann::ordered_json::exception&) {
    r.kind = JsonReference::invalid;
  }
  return r;
}

}  // namespace orvel::test
