#include "core/config/ini_text.h"

#include "core/text/text_compare.h"

namespace trelun {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsTrimmed(char c) { return c == ' ' || c == '\r' || c == '\n'; }

size_t BodyStart(std::string_view text) { return text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0; }

// One line of the text: its bytes [start, end) and where the next line
// begins. A line ends at CR, LF or CR LF, so files written on any system
// read alike, and the parse and the rewrite see the same lines.
struct TextLine {
  size_t start;
  size_t end;
  size_t next;
};

TextLine LineAt(std::string_view text, size_t pos) {
  const size_t end = text.find_first_of("\r\n", pos);
  if (end == std::string_view::npos) return {pos, text.size(), text.size()};
  size_t next = end + 1;
  if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
  return {pos, end, next};
}

std::string_view LineText(std::string_view text, const TextLine& line) {
  return TrimConfigText(text.substr(line.start, line.end - line.start));
}

bool IsSkipped(std::string_view line) { return line.empty() || line.front() == '#'; }

bool IsHeader(std::string_view line) { return line.size() >= 2 && line.front() == '[' && line.back() == ']'; }

std::string_view HeaderName(std::string_view line) { return TrimConfigText(line.substr(1, line.size() - 2)); }

std::string_view KeyPart(std::string_view line) { return TrimConfigText(line.substr(0, line.find('='))); }

bool HasSection(const std::vector<IniSection>& sections, std::string_view name) {
  for (const IniSection& s : sections) {
    if (EqualsNoCase(s.name, name)) return true;
  }
  return false;
}

// Where the rewritten line goes: the span [cut_from, resume_at) of the text
// that it replaces.
struct LinePlace {
  bool section_seen = false;
  bool key_found = false;
  size_t line_start = 0;  // of the found line, or the insertion point
  size_t resume_at = 0;   // first byte kept after the written line
};

LinePlace FindKeyLine(std::string_view text, std::string_view section, std::string_view key) {
  LinePlace place;
  bool inside = false;
  size_t pos = BodyStart(text);
  while (pos < text.size()) {
    const TextLine at = LineAt(text, pos);
    const size_t next = at.next;
    std::string_view line = LineText(text, at);
    if (IsSkipped(line)) {
      pos = next;
      continue;
    }
    if (IsHeader(line)) {
      if (inside) {  // the wanted section ends before this header
        place.line_start = pos;
        place.resume_at = pos;
        return place;
      }
      inside = EqualsNoCase(HeaderName(line), section);
      place.section_seen |= inside;
    } else if (inside && EqualsNoCase(KeyPart(line), key)) {
      place.key_found = true;
      place.line_start = pos;
      place.resume_at = next;
      return place;
    }
    pos = next;
  }
  place.line_start = text.size();
  place.resume_at = text.size();
  return place;
}

}  // namespace

std::string_view TrimConfigText(std::string_view text) {
  while (!text.empty() && IsTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

bool ParseIniText(std::string_view text, std::vector<IniSection>& sections) {
  size_t pos = BodyStart(text);
  size_t held = 0;  // sections this parse added
  while (pos < text.size()) {
    const TextLine at = LineAt(text, pos);
    std::string_view line = LineText(text, at);
    pos = at.next;
    if (IsSkipped(line)) continue;
    if (IsHeader(line)) {
      std::string_view name = HeaderName(line);
      if (HasSection(sections, name)) return false;
      if (held == kMaxFileSections) return true;
      sections.push_back(IniSection{std::string(name), {}});
      ++held;
    } else if (size_t eq = line.find('='); eq != std::string_view::npos) {
      if (held == 0) return false;
      sections.back().entries.push_back(
          IniEntry{std::string(TrimConfigText(line.substr(0, eq))), std::string(TrimConfigText(line.substr(eq + 1)))});
    }
  }
  return true;
}

const std::string* FindIniValue(const std::vector<IniSection>& sections, std::string_view section,
                                std::string_view key) {
  for (const IniSection& s : sections) {
    if (!EqualsNoCase(s.name, section)) continue;
    for (const IniEntry& entry : s.entries) {
      if (EqualsNoCase(entry.key, key)) return &entry.value;
    }
    return nullptr;
  }
  return nullptr;
}

bool IniLineHolds(std::string_view key, std::string_view value) {
  constexpr std::string_view kLineBreaks = "\r\n";
  if (key.find_first_of(kLineBreaks) != std::string_view::npos ||
      value.find_first_of(kLineBreaks) != std::string_view::npos || key.find('=') != std::string_view::npos) {
    return false;
  }
  const std::string_view name = TrimConfigText(key);
  return !name.empty() && name.front() != '#' && name.front() != '[';
}

bool RewriteIniKey(std::string_view text, std::string_view section, std::string_view key,
                   std::string_view value, std::string& out) {
  if (!IniLineHolds(key, value)) return false;
  LinePlace place = FindKeyLine(text, section, key);
  if (!place.section_seen) return false;
  bool at_end = !place.key_found && place.line_start == text.size();
  // The head ends before the LF that closes the line before the written one
  // (a CR before that LF stays); at the end of the text it is all of it.
  size_t head_end = place.line_start;
  if (!at_end && head_end > 0 && text[head_end - 1] == '\n') --head_end;
  std::string_view tail = text.substr(place.resume_at);

  std::string result;
  result.reserve(text.size() + key.size() + value.size() + 4);
  result.append(text.substr(0, head_end));
  result.append(at_end ? "\r\n" : "\n");
  result.append(key).append("=").append(value);
  if (!tail.empty()) result.append("\r\n");
  result.append(tail);
  out = std::move(result);
  return true;
}

bool IniHeaderHolds(std::string_view section) {
  return section.find_first_of("\r\n") == std::string_view::npos && !TrimConfigText(section).empty();
}

bool WriteIniKey(std::string_view text, std::string_view section, std::string_view key,
                 std::string_view value, std::string& out) {
  if (RewriteIniKey(text, section, key, value, out)) return true;
  if (!IniLineHolds(key, value) || !IniHeaderHolds(section)) return false;
  std::vector<IniSection> sections;
  if (!ParseIniText(text, sections) || sections.size() >= kMaxFileSections) return false;
  // RewriteIniKey failed with a line that holds: the section is missing.
  std::string extended(text);
  if (!TrimConfigText(text.substr(BodyStart(text))).empty()) extended.append("\r\n");
  extended.append("[").append(TrimConfigText(section)).append("]");
  return RewriteIniKey(extended, section, key, value, out);
}

}  // namespace trelun
