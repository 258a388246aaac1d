#pragma once
// The rows of a LOAD DATA file: lines cut by the line terminator (after the
// line starter, when one is set), fields by the field terminator, a field
// that opens with the enclosing character read to its closing one (a
// doubled one standing for itself), escapes decoded (\0 \b \n \r \t \Z, any
// other escaped byte for itself) and \N, or the word NULL unenclosed when
// fields may be enclosed, read as NULL. The reader keeps its field buffers
// from row to row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/sql/front/load_data_statement.h"

namespace trelun {

struct LoadField {
  std::string value;
  bool null = false;
};

class LoadFileRows {
 public:
  LoadFileRows(const LoadFileFormat& format, std::string_view data) : format_(format), data_(data) {}

  // The next row's fields (the first `*count` of `fields`); false once the
  // data is used up.
  bool Next(std::vector<LoadField>* fields, size_t* count);

 private:
  bool At(std::string_view text) const {
    return !text.empty() && data_.substr(at_, text.size()) == text;
  }
  // One field from `at_`; true when the row goes on after it.
  bool ReadField(LoadField* field);
  bool ReadEnclosed(LoadField* field);
  // What follows a field: true past a field terminator, false past a line
  // terminator or at the end.
  bool EndOfField();

  const LoadFileFormat& format_;
  std::string_view data_;
  size_t at_ = 0;
};

}  // namespace trelun
