/*
 * Walks the text once from front to back, cutting it into rows and fields through one shared
 * offset, at_. Next calls ReadField until a field reports that none follows it. ReadField passes a
 * field that opens with the enclosure to ReadEnclosed, and both normally finish through
 * EndOfField, which steps over the terminator.
 */
#include "server/sql/exec/load_file_rows.h"

#include "core/parse/quoted_text.h"

namespace trelun {

bool LoadFileRows::Next(std::vector<LoadField>* fields, size_t* count) {
  *count = 0;
  if (at_ >= data_.size()) return false;
  if (!format_.line_starter.empty()) {
    // Text before the starter is not part of the row; a line without it
    // is passed over.
    const size_t starter = data_.find(format_.line_starter, at_);
    if (starter == std::string_view::npos) {
      at_ = data_.size();
      return false;
    }
    at_ = starter + format_.line_starter.size();
  }
  bool more = true;
  while (more) {
    // The vector only grows, so entries past *count may still hold an earlier row's fields.
    if (*count == fields->size()) fields->emplace_back();
    LoadField& field = (*fields)[*count];
    field.value.clear();
    field.null = false;
    more = ReadField(&field);
    ++*count;
  }
  return true;
}

bool LoadFileRows::EndOfField() {
  if (At(format_.field_terminator)) {
    at_ += format_.field_terminator.size();
    return true;
  }
  if (At(format_.line_terminator)) at_ += format_.line_terminator.size();
  return false;
}

bool LoadFileRows::ReadEnclosed(LoadField* field) {
  const char enclosure = format_.enclosure;
  ++at_;
  while (at_ < data_.size()) {
    const char c = data_[at_];
    if (format_.escaped && c == format_.escape && at_ + 1 < data_.size()) {
      field->value.push_back(EscapedByte(data_[at_ + 1]));
      at_ += 2;
      continue;
    }
    if (c == enclosure) {
      // The doubled enclosure is tested before the closing one: with a double quote as enclosure,
      // "a""b" gives a"b.
      if (at_ + 1 < data_.size() && data_[at_ + 1] == enclosure) {
        field->value.push_back(enclosure);
        at_ += 2;
        continue;
      }
      ++at_;
      if (at_ >= data_.size() || At(format_.field_terminator) || At(format_.line_terminator)) return EndOfField();
      // A closing character inside the field stands for itself.
      field->value.push_back(c);
      continue;
    }
    field->value.push_back(c);
    ++at_;
  }
  return false;
}

bool LoadFileRows::ReadField(LoadField* field) {
  if (format_.enclosed && at_ < data_.size() && data_[at_] == format_.enclosure) return ReadEnclosed(field);
  bool null_escape = false;
  bool plain = true;
  while (at_ < data_.size()) {
    if (At(format_.field_terminator) || At(format_.line_terminator)) break;
    const char c = data_[at_];
    if (format_.escaped && c == format_.escape && at_ + 1 < data_.size()) {
      const char next = data_[at_ + 1];
      // True only while the escaped N is all the field holds: for \Nx the plain x clears it again,
      // and the field is the text Nx.
      null_escape = field->value.empty() && plain && next == 'N';
      plain = false;
      field->value.push_back(EscapedByte(next));
      at_ += 2;
      continue;
    }
    if (null_escape) null_escape = false;
    field->value.push_back(c);
    ++at_;
  }
  if (null_escape && field->value == "N") field->null = true;
  // One escape clears plain, so \NULL decodes to the same four letters but stays text.
  if (plain && format_.enclosed && field->value == "NULL") field->null = true;
  return EndOfField();
}

}  // namespace trelun
