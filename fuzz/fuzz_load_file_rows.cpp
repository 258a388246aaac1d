// LOAD DATA's file reader and statement reader on any bytes. Input: the
// first byte picks the format (field terminator, enclosure, escape, line
// terminator and starter); the rest is the file, and also a statement
// text.
//
// Invariants:
//  - reading ends, every row has at least one field and no field holds
//    more bytes than the file;
//  - the statement reader either accepts or names a place inside the text.
#include <cstdint>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/exec/load_file_rows.h"
#include "server/sql/front/load_data_statement.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  const std::string held(reinterpret_cast<const char*>(data + 1), size - 1);
  LoadFileFormat format;
  format.field_terminator = (pick & 1) != 0 ? "," : ",;";
  format.enclosed = (pick & 2) != 0;
  format.enclosure = '"';
  format.escaped = (pick & 4) != 0;
  format.line_terminator = (pick & 8) != 0 ? "\n" : "\r\n";
  if ((pick & 16) != 0) format.line_starter = ">";
  LoadFileRows rows(format, held);
  std::vector<LoadField> fields;
  size_t count = 0;
  size_t read = 0;
  while (rows.Next(&fields, &count)) {
    FUZZ_CHECK(count >= 1, fuzz::PrintHex("file", held));
    for (size_t k = 0; k < count; ++k) FUZZ_CHECK(fields[k].value.size() <= held.size(), fuzz::PrintHex("file", held));
    FUZZ_CHECK(++read <= held.size() + 1, fuzz::PrintHex("file", held));
  }
  LoadDataStatement statement;
  int32_t offset = -1;
  if (ParseLoadDataText(held, &statement, &offset) != kOk) {
    FUZZ_CHECK(offset >= 0 && static_cast<size_t>(offset) <= held.size(), fuzz::PrintHex("statement", held));
  }
  return 0;
}
