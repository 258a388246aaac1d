/*
 * Turns a JSON path into one document record that holds a step count and fixed-size steps, with
 * each step's name in a block of its own. ParseJsonSetPath first checks and counts the dots,
 * because the count sizes the record, then cuts the text at those dots and lets
 * ClassifyJsonSetPathStep judge each piece. A failure in that second pass leaves `handle` set and
 * the record incomplete, so callers must go by the return code.
 */
#include "client/parser/json_set_path.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "client/parser/parse_sql.h"
#include "client/parser/record_allocators.h"
#include "core/common/result_codes.h"
#include "core/parse/statement_head.h"
#include "core/session/statement_records.h"

namespace trelun::client {
namespace {

// A bare name of a path step: what NormalizeIdentifier reads as plain.
bool IsBareName(const char* text, size_t n) {
  char out[kNameBufferSize];
  return n > 0 && n < static_cast<size_t>(kNameBufferSize) && NormalizeIdentifier(text, n, out) == kNamePlain;
}

}  // namespace

int ClassifyJsonSetPathStep(const char* step, size_t n, int16_t& index, size_t& length) {
  index = 0;
  length = 0;
  if (IsBareName(step, n)) {
    length = n;
    return 1;
  }
  // The shortest element step, such as a[0], has four bytes.
  if (n < 4 || step[n - 1] != ']') return 0;
  const char* open = static_cast<const char*>(std::memchr(step, '[', n));
  if (open == nullptr || !IsBareName(step, static_cast<size_t>(open - step))) return 0;
  int value = 0;
  const char* digits = open + 1;
  const char* end = step + n - 1;
  const auto [stop, error] = std::from_chars(digits, end, value);
  // from_chars accepts a minus sign and may stop early, so both are checked here: a[-1], a[1x] and
  // a[1][2] are refused, as is a[32768], which would not fit int16_t. tags[12] gives index 12 and
  // length 4.
  if (digits == end || error != std::errc{} || stop != end || value < 0 || value > INT16_MAX) return 0;
  index = static_cast<int16_t>(value);
  length = static_cast<size_t>(open - step);
  return 2;
}

int32_t ParseJsonSetPath(ClientSqlParser& parser, const char* text, size_t n, uint32_t& handle) {
  handle = 0;
  if (n < 2 || text[0] != '$' || text[n - 1] == '.') return kJsonPathSyntaxError;
  uint32_t dots = 0;
  for (size_t i = 1; i < n; ++i) {
    if (text[i] != '.') continue;
    if (i > 1 && text[i - 1] == '.') return kJsonPathSyntaxError;
    ++dots;
  }
  // With a dot required right after "$", each step has exactly one dot before it, so `dots` is
  // also the number of steps.
  if (dots == 0 || text[1] != '.') return kJsonPathSyntaxError;
  uint8_t* place = nullptr;
  if (AllocClientBytes(parser.Document(), 4 + 8 * dots, place, handle) != kOk) return kOutOfMemory;
  std::memcpy(place, &dots, sizeof dots);
  size_t from = 2;
  for (uint32_t i = 0; i < dots; ++i) {
    // The last step has no dot after it and runs to `n`. In "$.a.b[2]" the steps cover bytes 2 to
    // 3 and 4 to 8, end excluded.
    const char* next = static_cast<const char*>(std::memchr(text + from, '.', n - from));
    const size_t stop = next == nullptr ? n : static_cast<size_t>(next - text);
    JsonSetPathStep step{};
    size_t length = 0;
    const int kind = ClassifyJsonSetPathStep(text + from, stop - from, step.index, length);
    if (kind == 0) return kJsonPathSyntaxError;
    step.kind = kind == 2 ? kJsonElementStep : kJsonMemberStep;
    step.length = static_cast<uint8_t>(length);
    uint8_t* name = nullptr;
    if (AllocClientBytes(parser.Document(), static_cast<uint32_t>(length), name, step.name) != kOk) {
      return kOutOfMemory;
    }
    std::memcpy(name, text + from, length);
    // Step i lies behind the 4-byte count, so step 1 starts at byte 12. The address is taken from
    // the handle again, after the name's allocation.
    StoreRecord(parser.RecordAt(handle) + 4 + 8 * i, step);
    from = stop + 1;
  }
  return kOk;
}

}  // namespace trelun::client
