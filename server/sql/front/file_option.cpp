#include "server/sql/front/file_option.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "server/sql/front/ddl_arena.h"

namespace trelun {

int32_t ReadFileName(const DdlWords& w, int32_t at, char (&out)[kFileNameRoom], int32_t& length) {
  // Zeroed whole: the name is copied on into records with its padding.
  std::memset(out, 0, kFileNameRoom);
  length = 0;
  const std::string_view word = w.Word(at);
  // The literal with its quotes; a longer one would be cut.
  const bool fits = word.size() > 1 && word.size() - 2 < static_cast<size_t>(kFileNameRoom);
  if (!fits || w.Parser().CopyStringLiteral(word.data(), static_cast<int32_t>(word.size()), out, kFileNameRoom) != 1) {
    return w.Fail(kExpectedString, at);
  }
  length = static_cast<int32_t>(strnlen(out, kFileNameRoom));
  return length > 0 ? kOk : w.Fail(kExpectedString, at);
}

int32_t CopyFileName(const DdlWords& w, int32_t at, uint32_t& handle) {
  char name[kFileNameRoom];
  int32_t length = 0;
  if (int32_t rc = ReadFileName(w, at, name, length); rc != kOk) return rc;
  return AppendText(*w.Parser().arena, name, length, handle);
}

}  // namespace trelun
