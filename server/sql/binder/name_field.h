#pragma once
// A name as a statement record's 64-byte field holds it — NUL-ended, or
// filling the field when the name is 64 bytes long — as a NUL-ended text
// for the lookups that take one.
#include <cstddef>
#include <cstring>

#include "core/session/ddl_records.h"

namespace trelun {

class NameField {
 public:
  template <size_t N>
  explicit NameField(const char (&field)[N]) {
    static_assert(N < sizeof text_);
    std::memcpy(text_, field, N);
  }
  const char* c_str() const { return text_; }

 private:
  char text_[kObjectNameField + 1] = {};
};

}  // namespace trelun
