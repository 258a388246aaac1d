#include "core/json/json_member_name.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/json/json_node.h"
#include "core/json/json_string_escape.h"
#include "core/json/json_value_text.h"

namespace trelun {

int32_t WrittenJsonName(CTrelunBufferPool& pool, const char* quoted, int32_t n, const char** name, int32_t* length) {
  const char* inner = quoted + 1;
  const int32_t inner_length = n - 2;
  if (std::memchr(inner, '\\', static_cast<size_t>(inner_length)) == nullptr) {
    if (inner_length > kMaxJsonNameLength) return kJsonMemberNameTooLong;
    *name = inner;
    *length = inner_length;
    return kOk;
  }
  // No escape writes one byte from more than six, so a longer text is too
  // long whatever it holds.
  if (inner_length > 6 * kMaxJsonNameLength) return kJsonMemberNameTooLong;
  // The characters the escapes stand for, never more bytes than the text.
  auto* plain = static_cast<char*>(pool.Alloc(static_cast<uint32_t>(n)));
  if (plain == nullptr) return kOutOfMemory;
  int32_t plain_length = 0;
  if (const int32_t code = UnquoteJsonText(quoted, n, plain, &plain_length); code != kOk) return code;
  int32_t written = 0;
  for (int32_t i = 0; i < plain_length; ++i) written += JsonEscapedWidth(plain[i]);
  if (written > kMaxJsonNameLength) return kJsonMemberNameTooLong;
  auto* out = static_cast<char*>(pool.Alloc(static_cast<uint32_t>(written) + 1));
  if (out == nullptr) return kOutOfMemory;
  char* end = out;
  for (int32_t i = 0; i < plain_length; ++i) end = WriteJsonEscaped(plain[i], end);
  *end = '\0';
  *name = out;
  *length = written;
  return kOk;
}

}  // namespace trelun
