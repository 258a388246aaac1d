#include "server/sql/functions/text_measure_functions.h"

#include <algorithm>

#include "core/common/result_codes.h"
#include "core/text/column_charset.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/text_characters.h"

namespace trelun {
namespace {

// The bytes a text held as UTF-8 takes in a column's set: latin1 and ascii
// one a character, gbk and gb2312 two for each character beyond ASCII;
// any other set (0: no column's) the bytes as held.
size_t BytesInCharset(std::string_view text, uint8_t charset) {
  switch (charset) {
    case kLatin1CharsetId:
    case kAsciiCharsetId:
      return CharacterCount(text, false);
    case kGbkCharsetId:
    case kGb2312CharsetId: {
      const size_t characters = CharacterCount(text, false);
      const auto ascii = static_cast<size_t>(
          std::count_if(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; }));
      return ascii + (characters - ascii) * 2;
    }
    default:
      return text.size();
  }
}

// An INT result of a measure of the argument's text; NULL for NULL.
template <typename Measure>
int32_t MeasureText(const FunctionCall& call, const ValueCell& argument, ValueCell& result, Measure measure) {
  ArgumentText s;
  if (!ReadArgumentText(argument, call.pool, s)) return NullResult(result);
  ReplaceValue(result, IntCell(static_cast<int32_t>(measure(s))));
  return kOk;
}

}  // namespace

int32_t LengthBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return MeasureText(call, args[0], result,
                     [&call](const ArgumentText& s) { return BytesInCharset(s.text, call.argument_charset); });
}

int32_t CharLengthBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return MeasureText(call, args[0], result, [](const ArgumentText& s) { return CharacterCount(s.text, s.binary); });
}

int32_t BitLengthBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return MeasureText(call, args[0], result, [&call](const ArgumentText& s) {
    return BytesInCharset(s.text, call.argument_charset) * 8;
  });
}

int32_t AsciiBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return MeasureText(call, args[0], result,
                     [](const ArgumentText& s) { return s.text.empty() ? 0U : static_cast<uint8_t>(s.text[0]); });
}

int32_t OrdBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText s;
  if (!ReadArgumentText(args[0], call.pool, s)) return NullResult(result);
  // A UTF-8 character has at most four bytes; a longer run of continuation
  // bytes is malformed text and counts with its first four.
  constexpr size_t kMaxCharacterBytes = 4;
  uint64_t value = 0;
  const size_t size = CharacterSize(s.text, 0, s.binary);
  for (size_t i = 0; i < size && i < kMaxCharacterBytes; ++i) value = value * 256 + static_cast<uint8_t>(s.text[i]);
  ReplaceValue(result, BigintCell(static_cast<int64_t>(value)));
  return kOk;
}

}  // namespace trelun
