/*
 * Writes one value at a time in its outfile form; AppendLine in the header calls AppendField for
 * each field and puts the terminators around the results.
 */
#include "server/sql/exec/export_file_lines.h"

namespace trelun {

bool ExportLineWriter::Special(char c) const {
  if (c == format_.escape || c == '\0') return true;
  if (format_.enclosed && c == format_.enclosure) return true;
  if (!format_.field_terminator.empty() && c == format_.field_terminator[0]) return true;
  return !format_.line_terminator.empty() && c == format_.line_terminator[0];
}

void ExportLineWriter::AppendField(const std::string_view* value, bool text, std::string* out) const {
  if (value == nullptr) {
    if (format_.escaped) {
      out->push_back(format_.escape);
      out->push_back('N');
    } else {
      out->append("NULL");
    }
    return;
  }
  const bool enclose = format_.enclosed && (!format_.optionally_enclosed || text);
  if (enclose) out->push_back(format_.enclosure);
  for (const char c : *value) {
    if (format_.escaped && Special(c)) {
      out->push_back(format_.escape);
      out->push_back(c == '\0' ? '0' : c);
    } else {
      // Without an escape, a doubled enclosing character stands for one.
      if (enclose && c == format_.enclosure) out->push_back(c);
      out->push_back(c);
    }
  }
  if (enclose) out->push_back(format_.enclosure);
}

}  // namespace trelun
