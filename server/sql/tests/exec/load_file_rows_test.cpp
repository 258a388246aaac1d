// Cutting LOAD DATA files into rows and fields: terminators of several
// bytes, enclosures with the separator and doubled or escaped enclosing
// characters inside, escapes, NULL markers, line starters, empty lines and
// a last line without its terminator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/sql/exec/load_file_rows.h"

namespace trelun {
namespace {

// Each row's fields, NULL written as "<NULL>".
using Rows = std::vector<std::vector<std::string>>;

Rows Read(const LoadFileFormat& format, const std::string& data) {
  LoadFileRows rows(format, data);
  std::vector<LoadField> fields;
  size_t count = 0;
  Rows out;
  while (rows.Next(&fields, &count)) {
    std::vector<std::string> row;
    for (size_t k = 0; k < count; ++k) row.push_back(fields[k].null ? "<NULL>" : fields[k].value);
    out.push_back(row);
  }
  return out;
}

LoadFileFormat Csv() {
  LoadFileFormat format;
  format.field_terminator = ",";
  format.enclosed = true;
  format.enclosure = '"';
  return format;
}

TEST(LoadFileRows, MySqlDefaultFormat) {
  struct Case {
    std::string data;
    Rows rows;
  };
  const Case cases[] = {
      {"1\tabc\n2\tdef\n", {{"1", "abc"}, {"2", "def"}}},
      {"1\tabc", {{"1", "abc"}}},  // the last line needs no terminator
      {"", {}},
      {"\n", {{""}}},  // an empty line is a row of one empty field
      {"1\t\\N\t\n", {{"1", "<NULL>", ""}}},
      {"\\Nx\tNULL\n", {{"Nx", "NULL"}}},  // \N alone is NULL; NULL is a word without enclosures
      {"a\\tb\\\\c\\nd\\0e\\\tf\n", {{std::string("a\tb\\c\nd\0e\tf", 11)}}},
      {"tab\\\nnext\n", {{"tab\nnext"}}},  // an escaped line terminator stays in the field
      {"x\\", {{"x\\"}}},                   // an escape at the very end stands for itself
  };
  for (const Case& c : cases) EXPECT_EQ(Read(LoadFileFormat{}, c.data), c.rows) << c.data;
}

TEST(LoadFileRows, EnclosedFields) {
  struct Case {
    std::string data;
    Rows rows;
  };
  const Case cases[] = {
      {"1,\"a,b\",\"c\"\n", {{"1", "a,b", "c"}}},
      {"\"say \"\"hi\"\"\",\"x\\\"y\"\n", {{"say \"hi\"", "x\"y"}}},
      {"\"two\nlines\",2\n", {{"two\nlines", "2"}}},
      {"\"a\"b\",c\n", {{"a\"b", "c"}}},  // a closing character inside the field stands for itself
      {"\"NULL\",NULL,\\N\n", {{"NULL", "<NULL>", "<NULL>"}}},
      {"\"open", {{"open"}}},
      {"\"\",x\n", {{"", "x"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(Csv(), c.data), c.rows) << c.data;
}

TEST(LoadFileRows, TerminatorsAndStarters) {
  LoadFileFormat format;
  format.field_terminator = "||";
  format.line_terminator = "\r\n";
  EXPECT_EQ(Read(format, "a||b|c\r\nd\ne||\r\n"), (Rows{{"a", "b|c"}, {"d\ne", ""}}));
  format.line_starter = ">>";
  EXPECT_EQ(Read(format, "skip me\r\nxx>>1||2\r\nno starter\r\n>>3\r\n"), (Rows{{"1", "2"}, {"3"}}));
  LoadFileFormat unescaped;
  unescaped.escaped = false;
  EXPECT_EQ(Read(unescaped, "a\\tb\t\\N\n"), (Rows{{"a\\tb", "\\N"}}));
}

}  // namespace
}  // namespace trelun
