#include "core/json/json_text_buffer.h"

#include <cstring>

#include "core/json/json_string_escape.h"

namespace trelun {

namespace {

// The longest text a buffer holds: a JSON value's length is an int32_t.
constexpr int64_t kMaxBufferText = INT32_MAX - 1;

}  // namespace

bool JsonTextBuffer::Reserve(int64_t more) {
  if (!good_) return false;
  const int64_t need = int64_t{length_} + more + 1;
  if (need <= capacity_) return true;
  if (need > kMaxBufferText) return good_ = false;
  int64_t grown = capacity_ < 64 ? 64 : int64_t{capacity_} * 2;
  while (grown < need) grown *= 2;
  if (grown > kMaxBufferText) grown = kMaxBufferText;
  auto* bigger = static_cast<char*>(pool_.Alloc(static_cast<uint32_t>(grown)));
  if (bigger == nullptr) return good_ = false;
  if (length_ > 0) std::memcpy(bigger, data_, static_cast<size_t>(length_));
  data_ = bigger;
  capacity_ = static_cast<int32_t>(grown);
  return true;
}

void JsonTextBuffer::Append(const char* text, int32_t length) {
  if (length <= 0 || !Reserve(length)) return;
  std::memcpy(data_ + length_, text, static_cast<size_t>(length));
  length_ += length;
}

void JsonTextBuffer::Append(const char* nul_terminated) {
  Append(nul_terminated, static_cast<int32_t>(std::strlen(nul_terminated)));
}

void JsonTextBuffer::AppendQuoted(const char* text, int32_t length) {
  int64_t width = 2;
  for (int32_t i = 0; i < length; ++i) width += JsonEscapedWidth(text[i]);
  if (!Reserve(width)) return;
  char* out = data_ + length_;
  *out++ = '"';
  for (int32_t i = 0; i < length; ++i) out = WriteJsonEscaped(text[i], out);
  *out++ = '"';
  length_ = static_cast<int32_t>(out - data_);
}

const char* JsonTextBuffer::Finish() {
  if (!Reserve(0)) return nullptr;
  data_[length_] = '\0';
  return data_;
}

}  // namespace trelun
