/*
 * Resolves character-set and collation names to one-byte numbers, and relates those numbers to
 * each other. The name tables are searched in two ways: the Find functions take a name whole and
 * report failure, while the Get functions cut it to 31 characters and fall back on its opening
 * letters, then on 33. The switch functions work on numbers alone, so a row added to kCollations
 * may need matching cases there.
 */
#include "core/text/collation_ids.h"

#include <string_view>

#include "core/text/text_compare.h"

namespace trelun {
namespace {

constexpr size_t kMaxNameLength = 31;

struct NamedId {
  std::string_view name;
  uint8_t id;
};

// Several names may share a number, as utf8_general_ci and utf8_unicode_ci share 33, so a number
// does not lead back to one name.
constexpr NamedId kCollations[] = {
    {"utf8_general_ci", 33},    {"utf8_unicode_ci", 33},    {"utf8mb4_general_ci", 45},
    {"utf8mb4_unicode_ci", 224}, {"utf8_bin", 83},          {"utf8mb4_bin", 46},
    {"gbk_chinese_ci", 28},     {"gb2312_chinese_ci", 24},  {"gb18030_chinese_ci", 248},
    {"gb2312_bin", 86},         {"gbk_bin", 87},            {"gb18030_bin", 249},
    {"latin1_german1_ci", 5},   {"latin1_swedish_ci", 8},   {"latin1_danish_ci", 15},
    {"latin1_german2_ci", 31},  {"latin1_spanish_ci", 94},  {"latin1_bin", 47},
    {"latin1_general_ci", 48},  {"latin1_general_cs", 49},  {"ascii_general_ci", 11},
    {"ascii_bin", 65},          {"utf8mb3_general_ci", 33}, {"utf8mb3_unicode_ci", 33},
    {"utf8mb3_bin", 83},
};

constexpr NamedId kCharsets[] = {
    {"binary", 63}, {"gb2312", 24}, {"gbk", 28}, {"gb18030", 248}, {"utf8mb4", 45}, {"utf8", 33}, {"utf8mb3", 33},
    {"latin1", 8},  {"ascii", 11},
};

bool IsQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

// The text between matching quotes, or the unquoted word, whole. A quoted
// name without its closing quote is empty.
std::string_view WholeName(const char* name, int32_t length) {
  if (name == nullptr || length <= 0) return {};
  std::string_view text(name, static_cast<size_t>(length));
  if (IsQuote(text.front())) {
    // Below three characters there is at most an empty pair of quotes, which counts as no name.
    if (text.size() < 3 || text.back() != text.front()) return {};
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

// The bare name, at most 31 characters.
std::string_view BareName(const char* name, int32_t length) { return WholeName(name, length).substr(0, kMaxNameLength); }

template <size_t N>
bool FindExactly(const NamedId (&table)[N], const char* text, int32_t length, uint8_t& id) {
  const std::string_view name = WholeName(text, length);
  if (name.empty() || name.size() > kMaxNameLength) return false;
  for (const NamedId& entry : table) {
    if (EqualsNoCase(entry.name, name)) {
      id = entry.id;
      return true;
    }
  }
  return false;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  // The size test must come first: for a shorter text the subtraction would wrap around and substr
  // would throw.
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// The first table entry of the name's group (its first letter) that equals
// the name, or 0.
template <size_t N>
uint8_t FindInGroup(const NamedId (&table)[N], std::string_view name) {
  // front() needs a name that is not empty; both callers return earlier for an empty one.
  char group = AsciiUpper(name.front());
  for (const NamedId& entry : table) {
    if (AsciiUpper(entry.name.front()) == group && EqualsNoCase(entry.name, name)) return entry.id;
  }
  // Zero can mean not found because no row of either table uses it as a number.
  return 0;
}

}  // namespace

uint8_t GetCollationId(const char* text, int32_t length) {
  std::string_view name = BareName(text, length);
  if (name.empty()) return kDefaultCollationId;
  if (uint8_t id = FindInGroup(kCollations, name)) return id;
  switch (AsciiUpper(name.front())) {
    case 'G':
      // Any other name in G ends here, "gb2312_other" included, not at the default 33.
      return 28;  // gbk_chinese_ci
    case 'A':
      if (!StartsWithNoCase(name, "ascii")) break;
      // A name such as "ascii_other_bin" is in no row, so its ending picks 65; without that ending
      // it gets 11.
      return EndsWithNoCase(name, "bin") ? 65 : 11;
    default:
      break;
  }
  return kDefaultCollationId;
}

bool FindCollationId(const char* name, int32_t length, uint8_t& id) {
  return FindExactly(kCollations, name, length, id);
}

bool FindCharsetId(const char* name, int32_t length, uint8_t& id) { return FindExactly(kCharsets, name, length, id); }

// 63 gives 0 here because "binary" stands only in kCharsets, so FindCollationId never returns 63.
uint8_t CharsetOfCollationId(uint8_t collation) {
  switch (collation) {
    case 5: case 8: case 15: case 31: case 47: case 48: case 49: case 94: return 8;
    case 11: case 65: return 11;
    case 24: case 86: return 24;
    case 28: case 87: return 28;
    case 33: case 83: return 33;
    case 45: case 46: case 224: return 45;
    case 248: case 249: return 248;
    default: return 0;
  }
}

// Takes the set's own number, not that of another collation: 94 must pass through
// CharsetOfCollationId first, which gives 8, and 8 then gives 47.
uint8_t BinCollationOfCharset(uint8_t charset) {
  switch (charset) {
    case 8: return 47;
    case 11: return 65;
    case 24: return 86;
    case 28: return 87;
    case 33: return 83;
    case 45: return 46;
    case 63: return 63;
    case 248: return 249;
    default: return 0;
  }
}

bool IsBinaryCollationId(uint8_t collation) {
  switch (collation) {
    case 46: case 47: case 49: case 63: case 65: case 83: case 86: case 87: case 249: return true;
    default: return false;
  }
}

uint8_t GetCharsetId(const char* text, int32_t length) {
  std::string_view name = BareName(text, length);
  if (name.empty()) return kDefaultCollationId;
  if (uint8_t id = FindInGroup(kCharsets, name)) return id;
  // Collation names such as "latin1_bin" are not in kCharsets, so the prefix decides for them.
  if (StartsWithNoCase(name, "latin")) return 8;  // latin1_swedish_ci
  return kDefaultCollationId;
}

}  // namespace trelun
