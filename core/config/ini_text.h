#pragma once
// The byte-level format of "TrelunConfig.ini": how its text is parsed into
// sections of key=value lines, and how one key's line is rewritten in place
// so that every other byte of the file stays as it was.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trelun {

struct IniEntry {
  std::string key;
  std::string value;
};

struct IniSection {
  std::string name;
  std::vector<IniEntry> entries;  // in file order; the first of equal keys wins
};

// Sections read from one file at most; a further header ends the parse.
inline constexpr size_t kMaxFileSections = 7;

// Blanks, CR and LF removed from both ends (tabs stay).
std::string_view TrimConfigText(std::string_view text);

// Parses the whole text (an optional UTF-8 byte-order mark is skipped) and
// appends its sections. False when a section header repeats or a key line
// comes before the first header; the sections read up to there stay.
bool ParseIniText(std::string_view text, std::vector<IniSection>& sections);

// The value of the first key equal to `key` (any letter case) in the first
// section equal to `section`, or null: the lookup every reader of the file
// makes.
const std::string* FindIniValue(const std::vector<IniSection>& sections, std::string_view section,
                                std::string_view key);

// Whether one "key=value" line holds the key and the value, so that the
// file reads back as that one entry: neither has a CR or LF, and the key has
// no "=" and, trimmed, is not empty and opens neither a comment ("#") nor a
// section header ("[").
bool IniLineHolds(std::string_view key, std::string_view value);

// Rewrites the text with `key`=`value` in `section`: an existing line of the
// key (any letter case) is replaced by key=value and CR LF; a new key goes
// directly before the next section header, or after a CR LF at the end of
// the text when the section is the last. False, with `out` untouched, when
// the section is not in the text or the line cannot hold the key and value
// (IniLineHolds).
bool RewriteIniKey(std::string_view text, std::string_view section, std::string_view key,
                   std::string_view value, std::string& out);

// Whether "[name]" reads back as a header of that section: the name, trimmed,
// is not empty and the line has no CR or LF.
bool IniHeaderHolds(std::string_view section);

// RewriteIniKey, and a section the text does not have yet is added at its
// end first ("[section]" on a line of its own), so a new file can be built
// key by key. False, with `out` untouched, when the line cannot hold the key
// and value, the header cannot hold the section name, or the text is
// malformed or already holds as many sections as one parse reads.
bool WriteIniKey(std::string_view text, std::string_view section, std::string_view key,
                 std::string_view value, std::string& out);

}  // namespace trelun
