// The duplicate-key text a MySQL client reads after "Duplicate entry ".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/storage/btree/duplicate_key_text.h"

namespace trelun {
namespace {

ValueCell Text(const std::string& text) {
  return BytesCell(ValueType::Varchar, text.data(), static_cast<uint32_t>(text.size()));
}

std::string Written(const std::vector<ValueCell>& values, bool all_columns, const char* name, size_t size = 256) {
  std::vector<char> out(size, 'x');
  WriteDuplicateKeyText(values.data(), static_cast<int32_t>(values.size()), all_columns, name, 64, out.data(), size);
  return std::string(out.data());
}

TEST(DuplicateKeyText, ValuesJoinedWithTheIndexName) {
  const std::string long_text(300, 'v');
  struct Case {
    const char* name;
    std::vector<ValueCell> values;
    bool all_columns;
    std::string expected;
  };
  const std::string ab("ab\0\0", 4);  // trailing zero bytes are dropped
  const Case cases[] = {
      {"two columns", {IntCell(10), Text(ab)}, true, "'10-ab' for key 'PRIMARY'"},
      {"a NULL first column", {NullCell(), Text("ab")}, true, "null for key 'PRIMARY'"},
      {"no value in the first column", {TypeOnlyCell(ValueType::None), IntCell(3)}, true, "null for key 'PRIMARY'"},
      {"an old key: its first column alone", {IntCell(10), Text("ab")}, false, "'10' for key 'PRIMARY'"},
      {"a later NULL adds nothing but its dash", {IntCell(1), NullCell(), IntCell(2)}, true,
       "'1--2' for key 'PRIMARY'"},
      {"an empty first text", {Text(""), IntCell(5)}, true, "'5' for key 'PRIMARY'"},
      {"a long value ends in dots after 192 bytes", {IntCell(7), Text(long_text), IntCell(9)}, true,
       "'7-" + std::string(190, 'v') + "...' for key 'PRIMARY'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Written(c.values, c.all_columns, "PRIMARY"), c.expected);
  }
}

// 192 bytes of values, the dots, a 64-byte index name and the words pass
// 256 bytes: the text is cut to the area, never inside a character.
TEST(DuplicateKeyText, ALongTextIsCutToTheAreaAtACharacterBoundary) {
  const std::string name(64, 'n');
  std::string values;
  for (int i = 0; i < 100; ++i) values += "\xC3\xA9";  // 200 bytes of two-byte characters
  const std::string written = Written({Text(values)}, true, name.c_str());
  EXPECT_EQ(written.size(), 255u);
  EXPECT_EQ(written.substr(0, 1 + 192 + 3), "'" + values.substr(0, 192) + "...");
  // "77-" leaves 189 bytes: the values end after whole characters.
  EXPECT_EQ(Written({IntCell(77), Text(values)}, true, "K"), "'77-" + values.substr(0, 188) + "...' for key 'K'");
  const std::string cut = Written({Text(values)}, true, "PRIMARY", 100);
  EXPECT_LE(cut.size(), 99u);
  EXPECT_EQ(cut.size() % 2, 1u);  // the quote and whole characters only
  EXPECT_EQ(Written({IntCell(1)}, true, "PRIMARY", 1), "");
}

}  // namespace
}  // namespace trelun
