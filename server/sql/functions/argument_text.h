#pragma once
// How the text functions read their arguments: the bytes of a value as text,
// a count or position as a 64-bit integer, and a result text whose size is
// checked against the largest result before any memory is taken.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/memory/arena_pool.h"
#include "server/sql/functions/function_call.h"
#include "core/values/cell/value_cell.h"
#include "core/values/conversions/value_accessors.h"

namespace trelun {

// While a statement is folded, text results up to this size become part
// of it; a longer one waits for run time, where the session's own bound
// (its max_allowed_packet) applies.
inline constexpr uint64_t kLargestFoldedText = 65536;

// The text of an argument: a VARCHAR's bytes, a BLOB's, a hexadecimal or bit
// literal's bytes, an ENUM or SET value's members, or the text form of a number, date or time (written into
// `scratch`). `binary` tells texts whose bytes count one by one.
struct ArgumentText {
  std::string_view text;
  bool binary = false;
  char scratch[kValueTextSize];
};

// False for NULL, for values without a text (markers, JSON) and for a
// literal too long for `scratch` that the pool has no room for.
[[nodiscard]] bool ReadArgumentText(const ValueCell& cell, CTrelunBufferPool& pool, ArgumentText& out);

// An argument read as an integer, fractions rounded half away from zero and
// text read as the number it begins with; false for NULL. Values beyond 64
// bits give the nearest end.
[[nodiscard]] bool ReadArgumentInteger(const ValueCell& cell, CTrelunBufferPool& pool, int64_t& out);

// An argument read as a DOUBLE (text as the number it begins with); false
// for NULL and for values that are no number.
[[nodiscard]] bool ReadArgumentDouble(const ValueCell& cell, CTrelunBufferPool& pool, double& out);

// True for a text whose bytes count one by one (binary collations, BLOBs,
// hexadecimal literals).
bool IsBinaryArgument(const ValueCell& cell);

// Makes `result` a VARCHAR of `size` bytes (plus the NUL) in the pool and
// gives its first byte in `text`; the caller writes the bytes. A pool that
// has no room gives NULL with kOutOfMemory. For internal texts of a known
// small size (dates, numbers).
[[nodiscard]] int32_t StartResultText(CTrelunBufferPool& pool, uint64_t size, bool binary, ValueCell& result,
                                      char*& text);
// The same for a function's result, under the call's bound: a size above
// it gives NULL and warning 1301 with kOk and `text` null; while folding,
// a size above kLargestFoldedText gives kInvalidFunctionType (the call is
// kept for run time).
[[nodiscard]] int32_t StartResultText(const FunctionCall& call, uint64_t size, bool binary, ValueCell& result,
                                      char*& text);
// The call's bound (see above), and whether a text of `size` bytes is
// within it.
uint64_t ResultTextBound(const FunctionCall& call);
inline bool FitsResultText(const FunctionCall& call, uint64_t size) { return size <= ResultTextBound(call); }
// The refusal of a result above the call's bound: NULL and warning 1301
// (kOk), or kInvalidFunctionType while folding.
int32_t OverlongResult(const FunctionCall& call, ValueCell& result);

// A VARCHAR result copied from `text` (a part of an argument, say), keeping
// the binary mark.
[[nodiscard]] int32_t SetResultText(CTrelunBufferPool& pool, std::string_view text, bool binary,
                                    ValueCell& result);
[[nodiscard]] int32_t SetResultText(const FunctionCall& call, std::string_view text, bool binary,
                                    ValueCell& result);

// Copies text to `at` and returns the byte after it (an empty text copies
// nothing, whatever its pointer).
inline char* AppendText(char* at, std::string_view text) {
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// The NULL result, kOk.
int32_t NullResult(ValueCell& result);

// True for an argument that is SQL NULL or has no value.
inline bool IsMissing(const ValueCell& v) { return v.type == ValueType::Null || v.type == ValueType::None; }

}  // namespace trelun
