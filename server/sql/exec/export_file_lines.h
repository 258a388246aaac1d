#pragma once
// The lines of an INTO OUTFILE file, written so that LOAD DATA with the
// same FIELDS and LINES options (load_file_rows.h) reads every value back
// as it was: each line starts with the line starter, fields are cut by the
// field terminator and the line ends with its terminator. With an escape
// character, NULL is written as the escape and N, and the escape is put
// before the escape character itself, the enclosing character and the
// first byte of each terminator, and before a zero byte (written as 0).
// Without one, NULL is the word NULL and nothing is escaped (an enclosing
// character inside an enclosed field is doubled). OPTIONALLY ENCLOSED
// encloses the values of text columns alone; NULL is never enclosed.
#include <string>
#include <string_view>

#include "server/sql/front/load_data_statement.h"

namespace trelun {

class ExportLineWriter {
 public:
  explicit ExportLineWriter(const LoadFileFormat& format) : format_(format) {}

  // Appends one line of `count` fields to `out`: `field(k)` gives the k-th
  // value (null when it is NULL) and whether it comes from a text column.
  template <typename Field>
  void AppendLine(size_t count, Field field, std::string* out) const {
    out->append(format_.line_starter);
    for (size_t k = 0; k < count; ++k) {
      if (k > 0) out->append(format_.field_terminator);
      const auto [value, text] = field(k);
      AppendField(value, text, out);
    }
    out->append(format_.line_terminator);
  }

  // One field; `value` null for NULL.
  void AppendField(const std::string_view* value, bool text, std::string* out) const;

 private:
  bool Special(char c) const;

  const LoadFileFormat& format_;
};

}  // namespace trelun
