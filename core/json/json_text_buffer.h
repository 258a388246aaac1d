#pragma once
// A JSON text put together piece by piece in a pool: the JSON functions
// build their results here. It grows by doubling (the old bytes stay in the
// pool until it is reset), so a result of n bytes takes under 2n of pool.
#include <cstdint>

#include "core/memory/arena_pool.h"

namespace trelun {

class JsonTextBuffer {
 public:
  explicit JsonTextBuffer(CTrelunBufferPool& pool) : pool_(pool) {}

  void Append(const char* text, int32_t length);
  void Append(char c) { Append(&c, 1); }
  void Append(const char* nul_terminated);
  // text[0..length) as a JSON string: quotes around it, every byte that
  // needs one escaped (json_string_escape.h).
  void AppendQuoted(const char* text, int32_t length);

  // False once the pool had no room: the text is then incomplete.
  bool Good() const { return good_; }
  const char* Data() const { return data_ == nullptr ? "" : data_; }
  int32_t Length() const { return length_; }
  // The text with a NUL behind it (not counted in Length), or null when the
  // pool had no room.
  const char* Finish();

 private:
  bool Reserve(int64_t more);

  CTrelunBufferPool& pool_;
  char* data_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
  bool good_ = true;
};

}  // namespace trelun
