/*
 * Looks up a text in a list, picks or joins list items by number or by bit, and makes text out of
 * character codes. The searches answer a 1-based place, or 0 when nothing matches. MAKE_SET and
 * EXPORT_SET share one joining template and differ only in the callback that supplies each word.
 * CHAR first builds raw bytes and then, when a character set is named, passes them through the
 * cast code.
 */
#include "server/sql/functions/text_list_functions.h"

#include <algorithm>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/session/cast_target.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/conversions/value_conversions.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/cast_functions.h"
#include "server/sql/functions/text_order.h"

namespace trelun {
namespace {

constexpr int kMostBits = 64;
constexpr size_t kMostCharBytes = 4;

// A binary text on either side makes the whole comparison binary.
bool SameText(const ArgumentText& a, std::string_view b, bool binary) {
  return CompareTexts(a.text, b, RuleFor(binary || a.binary)) == 0;
}

int32_t IntResult(int64_t value, ValueCell& result) {
  ReplaceValue(result, IntCell(static_cast<int32_t>(value)));
  return kOk;
}

// A single argument of one of these types makes FIELD compare all of them as numbers; with none,
// it compares texts.
bool IsNumber(ValueType t) {
  return t == ValueType::Int || t == ValueType::Bigint || t == ValueType::Double || t == ValueType::Decimal;
}

// Words 0..count joined by `separator`: `word(i, w)` reads word i into w,
// or gives false to leave it out. It is called twice per word, once to size
// the text and once to write it.
template <typename Word>
int32_t JoinWords(const FunctionCall& call, int count, std::string_view separator, bool binary, Word word,
                  ValueCell& result) {
  uint64_t size = 0;
  bool any = false;
  for (int i = 0; i < count; ++i) {
    ArgumentText w;
    // The callback must give the same answer in both passes, or the write would not fit the size
    // counted here.
    if (!word(i, w)) continue;
    size += w.text.size() + (any ? separator.size() : 0);
    any = true;
  }
  char* text = nullptr;
  const int32_t code = StartResultText(call, size, binary, result, text);
  if (text == nullptr) return code;
  any = false;
  for (int i = 0; i < count; ++i) {
    ArgumentText w;
    if (!word(i, w)) continue;
    if (any) text = AppendText(text, separator);
    text = AppendText(text, w.text);
    any = true;
  }
  return code;
}

}  // namespace

int32_t FindInSetBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText s;
  ArgumentText list;
  if (!ReadArgumentText(args[0], call.pool, s) || !ReadArgumentText(args[1], call.pool, list)) {
    return NullResult(result);
  }
  // List items are split at commas, so a text holding one can match none of them. An empty search
  // text goes on, and finds place 2 in 'a,,b'.
  if (list.text.empty() || s.text.find(',') != std::string_view::npos) return IntResult(0, result);
  std::string_view rest = list.text;
  for (int64_t place = 1;; ++place) {
    const size_t comma = rest.find(',');
    // The last item is compared before the missing comma ends the search: find gives npos, and
    // substr then takes all that is left. For 'b' in 'a,b', the first round compares 'a', the
    // second 'b', and the answer is 2.
    if (SameText(s, rest.substr(0, comma), list.binary)) return IntResult(place, result);
    if (comma == std::string_view::npos) return IntResult(0, result);
    rest.remove_prefix(comma + 1);
  }
}

int32_t EltBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t n = 0;
  ArgumentText chosen;
  // The count includes the index argument itself, so valid choices run from 1 to count - 1 and n
  // indexes args directly. The range tests must stay before the read of args[n].
  if (!ReadArgumentInteger(args[0], call.pool, n) || n < 1 || n >= call.count ||
      !ReadArgumentText(args[n], call.pool, chosen)) {
    return NullResult(result);
  }
  return SetResultText(call, chosen.text, chosen.binary, result);
}

namespace {

// FIELD's argument as the number it compares as: text by the number it
// begins with (0 when none); false for NULL, which matches nothing.
bool FieldNumber(const FunctionCall& call, const ValueCell& arg, double& x) {
  if (IsMissing(arg)) return false;
  if (!ReadArgumentDouble(arg, call.pool, x)) x = 0;
  return true;
}

}  // namespace

// As in MySQL: the arguments compare as texts when all are texts, else as
// numbers, so FIELD(' a ', 1, 'abc') is 2 (0 = 0).
int32_t FieldBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  bool numbers = false;
  for (uint8_t i = 0; i < call.count; ++i) numbers = numbers || IsNumber(args[i].type);
  if (numbers) {
    double s = 0;
    if (!FieldNumber(call, args[0], s)) return IntResult(0, result);
    for (uint8_t i = 1; i < call.count; ++i) {
      double x = 0;
      // The searched value sits in args[0], so the index of the first match is already its 1-based
      // place.
      if (FieldNumber(call, args[i], x) && x == s) return IntResult(i, result);
    }
    return IntResult(0, result);
  }
  ArgumentText s;
  if (!ReadArgumentText(args[0], call.pool, s)) return IntResult(0, result);
  for (uint8_t i = 1; i < call.count; ++i) {
    ArgumentText x;
    if (ReadArgumentText(args[i], call.pool, x) && SameText(s, x.text, x.binary)) return IntResult(i, result);
  }
  return IntResult(0, result);
}

int32_t MakeSetBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t bits = 0;
  if (!ReadArgumentInteger(args[0], call.pool, bits)) return NullResult(result);
  // At most 64 words, one for each bit, which also keeps the shift below the width of uint64_t.
  const int count = std::min<int>(call.count - 1, kMostBits);
  const auto word = [&](int i, ArgumentText& w) {
    // Bit 0 belongs to the first word: a value of 5 (binary 101) over 'a', 'b', 'c' gives 'a,c'. A
    // NULL word is left out even when its bit is set.
    return ((static_cast<uint64_t>(bits) >> i) & 1) != 0 && ReadArgumentText(args[i + 1], call.pool, w);
  };
  return JoinWords(call, count, ",", false, word, result);
}

int32_t ExportSetBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t bits = 0;
  ArgumentText on;
  ArgumentText off;
  ArgumentText separator;
  int64_t count = kMostBits;
  if (!ReadArgumentInteger(args[0], call.pool, bits) || !ReadArgumentText(args[1], call.pool, on) ||
      !ReadArgumentText(args[2], call.pool, off)) {
    return NullResult(result);
  }
  // An optional argument that was not given has its own cell type, distinct from NULL: absent
  // takes the default, while NULL makes the result NULL.
  const bool has_separator = args[3].type != ValueType::AbsentOperand;
  if (has_separator && !ReadArgumentText(args[3], call.pool, separator)) return NullResult(result);
  if (args[4].type != ValueType::AbsentOperand && !ReadArgumentInteger(args[4], call.pool, count)) {
    return NullResult(result);
  }
  // Clamped before it is narrowed to int and used as a shift range; 0 gives an empty text.
  count = std::clamp<int64_t>(count, 0, kMostBits);
  const std::string_view between = has_separator ? separator.text : std::string_view(",");
  const auto word = [&](int i, ArgumentText& w) {
    // Lowest bit first: a value of 5 with 'Y', 'N' and a count of 4 gives 'Y,N,Y,N'.
    w.text = ((static_cast<uint64_t>(bits) >> i) & 1) != 0 ? on.text : off.text;
    return true;
  };
  return JoinWords(call, static_cast<int>(count), between, on.binary || off.binary, word, result);
}

namespace {

// CHAR(... USING set): the bytes read as a text of the set (sub-code: the
// set's byte plus one), as CONVERT(bytes USING set) reads them; USING
// binary keeps the bytes.
int32_t DecodeCharBytes(const FunctionCall& call, ValueCell& result) {
  if (call.sub_code == 0 || call.sub_code - 1 == kCastCharsetBinary) return kOk;
  CastTarget target{};
  target.type = static_cast<uint8_t>(ValueType::Varchar);
  target.detail = static_cast<uint8_t>(call.sub_code - 1);
  const ValueCell args[2] = {result, IntCell(PackCastTarget(target))};
  ValueCell text{};
  // The cast writes to a separate cell because the raw bytes in result are still needed for the
  // comparison below.
  if (int32_t code = CastBody(call, args, text); code != kOk) return code;
  // Bytes that are no UTF-8 give NULL, as MySQL has it (CONVERT shows '?'):
  // well-formed UTF-8 passes through unchanged.
  if (target.detail == kCastCharsetNone && !IsMissing(text) && TextOf(text) != TextOf(result)) {
    return NullResult(result);
  }
  ReplaceValue(result, text);
  return kOk;
}

}  // namespace

int32_t CharBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  uint64_t size = 0;
  // Indexed by a uint8_t, so 256 entries cover every possible argument.
  uint32_t values[256];
  uint8_t sizes[256];
  for (uint8_t i = 0; i < call.count; ++i) {
    int64_t n = 0;
    // A NULL keeps size 0: it adds no bytes, and the write loop never reads its unset value.
    sizes[i] = 0;
    if (!ReadArgumentInteger(args[i], call.pool, n)) continue;
    values[i] = static_cast<uint32_t>(n);
    // Takes the fewest bytes that hold the value, at least one, so 0 still gives a NUL byte. For
    // 256 the loop stops at 2 bytes, 01 and 00.
    uint8_t bytes = 1;
    while (bytes < kMostCharBytes && (values[i] >> (8 * bytes)) != 0) ++bytes;
    sizes[i] = bytes;
    size += bytes;
  }
  char* text = nullptr;
  const int32_t code = StartResultText(call, size, true, result, text);
  if (text == nullptr) return code;
  for (uint8_t i = 0; i < call.count; ++i) {
    // Most significant byte first.
    for (int b = sizes[i] - 1; b >= 0; --b) *text++ = static_cast<char>(values[i] >> (8 * b));
  }
  // Decoding reads the bytes back out of result, so it can only follow the write loop.
  return code != kOk ? code : DecodeCharBytes(call, result);
}

}  // namespace trelun
