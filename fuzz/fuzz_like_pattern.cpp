// LIKE patterns: compiling a pattern (escapes, ESCAPE characters), matching
// texts against it, the literal prefix used for index ranges, and the first
// literal word a text index looks up. Input: a flag byte (bit 0: no
// backslash escapes, bit 1: an ESCAPE character, bit 2: exact case), the
// ESCAPE byte, then the pattern and the text.
//
// Invariants:
//  - a text with its %, _ and \ escaped is a pattern that matches the text,
//    and so does it between two %;
//  - a pattern of as many _ as the text has characters matches it, one _
//    more does not;
//  - a text that matches a pattern that starts with a literal begins with
//    the pattern's literal prefix (ComparePattern answers 0), so index
//    range scans find every match;
//  - the first literal word of a compiled pattern lies inside it.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/collation/collation.h"
#include "core/encoding/key_text_split.h"
#include "core/text/like_pattern.h"
#include "core/text/utf8_char.h"
#include "core/values/cell/value_cell_ops.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

// A pattern compiled from its source text; false when it does not compile.
bool Compile(std::string_view source, const char* escape, bool no_backslash_escapes, std::string& compiled) {
  const std::string held = std::string(source) + '\0';
  const auto length = static_cast<int32_t>(held.size());
  int32_t size = 0;
  if (ConvertLikePattern(held.data(), length, escape, no_backslash_escapes, nullptr, size) != 0) return false;
  compiled.assign(static_cast<size_t>(size), '\x7F');
  int32_t written = size;
  FUZZ_CHECK(ConvertLikePattern(held.data(), length, escape, no_backslash_escapes, compiled.data(), written) == 0,
             fuzz::PrintHex("pattern", source));
  FUZZ_CHECK(written == size && size >= 1 && compiled[static_cast<size_t>(size) - 1] == '\0',
             fuzz::PrintHex("pattern", source));
  compiled.resize(static_cast<size_t>(size) - 1);
  return true;
}

bool Matches(std::string_view text, const std::string& compiled, int32_t case_rule) {
  const std::string held = std::string(text) + '\0';
  return MatchLikePattern(held.data(), static_cast<int32_t>(held.size()), compiled.data(),
                          static_cast<int32_t>(compiled.size()), case_rule) == 0;
}

size_t CharacterCount(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  size_t count = 0;
  for (size_t at = 0; at < text.size(); at += Utf8CharSize(p + at, text.size() - at)) ++count;
  return count;
}

void CheckLiteralPatterns(std::string_view text, int32_t case_rule) {
  text = text.substr(0, text.find('\0'));
  std::string escaped;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t at = 0; at < text.size();) {
    const size_t n = Utf8CharSize(p + at, text.size() - at);
    if (n == 1 && (text[at] == '%' || text[at] == '_' || text[at] == '\\')) escaped.push_back('\\');
    escaped.append(text.substr(at, n));
    at += n;
  }
  std::string compiled;
  FUZZ_CHECK(Compile(escaped, nullptr, false, compiled));
  FUZZ_CHECK(Matches(text, compiled, case_rule), fuzz::PrintHex("text", text), fuzz::PrintHex("pattern", escaped));
  FUZZ_CHECK(Compile("%" + escaped + "%", nullptr, false, compiled));
  FUZZ_CHECK(Matches(text, compiled, case_rule), fuzz::PrintHex("text", text), fuzz::PrintHex("pattern", escaped));

  const size_t characters = CharacterCount(text);
  std::string underscores(characters, '_');
  FUZZ_CHECK(Compile(underscores, nullptr, false, compiled));
  FUZZ_CHECK(Matches(text, compiled, case_rule), fuzz::PrintHex("text", text));
  FUZZ_CHECK(Compile(underscores + "_", nullptr, false, compiled));
  FUZZ_CHECK(!Matches(text, compiled, case_rule), fuzz::PrintHex("text", text));
}

void CheckPattern(std::string_view source, const char* escape, bool no_backslash_escapes, int32_t case_rule,
                  std::string_view text) {
  std::string compiled;
  if (!Compile(source, escape, no_backslash_escapes, compiled)) return;
  const bool matches = Matches(text, compiled, case_rule);
  const std::string held_pattern = compiled + '\0';
  const std::string held_text = std::string(text) + '\0';
  const int32_t kind = case_rule == kLikeExactCase ? kBinaryColumnKind : 0;
  (void)LikeCompare(held_text.data(), static_cast<int32_t>(held_text.size()), held_pattern.data(),
                    static_cast<int32_t>(held_pattern.size()), kind);
  // The prefix skips leading wildcards: it bounds a range only for a
  // pattern that starts with a literal.
  const bool literal_start = !compiled.empty() && static_cast<uint8_t>(compiled[0]) != kLikeAnyChars &&
                             static_cast<uint8_t>(compiled[0]) != kLikeOneChar;
  if (matches && literal_start && case_rule == kLikeExactCase && text.find('\0') == std::string_view::npos) {
    FUZZ_CHECK(CharCompare(compiled.data(), static_cast<int32_t>(compiled.size()), held_text.data(),
                           static_cast<int32_t>(text.size()), true, kBinaryColumnKind) == 0,
               fuzz::PrintHex("pattern", source), fuzz::PrintHex("compiled", compiled), fuzz::PrintHex("text", text));
  }

  for (int32_t mode : {kKeySkipSeparators, 1}) {
    ValueCell word{};
    FUZZ_CHECK(SplitKeyText(compiled.data(), static_cast<int32_t>(compiled.size()), true, word, false, mode) == 0);
    FUZZ_CHECK(word.Text() >= compiled.data() && word.Text() + word.length <= compiled.data() + compiled.size(),
               fuzz::PrintHex("compiled", compiled));
    ValueCell copy{};
    if (SplitKeyText(compiled.data(), static_cast<int32_t>(compiled.size()), true, copy, true, mode) == 0) {
      FUZZ_CHECK(copy.length == word.length + 1 && std::memcmp(copy.Text(), word.Text(), word.length) == 0);
      copy.Clear();
    }
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  const char escape_text[2] = {static_cast<char>(input.Byte()), '\0'};
  const std::string_view pattern = input.Part();
  const std::string_view text = input.Rest();
  const bool no_backslash_escapes = (flags & 1) != 0;
  const char* escape = (flags & 2) != 0 ? escape_text : nullptr;
  const int32_t case_rule = (flags & 4) != 0 ? kLikeExactCase : 0;

  CheckPattern(pattern, escape, no_backslash_escapes, case_rule, text);
  CheckLiteralPatterns(text, case_rule);
  return 0;
}
