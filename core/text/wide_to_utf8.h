#pragma once
// UTF-16 to UTF-8 into a caller's buffer, for callers that size the buffer
// by a first call without one. Unlike platform::Utf16ToUtf8 it fills the
// buffer as far as whole characters fit and tells how far it got.
#include <cstddef>
#include <cstdint>

namespace trelun {

// Converts `text` (count units, or up to its first zero unit when count is
// -1; a zero unit ends it in any case).
//   out == null:  the UTF-8 bytes of the text plus 2 (room for what the
//                 filled form may add), or -1.
//   out != null:  writes whole characters from the start while they fit in
//                 `capacity` bytes, then a zero byte when there is room; the
//                 bytes written, the zero counted. A character that does not
//                 fit ends the conversion there (the text is cut, never a
//                 character).
// -1 for an unpaired surrogate or a negative count other than -1.
int32_t WideToUtf8(const char16_t* text, int32_t count, char* out, int32_t capacity);

}  // namespace trelun
