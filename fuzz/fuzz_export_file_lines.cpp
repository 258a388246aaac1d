// INTO OUTFILE's line writer against LOAD DATA's reader on any values.
// Input: the first byte picks the format (field terminator, enclosure,
// OPTIONALLY, escape, line terminator and starter); the rest is cut into
// fields at each 0xFE byte and into rows at each 0xFD byte (an empty field
// led by 0xFC is NULL).
//
// Invariant: with an escape character, or with enclosed fields and no
// NULL, the reader gives back every row and field exactly as written.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/sql/exec/export_file_lines.h"
#include "server/sql/exec/load_file_rows.h"
#include "support/fuzz_check.h"

namespace {

using Value = std::optional<std::string>;
using Row = std::vector<Value>;

std::vector<Row> Cut(const std::string& bytes) {
  std::vector<Row> rows(1, Row(1, std::string()));
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b == 0xFD) {
      rows.emplace_back(1, std::string());
    } else if (b == 0xFE) {
      rows.back().emplace_back(std::string());
    } else if (b == 0xFC && rows.back().back().has_value() && rows.back().back()->empty()) {
      rows.back().back().reset();
    } else if (rows.back().back().has_value()) {
      rows.back().back()->push_back(c);
    }
  }
  return rows;
}

std::string Printed(const std::vector<Row>& rows) {
  std::string out;
  for (const Row& row : rows) {
    for (const Value& v : row) out += (v.has_value() ? "[" + *v + "]" : "NULL") + " ";
    out += "\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  LoadFileFormat format;
  format.field_terminator = (pick & 1) != 0 ? "," : ",;";
  format.enclosed = (pick & 2) != 0;
  format.optionally_enclosed = (pick & 4) != 0;
  format.enclosure = '"';
  format.escaped = (pick & 8) != 0;
  format.escape = format.escaped ? '\\' : '\0';
  format.line_terminator = (pick & 16) != 0 ? "\n" : "\r\n";
  if ((pick & 32) != 0) format.line_starter = ">";
  const std::vector<Row> rows = Cut(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  bool nulls = false;
  bool null_words = false;
  for (const Row& row : rows) {
    for (const Value& v : row) {
      nulls = nulls || !v.has_value();
      null_words = null_words || v == "NULL";
    }
  }
  const bool text = (pick & 64) != 0;
  // Without an escape only enclosed text columns keep every byte, and only
  // an escape tells NULL from the word. A file of enclosed fields reads
  // the word NULL unenclosed as NULL: no column but a text one (always
  // enclosed then) holds it.
  if (!format.escaped && (!format.enclosed || (format.optionally_enclosed && !text) || nulls)) return 0;
  if (format.enclosed && format.optionally_enclosed && !text && null_words) return 0;
  const ExportLineWriter writer(format);
  std::string file;
  for (const Row& row : rows) {
    std::vector<std::string_view> views;
    for (const Value& v : row) views.emplace_back(v.has_value() ? std::string_view(*v) : std::string_view());
    writer.AppendLine(
        row.size(), [&](size_t k) { return std::pair{row[k].has_value() ? &views[k] : nullptr, text}; }, &file);
  }
  LoadFileRows reader(format, file);
  std::vector<LoadField> fields;
  size_t count = 0;
  std::vector<Row> read;
  while (reader.Next(&fields, &count)) {
    Row row;
    for (size_t k = 0; k < count; ++k) row.push_back(fields[k].null ? Value() : Value(fields[k].value));
    read.push_back(std::move(row));
  }
  FUZZ_CHECK(read == rows, std::fprintf(stderr, "written:\n%sread:\n%s", Printed(rows).c_str(), Printed(read).c_str()),
             trelun::fuzz::PrintHex("file", file));
  return 0;
}
