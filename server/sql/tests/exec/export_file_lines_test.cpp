// The lines INTO OUTFILE writes: the bytes of MySQL's formats for values
// with every character that needs care, and for each format the rows read
// back by LOAD DATA's reader exactly as they were written.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/sql/exec/export_file_lines.h"
#include "server/sql/exec/load_file_rows.h"

namespace trelun {
namespace {

using Value = std::optional<std::string>;  // nullopt: NULL
using Row = std::vector<Value>;

// Each field of a row is a text column's when `text` is.
std::string Write(const LoadFileFormat& format, const std::vector<Row>& rows, bool text = true) {
  const ExportLineWriter writer(format);
  std::string out;
  for (const Row& row : rows) {
    std::vector<std::string_view> views;
    // A NULL gets an empty view as well, which keeps views[k] in step with row[k].
    for (const Value& v : row) views.emplace_back(v.has_value() ? std::string_view(*v) : std::string_view());
    // The callback tells NULL by a null pointer, so an empty string, which has a pointer to an
    // empty view, stays distinct from it. The pointers lead into views, which is complete by now
    // and no longer moves its elements.
    writer.AppendLine(
        row.size(),
        [&](size_t k) { return std::pair{row[k].has_value() ? &views[k] : nullptr, text}; }, &out);
  }
  return out;
}

std::vector<Row> Read(const LoadFileFormat& format, const std::string& data) {
  LoadFileRows rows(format, data);
  std::vector<LoadField> fields;
  size_t count = 0;
  std::vector<Row> out;
  while (rows.Next(&fields, &count)) {
    Row row;
    // Only the first count fields belong to the current line. The null flag decides between NULL
    // and a value, so the text "NULL" or an empty field is not taken for NULL.
    for (size_t k = 0; k < count; ++k) row.push_back(fields[k].null ? Value() : Value(fields[k].value));
    out.push_back(row);
  }
  return out;
}

LoadFileFormat Csv(bool optionally, bool escaped) {
  LoadFileFormat format;
  format.field_terminator = ",";
  format.enclosed = true;
  // With this set, only text columns are enclosed: the number 12.50 is written bare, while NULL is
  // bare either way.
  format.optionally_enclosed = optionally;
  format.enclosure = '"';
  format.escaped = escaped;
  format.escape = escaped ? '\\' : '\0';
  format.line_terminator = "\r\n";
  return format;
}

TEST(ExportFileLines, WritesMySqlsBytes) {
  struct Case {
    const char* what;
    LoadFileFormat format;
    std::vector<Row> rows;
    bool text;
    std::string bytes;
  };
  LoadFileFormat starter;
  starter.line_starter = "> ";
  // Of a terminator of several characters, a single first character inside a value is already
  // escaped: a|b becomes a\|b.
  starter.field_terminator = "||";
  LoadFileFormat unescaped;
  unescaped.escaped = false;
  // With an escape, NULL is \N and a tab or newline keeps its own byte behind a backslash, while a
  // zero byte becomes a backslash and the digit 0. Without one, NULL is the bare word and an
  // enclosure inside a value is doubled. The value with the zero byte is built with its length,
  // since a plain C string would end at that byte.
  const Case cases[] = {
      {"defaults", LoadFileFormat{}, {{"1", "a\tb", Value()}, {"", "x\ny\\z"}}, true,
       "1\ta\\\tb\t\\N\n\t" "x\\\ny\\\\z\n"},
      {"a zero byte as escape and 0", LoadFileFormat{}, {{std::string("a\0b", 3)}}, true, "a\\0b\n"},
      {"enclosed", Csv(false, true), {{"1", "say \"hi\", then", Value()}}, true,
       "\"1\",\"say \\\"hi\\\"\\, then\",\\N\r\n"},
      {"optionally enclosed numbers", Csv(true, true), {{"12.50", Value()}}, false, "12.50,\\N\r\n"},
      {"no escape doubles the enclosure", Csv(false, false), {{"a\"b", Value()}}, true, "\"a\"\"b\",NULL\r\n"},
      {"no escape leaves the rest", unescaped, {{"a\\b\tc", Value()}}, true, "a\\b\tc\tNULL\n"},
      {"line starter and long terminator", starter, {{"a|b", "c"}}, true, "> a\\|b||c\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Write(c.format, c.rows, c.text), c.bytes) << c.what;
}

TEST(ExportFileLines, LoadDataReadsBackWhatWasWritten) {
  LoadFileFormat starter;
  starter.line_starter = "#";
  starter.field_terminator = "~~";
  starter.line_terminator = "$$\n";
  LoadFileFormat unescaped_tabs;
  unescaped_tabs.escaped = false;
  LoadFileFormat other_escape = Csv(true, true);
  other_escape.escape = '^';
  // Each of these formats has an escape or an enclosure, which is what lets a value contain the
  // separators. unescaped_tabs has neither and gets simpler rows below.
  const LoadFileFormat formats[] = {LoadFileFormat{}, Csv(false, true), Csv(true, true), Csv(false, false),
                                    starter, other_escape};
  // The values imitate the syntax itself: \N and NULL as ordinary text next to a real NULL, the
  // separators of the starter format in one string, the other escape character, and a lone
  // backslash or quote at the end of a field.
  const std::vector<Row> rows = {
      {"plain", "", Value()},
      {"tab\there", "new\nline", "back\\slash"},
      {"\"quoted\"", "comma, and, more", "cr\r\nlf"},
      {std::string("zero\0byte", 9), "\\N", "N"},
      {"NULL", "~~#$$\n", "^caret^"},
      {"\xff\xfe binary \x01\x02", "\\", "\""},
  };
  // Every row is written as text, so the optionally enclosed formats enclose their values here
  // too.
  for (const LoadFileFormat& format : formats) {
    EXPECT_EQ(Read(format, Write(format, rows)), rows) << Write(format, rows);
  }
  // Without an escape nor an enclosure only values free of the
  // separators come back; NULL then reads as the word.
  const std::vector<Row> simple = {{"a", "b c", "d\\e"}};
  EXPECT_EQ(Read(unescaped_tabs, Write(unescaped_tabs, simple)), simple);
}

}  // namespace
}  // namespace trelun
