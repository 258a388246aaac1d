// TrelunConfig.ini text: parsing it into sections and rewriting one key in
// place, as ConfigHelper::SetString does (the in-memory entry changes, the
// file is rewritten, and a later Load must read back what memory holds).
// Input: a section selector byte, then the key, the value (both trimmed, as
// SetString passes them) and the file text.
//
// Invariants:
//  - a key and value that one line cannot hold (IniLineHolds) are refused;
//  - for a text that parses, a section the parse found is found by the
//    rewrite, the rewritten text parses, and every lookup (section and key
//    in any letter case, the first equal key winning) answers as before,
//    except that the key now answers the new value.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/ini_text.h"
#include "support/ascii_case.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

// What lookups answer: section -> key -> value, names in lower case.
using Answers = std::map<std::string, std::map<std::string, std::string>>;

Answers AnswersOf(const std::vector<IniSection>& sections) {
  Answers answers;
  for (const IniSection& s : sections) {
    auto& keys = answers[fuzz::AsciiLowerText(s.name)];
    for (const IniEntry& e : s.entries) keys.emplace(fuzz::AsciiLowerText(e.key), e.value);  // the first one stays
  }
  return answers;
}

void Show(std::string_view text, std::string_view section, std::string_view key, std::string_view value) {
  fuzz::PrintHex("text", text);
  fuzz::PrintHex("section", section);
  fuzz::PrintHex("key", key);
  fuzz::PrintHex("value", value);
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const uint8_t selector = input.Byte();
  // SetString trims what it is given before it rewrites the file.
  const std::string_view key = TrimConfigText(input.Part());
  const std::string_view value = TrimConfigText(input.Part());
  const std::string_view text = input.Rest();

  std::vector<IniSection> sections;
  const bool parsed = ParseIniText(text, sections);
  const std::string section = sections.empty() ? std::string(key) : sections[selector % sections.size()].name;
  std::string rewritten;
  const bool found = RewriteIniKey(text, section, key, value, rewritten);
  if (!IniLineHolds(key, value)) {
    FUZZ_CHECK(!found, Show(text, section, key, value));
    return 0;
  }
  if (!parsed || sections.empty()) return 0;

  FUZZ_CHECK(found, Show(text, section, key, value));
  Answers expected = AnswersOf(sections);
  expected[fuzz::AsciiLowerText(section)][fuzz::AsciiLowerText(key)] = std::string(value);
  std::vector<IniSection> reread;
  FUZZ_CHECK(ParseIniText(rewritten, reread), Show(text, section, key, value), fuzz::PrintHex("rewritten", rewritten));
  FUZZ_CHECK(AnswersOf(reread) == expected, Show(text, section, key, value), fuzz::PrintHex("rewritten", rewritten));
  return 0;
}
